// Adding, editing and deleting cities in the open settings panel: the catalogue and the list
// stay in step, built-in cities are refused, and only the save writes the cities.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <cstdlib>

#include "PanelFixture.h"
#include "platform/Cp1251.h"
#include "platform/qt/QtText.h"
#include "support/ChildServer.h"

namespace {

// The test host is a macro joined in as an adjacent literal, so it has to expand to a string
// literal. The whole text is compared exactly, stray spacing included.
const QString kHelpText = QString::fromUtf8(
    "За да добавите град, трябва да имате адреса на RSS файла за добавяния град. Този адрес може да го намерите в "
    "site map-а на http://" OBLAKIN_TEST_RSS_HOST
    "/. Там пише: Downloads, и вколонката отдолу има RSS Feeds. След "
    "като отворите, изберете града, който искате да добавите и вземете адреса на файла, който се намира в "
    "картинката, на която пише \"XML\", срещу вашия град. (не забравяйте че след смяна на града, трябва да цъкнете "
    "update). След като свършите това, натиснете ОК и въведете адреса и името на града в Oblakin. После кликнете "
    "върху бутонът \"Готово\", ако искате да се откажете, натиснете \"Съхрани\", в такъв случай град няма да бъде "
    "добавян.");

// Tests call the form's click handlers and then compare three global pieces, cityNames,
// cityFeedUrls and lastCityIndex, with the list box. Entries 0 to 7 are built in and user cities
// start at 8. A list row and a catalogue index are the same number, so setCurrentRow(9) means the
// second user city.
class CityEditing : public PanelFixture {
protected:
    // A form on a settings file with these user cities, the panel open and no message yet.
    TForm1& openWith(const std::vector<std::pair<std::string, std::string>>& cities, int selected = 0) {
        // Three leading lines come first, the second being the selected index, then two lines for
        // each city. The file has to be written before panelForm() makes the form that reads it.
        std::string file = "10\r\n" + std::to_string(selected) + "\r\n\xE4\xE0\r\n";
        for (const auto& [name, url] : cities) file += name + "\r\n" + url + "\r\n";
        writeSettings(file);
        dropForm();
        TForm1& f = panelForm();
        clickSettings(f);
        // Cleared last, so the counts in the tests cover only boxes raised by their own clicks.
        messages.clear();
        return f;
    }
    // One button does both halves: the first click raises the help box and opens the fields, the
    // second stores them. The texts must be set in between, because the first click fills the
    // fields with prompts. Each add therefore leaves one entry in messages.
    void add(TForm1& f, const QString& name, const QString& url) {
        f.Button1Click();
        f.Edit1->setText(name);
        f.Edit2->setText(url);
        f.Button1Click();
    }
    // The row is selected before the first click, since that click fixes which entry is edited and
    // loads its name and address into the fields. Unlike an add, this raises no box.
    void edit(TForm1& f, int entry, const QString& name, const QString& url) {
        f.ListBox1->setCurrentRow(entry);
        f.Button3Click();
        f.Edit1->setText(name);
        f.Edit2->setText(url);
        f.Button3Click();
    }
    // The catalogue's user cities, name and address.
    static std::vector<std::pair<std::string, std::string>> userCities() {
        std::vector<std::pair<std::string, std::string>> out;
        // lastCityIndex is inclusive. With no user cities it is 7, the loop does not run and the
        // result is empty.
        for (int i = 8; i <= lastCityIndex; ++i) out.emplace_back(cityNames[i], cityFeedUrls[i]);
        return out;
    }
    // List and catalogue show the same cities.
    static void expectInStep(const TForm1& f) {
        // A failed ASSERT leaves only this helper, not the calling test, but it does keep the loop
        // below from dereferencing a missing list item.
        ASSERT_EQ(f.ListBox1->count(), lastCityIndex + 1);
        for (int i = 0; i <= lastCityIndex; ++i) EXPECT_EQ(f.ListBox1->item(i)->text(), qs(cityNames[i])) << i;
        // The slot after the last city must be blank, so that a delete leaves no stale name
        // behind. The guard avoids reading past the array when the catalogue is full. Only names
        // are checked here; tests look at the addresses themselves.
        if (lastCityIndex + 1 < kCatalogueSize) {
            EXPECT_TRUE(cityNames[lastCityIndex + 1].empty());
        }
    }
};

TEST_F(CityEditing, HelpBoxComesBeforeTheFieldsEveryTime) {
    TForm1& f = openWith({});
    struct Seen {
        QString text;
        bool fieldsHidden;
        QString caption;
        bool editEnabled;
    };
    std::vector<Seen> seen;
    // The hook runs while the box is being raised, so it captures the form as it stood before the
    // fields opened. Looking after Button1Click() returns would only show the later state.
    f.messageBoxHook = [&](const QString& text) {
        seen.push_back({text, f.Edit1->isHidden() && f.Edit2->isHidden(), f.Button1->text(), f.Button3->isEnabled()});
    };
    // The second click of each round stores a city, so round two starts with one more entry and
    // must still raise the box. The count goes to 1 and then 2, and does not move on the storing
    // clicks.
    for (int round = 0; round < 2; ++round) {
        f.Button1Click();
        // Has to be fatal: seen.back() on an empty vector is undefined.
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(round + 1));
        EXPECT_EQ(seen.back().text, kHelpText);
        EXPECT_TRUE(seen.back().fieldsHidden);
        EXPECT_EQ(seen.back().caption, qs("Добави град"_cp));
        EXPECT_FALSE(seen.back().editEnabled);
        EXPECT_EQ(f.Button1->text(), qs("Готово"_cp));
        EXPECT_FALSE(f.Edit1->isHidden());
        EXPECT_FALSE(f.Edit2->isHidden());
        EXPECT_EQ(f.Edit1->text(), qs("Име на града"_cp));
        EXPECT_EQ(f.Edit2->text(), qs("Адрес на прогнозата"_cp));
        f.Button1Click();
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(round + 1));
    }
}

TEST_F(CityEditing, UntouchedAddStoresThePromptTexts) {
    TForm1& f = openWith({});
    f.Button1Click();
    f.Button1Click();
    // With the built-in cities ending at 7, the first added one lands at 8.
    EXPECT_EQ(lastCityIndex, 8);
    EXPECT_EQ(userCities(),
              (decltype(userCities()){{std::string("Име на града"_cp), std::string("Адрес на прогнозата"_cp)}}));
    expectInStep(f);
    EXPECT_EQ(selectedEntry(f), 8);
    EXPECT_EQ(f.Label11->text(), qs("Градът Име на града е добавен."_cp));
    EXPECT_EQ(f.Button1->text(), qs("Добави град"_cp));
    EXPECT_TRUE(f.Button3->isEnabled());
    EXPECT_TRUE(f.Edit1->isHidden());
    EXPECT_TRUE(f.Edit2->isHidden());
    EXPECT_EQ(messages.size(), 1u);
}

// Names are not unique keys. Entries 8 and 9 share a name and differ only in address, so a lookup
// by name would mix them up; the index alone tells them apart.
TEST_F(CityEditing, CitiesOfOneNameKeepTheirOwnAddresses) {
    TForm1& f = openWith({});
    add(f, qs("Дом"_cp), "http://a/");
    add(f, qs("Дом"_cp), "http://b/");
    add(f, qs("София"_cp), "http://c/");
    EXPECT_EQ(userCities(), (decltype(userCities()){{std::string("Дом"_cp), "http://a/"},
                                                    {std::string("Дом"_cp), "http://b/"},
                                                    {std::string("София"_cp), "http://c/"}}));
    expectInStep(f);
    EXPECT_EQ(selectedEntry(f), 10);
}

TEST_F(CityEditing, BuiltInCitiesCanBeNeitherEditedNorDeleted) {
    TForm1& f = openWith({{"A", "http://a/"}});
    // One user city is present so that a delete which wrongly got through would show, by shifting
    // it down from index 8.
    const auto before = userCities();
    for (int entry = -1; entry <= 7; ++entry) {  // -1: nothing selected, the edit takes entry 0
        messages.clear();
        f.ListBox1->clearSelection();
        if (entry >= 0) f.ListBox1->setCurrentRow(entry);
        f.Button3Click();
        ASSERT_EQ(messages.size(), 1u) << entry;
        EXPECT_EQ(messages[0], qs("Може да редактиирате само градове, които вие сте добавили!"_cp));
        EXPECT_EQ(f.Button3->text(), qs("Редактирай"_cp));
        EXPECT_TRUE(f.Button1->isEnabled());
        EXPECT_TRUE(f.Edit1->isHidden());
        // Deleting with nothing selected raises no box, so the count of two below would not hold
        // for -1. DeleteWithNothingSelectedDoesNothing covers that case.
        if (entry < 0) continue;
        f.Button4Click();
        ASSERT_EQ(messages.size(), 2u) << entry;
        EXPECT_EQ(messages[1], qs("Не можете да изтривате автоматичните градове!"_cp));
        EXPECT_EQ(userCities(), before);
        expectInStep(f);
        EXPECT_EQ(selectedEntry(f), entry);
    }
}

TEST_F(CityEditing, EditShowsTheOldAndTheNewNameAndKeepsTheEntrySelected) {
    TForm1& f = openWith({{"A", "http://a/"}, {"B", "http://b/"}});
    f.ListBox1->setCurrentRow(9);
    f.Button3Click();
    EXPECT_EQ(f.Button3->text(), qs("Готово"_cp));
    EXPECT_FALSE(f.Button1->isEnabled());
    EXPECT_EQ(f.Edit1->text(), "B");
    EXPECT_EQ(f.Edit2->text(), "http://b/");
    f.Edit1->setText(qs("Бор"_cp));
    f.Edit2->setText("http://c/");
    f.Button3Click();
    // The status needs the old name, so it has to be kept until after the catalogue entry is
    // overwritten.
    EXPECT_EQ(f.Label11->text(), qs("B е променен на Бор."_cp));
    EXPECT_EQ(userCities(), (decltype(userCities()){{"A", "http://a/"}, {std::string("Бор"_cp), "http://c/"}}));
    expectInStep(f);
    EXPECT_EQ(selectedEntry(f), 9);
    EXPECT_EQ(f.Button3->text(), qs("Редактирай"_cp));
    EXPECT_TRUE(f.Button1->isEnabled());
    EXPECT_TRUE(f.Edit1->isHidden());
    EXPECT_TRUE(f.Edit2->isHidden());

    edit(f, 8, "A", "http://new/");  // only the address
    // An unchanged name is still reported as a change, because the status does not compare the
    // two.
    EXPECT_EQ(f.Label11->text(), "A е променен на A.");
    EXPECT_EQ(cityFeedUrls[8], "http://new/");
    EXPECT_EQ(selectedEntry(f), 8);
    EXPECT_TRUE(messages.empty());
}

// The second click edits the entry of the first one, even when a built-in city was selected in
// between.
TEST_F(CityEditing, SecondClickEditsTheEntryOfTheFirst) {
    TForm1& f = openWith({{"A", "http://a/"}});
    f.ListBox1->setCurrentRow(8);
    f.Button3Click();
    // Moving the selection must not redirect the waiting edit. If the second click read the
    // current row, entry 3 would be renamed instead of 8.
    f.ListBox1->setCurrentRow(3);
    f.Edit1->setText("Z");
    f.Button3Click();
    EXPECT_EQ(cityNames[3], "Пловдив"_cp);
    EXPECT_EQ(cityNames[8], "Z");
    EXPECT_EQ(f.Label11->text(), qs("A е променен на Z."_cp));
    EXPECT_EQ(selectedEntry(f), 8);
    expectInStep(f);
}

TEST_F(CityEditing, NameFieldTakesThirteenCharacters) {
    TForm1& f = openWith({});
    f.Button1Click();
    // The prompt text already takes 12 of the 13 places, so without clearing the field only one
    // typed letter would fit.
    f.Edit1->clear();
    for (const QChar c : QString::fromUtf8("Велико Търново-Запад")) {
        // The field inserts the text carried by the event, so the key code can stay unknown. The
        // first 13 characters, six letters, a space and six more, are kept, and the fourteenth is
        // dropped.
        QTest::sendKeyEvent(QTest::Click, f.Edit1, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    EXPECT_EQ(f.Edit1->text(), QString::fromUtf8("Велико Търнов"));
    f.Button1Click();
    EXPECT_EQ(cityNames[8], "Велико Търнов"_cp);
}

// A line break pasted into a field would split the city over lines of the settings file and
// shift every city after it; only the first line of the field is taken.
TEST_F(CityEditing, PastedLineBreakDoesNotReachTheFile) {
    TForm1& f = openWith({{"A", "http://a/"}});
    f.Button1Click();
    f.Edit1->clear();
    QApplication::clipboard()->setText(QString::fromUtf8("Дом\r\nмой"));
    f.Edit1->paste();
    f.Edit2->clear();
    // Here the break comes at the end, so the address itself must survive whole. It is one the
    // test feed serves, because a failed feed can send the selection back to city 0, and the file
    // would then not hold the expected 9.
    QApplication::clipboard()->setText(QString::fromStdString(feedUrl("/feed/50") + "\n"));
    f.Edit2->paste();
    f.Button1Click();
    EXPECT_EQ(cityNames[9], "Дом"_cp);
    EXPECT_EQ(f.ListBox1->item(9)->text(), qs("Дом"_cp));
    // The panel is open, so this click is the one that saves.
    clickSettings(f);
    EXPECT_EQ(readSettings(), "10\r\n9\r\n\xE4\xE0\r\nA\r\nhttp://a/\r\n" + std::string("Дом"_cp) + "\r\n" +
                                  feedUrl("/feed/50") + "\r\n");
    EXPECT_TRUE(messages.size() == 1u) << "only the help box";
}

// Letters the settings file cannot hold would come back as "?": add and edit refuse them,
// name them, and leave the fields open with the text as typed.
TEST_F(CityEditing, CharactersTheSettingsFileCannotHoldAreRefusedAndNamed) {
    // Only the offending characters are named, separated by spaces, with one line for each field
    // at fault. Capital and small letters count as different: the first name lists both its first
    // and its last letter. Cyrillic and spaces in a mixed name are left out.
    const struct {
        const char* name;
        const char* address;
        const char* named;  // the refusal's lines that name them
    } cases[] = {
        {"Αθήνα", "http://a/", "В името на града: Α θ ή ν α"},
        {"Äöü Иван", "http://a/", "В името на града: Ä ö ü"},  // Latin-1, not Windows-1251
        {"Лондон", "http://127.0.0.1:8186/weather/rss/local/Αθήνα", "В адреса на прогнозата: Α θ ή ν α"},
        {"Γ城", "http://a/☃", "В името на града: Γ 城\nВ адреса на прогнозата: ☃"},
        {"😀😀", "http://a/", "В името на града: 😀"},  // outside the basic plane, named once
    };
    for (const auto& c : cases) {
        for (const bool editing : {false, true}) {
            // A new form for each of the ten combinations, since the mended city stored at the end
            // of one would upset the indices of the next.
            TForm1& f = openWith({{"A", "http://a/"}});
            QPushButton* button = editing ? f.Button3 : f.Button1;
            if (editing) f.ListBox1->setCurrentRow(8);
            button->click();
            // An add has already raised its help box here and an edit has not. Clearing makes the
            // refusal the only message in both cases.
            messages.clear();
            f.Edit1->setText(QString::fromUtf8(c.name));
            f.Edit2->setText(QString::fromUtf8(c.address));
            button->click();
            ASSERT_EQ(messages.size(), 1u) << c.name << editing;
            EXPECT_TRUE(messages[0].contains(QString::fromUtf8(c.named))) << messages[0].toStdString();
            // The button keeps its finishing caption, so the add or edit is still waiting and the
            // next click tries again.
            EXPECT_EQ(button->text(), qs("Готово"_cp));
            EXPECT_FALSE(f.Edit1->isHidden());
            EXPECT_EQ(f.Edit1->text(), QString::fromUtf8(c.name));
            EXPECT_EQ(f.Edit2->text(), QString::fromUtf8(c.address));
            EXPECT_EQ(userCities(), (std::vector<std::pair<std::string, std::string>>{{"A", "http://a/"}}));
            expectInStep(f);

            // Mended, the second click goes through.
            f.Edit1->setText(QString::fromUtf8("Атина"));
            // Cyrillic in an address is accepted, as the settings file can hold it.
            f.Edit2->setText(QString::fromUtf8("http://a/Атина"));
            button->click();
            EXPECT_EQ(messages.size(), 1u);
            EXPECT_TRUE(f.Edit1->isHidden());
            // An edit overwrites A at 8, an add goes in after it at 9.
            EXPECT_EQ(cityNames[editing ? 8 : 9], "Атина"_cp);
            EXPECT_EQ(cityFeedUrls[editing ? 8 : 9], "http://a/Атина"_cp);
            expectInStep(f);
        }
    }
}

TEST_F(CityEditing, DeleteMovesLaterCitiesUpAndSelectsTheOneBefore) {
    TForm1& f = openWith({{"A", "http://a/"}});
    f.ListBox1->setCurrentRow(8);
    const QString status = f.Label11->text();
    f.Button4Click();
    EXPECT_EQ(lastCityIndex, 7);
    expectInStep(f);
    EXPECT_EQ(selectedEntry(f), 7);
    // expectInStep() compares names only, so the address in the vacated slot needs its own check.
    EXPECT_TRUE(cityFeedUrls[8].empty());
    EXPECT_EQ(f.Label11->text(), status);

    TForm1& g = openWith({{"A", "http://a/"}, {"B", "http://b/"}, {"C", "http://c/"}, {"D", "http://d/"}});
    // The cities sit at 8 to 11. Removing B at 9 moves C from 10 to 9 and D from 11 to 10, with
    // name and address together, and blanks 11.
    g.ListBox1->setCurrentRow(9);
    g.Button4Click();
    EXPECT_EQ(userCities(), (decltype(userCities()){{"A", "http://a/"}, {"C", "http://c/"}, {"D", "http://d/"}}));
    expectInStep(g);
    EXPECT_TRUE(cityFeedUrls[11].empty());
    EXPECT_EQ(selectedEntry(g), 8);
    EXPECT_TRUE(messages.empty());
}

TEST_F(CityEditing, DeleteWithNothingSelectedDoesNothing) {
    TForm1& f = openWith({{"A", "http://a/"}});
    // Qt's clearSelection() leaves the current row as it was, so the delete has to go by the
    // selection. Going by the current row could hit a city the user sees as unselected.
    f.ListBox1->clearSelection();
    f.Button4Click();
    EXPECT_EQ(lastCityIndex, 8);
    expectInStep(f);
    EXPECT_TRUE(messages.empty());
}

// A delete while an edit waits: the edit stays on its city as it moves up, and ends when its
// own city is deleted.
TEST_F(CityEditing, DeleteDuringAWaitingEdit) {
    TForm1& f = openWith({{"A", "http://a/"}, {"B", "http://b/"}, {"C", "http://c/"}});
    f.ListBox1->setCurrentRow(10);
    f.Button3Click();
    f.ListBox1->setCurrentRow(8);
    // Removing A at 8 shifts C from 10 to 9, and the waiting edit must follow. Still aimed at 10,
    // it would write beyond the last city. Only the name is typed afterwards, so C's address shows
    // that the right entry was changed.
    f.Button4Click();
    f.Edit1->setText("Z");
    f.Button3Click();
    EXPECT_EQ(userCities(), (decltype(userCities()){{"B", "http://b/"}, {"Z", "http://c/"}}));
    EXPECT_EQ(f.Label11->text(), "C е променен на Z.");

    f.ListBox1->setCurrentRow(8);
    f.Button3Click();
    // This time the city being edited is the one deleted, so the form must return to its idle
    // state, with nothing left for a second click to store.
    f.Button4Click();
    EXPECT_EQ(f.Button3->text(), qs("Редактирай"_cp));
    EXPECT_TRUE(f.Button1->isEnabled());
    EXPECT_TRUE(f.Edit1->isHidden());
    EXPECT_EQ(userCities(), (decltype(userCities()){{"Z", "http://c/"}}));
    expectInStep(f);
}

TEST_F(CityEditing, FullCatalogueRefusesTheAddAndChangesNothing) {
    std::vector<std::pair<std::string, std::string>> cities;
    // 493 user cities after the 8 built-in ones fill indices 0 to 500.
    for (int i = 0; i < 493; ++i) cities.emplace_back("c" + std::to_string(i), "u" + std::to_string(i));
    TForm1& f = openWith(cities);
    ASSERT_EQ(lastCityIndex, 500);
    f.Button1Click();
    ASSERT_EQ(messages.size(), 1u);
    // The refusal replaces the help box, and the fields never open.
    EXPECT_NE(messages[0], kHelpText);
    EXPECT_TRUE(messages[0].contains(qs("пълен"_cp)));
    EXPECT_EQ(f.Button1->text(), qs("Добави град"_cp));
    EXPECT_TRUE(f.Button3->isEnabled());
    EXPECT_TRUE(f.Edit1->isHidden());
    EXPECT_EQ(lastCityIndex, 500);
    EXPECT_EQ(f.ListBox1->count(), 501);

    f.ListBox1->setCurrentRow(500);
    // Freeing the last slot must be enough for an add to work again, and it reuses index 500.
    f.Button4Click();
    add(f, "new", "http://n/");
    EXPECT_EQ(cityNames[500], "new");
    expectInStep(f);
}

// The cities reach the file through the save only: an add appends the last two lines, a delete
// takes them away again.
TEST_F(CityEditing, AddAndDeleteReachTheFileThroughTheSave) {
    TForm1& f = openWith({{"A", "http://a/"}});
    const std::string before = readSettings();
    add(f, qs("Дом"_cp), QString::fromStdString(feedUrl("/feed/68")));
    EXPECT_EQ(readSettings(), before);
    clickSettings(f);
    EXPECT_EQ(f.Label2->text(), "20");
    EXPECT_EQ(readSettings(), "10\r\n9\r\n\xE4\xE0\r\nA\r\nhttp://a/\r\n" + std::string("Дом"_cp) + "\r\n" +
                                  feedUrl("/feed/68") + "\r\n");
    // Reopens the panel; the click after the delete saves again.
    clickSettings(f);
    f.ListBox1->setCurrentRow(9);
    f.Button4Click();
    // The delete leaves A selected, whose address is not a served feed. Choosing entry 0 decides
    // what the save refreshes and stores.
    f.ListBox1->setCurrentRow(0);
    clickSettings(f);
    EXPECT_EQ(readSettings(), "10\r\n0\r\n\xE4\xE0\r\nA\r\nhttp://a/\r\n");
    EXPECT_EQ(messages.size(), 1u) << "only the help box";
}

// A town added by its name alone, also as its address: the file keeps the text as typed, and
// the save's refresh asks the local bridge (over the stand-in forecast API) for that place.
TEST_F(CityEditing, ATownTypedByNameIsFetchedFromTheLocalBridge) {
    // Started first because the bridge needs its address. Port 0 lets the system pick a free port,
    // which is known only once the server runs.
    ChildServer upstream({"python3", OBLAKIN_SOURCE_DIR "/tests/bridge/fake-upstream.py", "--port", "0"});
    ::setenv("OBLAKIN_FORECAST_URL", upstream.url("/").c_str(), 1);
    ::setenv("OBLAKIN_GEOCODING_URL", upstream.url("/").c_str(), 1);
    // A child process takes its environment when it starts, so the two variables are set before
    // this line and removed right after it, which keeps them from later children.
    ChildServer bridge({OBLAKIN_BINARY_DIR "/bin/oblakin-bridge", "--port", "0"}, true);
    ::unsetenv("OBLAKIN_FORECAST_URL");
    ::unsetenv("OBLAKIN_GEOCODING_URL");
    // Must be filled in before the first save, whose refresh looks up the bridge here.
    localBridge = {"127.0.0.1:" + std::to_string(bridge.port()), OBLAKIN_BINARY_DIR "/bin/oblakin-bridge",
                   std::chrono::milliseconds(2000)};
    const struct {
        const char* name;
        const char* address;
        const char* status;
        std::size_t boxes;  // the help box, and the failed feed's
    } cases[] = {
        {"Банско", "Банско", "Съхранено", 1},
        {"Търново", "43.08,25.63", "Съхранено", 1},
        {"Никъде", "Няма такова място", "Съхранено. Грешка в адреса на прогнозата", 2},
    };
    for (const auto& c : cases) {
        TForm1& f = openWith({});
        add(f, QString::fromUtf8(c.name), QString::fromUtf8(c.address));
        clickSettings(f);
        EXPECT_EQ(f.Label11->text(), QString::fromUtf8(c.status)) << c.address;
        // Holds for the failed feed too: the label keeps the typed name although the file records
        // city 0.
        EXPECT_EQ(f.Label10->text(), QString::fromUtf8(c.name)) << c.address;
        EXPECT_EQ(messages.size(), c.boxes) << c.address;
        // A failed feed falls back to the first city, and that is what the save stores.
        EXPECT_EQ(readSettings(), std::string(c.boxes == 1 ? "10\r\n8\r\n\xE4\xE0\r\n" : "10\r\n0\r\n\xE4\xE0\r\n") +
                                      cp1251::FromUtf8(c.name) + "\r\n" + cp1251::FromUtf8(c.address) + "\r\n")
            << c.address;
    }
}

}  // namespace
