// City editing while the settings panel is open: add, edit and delete user cities in the
// catalogue and the list together. Nothing reaches the disk until the panel is saved.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>

#include <algorithm>
#include <string>

#include "app/Controls.h"
#include "app/TForm1.h"
#include "platform/Cp1251.h"
#include "platform/qt/QtText.h"
#include "settings/Catalogue.h"

namespace {

std::string AddCityHelpText() {
    return std::string(
               "За да добавите град, трябва да имате адреса на RSS файла за добавяния град. Този адрес може "
               "да го намерите в site map-а на "_cp) +
           ServiceHomePage() +
           std::string(
               ". Там пише: Downloads, и вколонката отдолу има RSS Feeds. След като отворите, изберете "
               "града, който искате да добавите и вземете адреса на файла, който се намира в картинката, на "
               "която пише "_cp) +
           "\"XML\"" +
           std::string(
               ", срещу вашия град. (не забравяйте че след смяна на града, трябва да цъкнете update). След "
               "като свършите това, натиснете ОК и въведете адреса и името на града в Oblakin. После "
               "кликнете върху бутонът "_cp) +
           std::string("\"Готово\""_cp) + std::string(", ако искате да се откажете, натиснете "_cp) +
           std::string("\"Съхрани\""_cp) + std::string(", в такъв случай град няма да бъде добавян."_cp);
}

// The last selected entry among 0..lastCityIndex, or -1 when none is selected.
int SelectedEntry(const QListWidget& list) {
    int selected = -1;
    for (int i = 0; i <= lastCityIndex; ++i) {
        if (const QListWidgetItem* item = list.item(i); item && item->isSelected()) selected = i;
    }
    return selected;
}

void RefillList(QListWidget& list) {
    list.clear();
    for (int i = 0; i <= lastCityIndex; ++i) list.addItem(qs(cityNames[i]));
}

// A field's text as stored: only its first line. A line break pasted into the one-line field
// would split the city over several lines of the settings file and shift every later city.
QString FirstLine(const QLineEdit& field) {
    const QString text = field.text();
    qsizetype end = 0;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
    return text.left(end);
}
std::string FieldText(const QLineEdit& field) { return cp(FirstLine(field)); }

// The characters of a field's stored text that the settings file (Windows-1251) cannot hold,
// each once, in the order typed.
QStringList UnstorableCharacters(const QLineEdit& field) {
    QStringList found;
    for (const char32_t u : FirstLine(field).toUcs4()) {
        const QString c = QString::fromUcs4(&u, 1);
        if (cp1251::FromCodePoint(u) < 0 && !found.contains(c)) found += c;
    }
    return found;
}

// The refusal's text, naming what cannot be stored; empty when both fields can be.
QString UnstorableFieldsText(const QLineEdit& name, const QLineEdit& address) {
    QString text;
    const auto add = [&text](std::string_view where, const QStringList& characters) {
        if (!characters.isEmpty()) text += qs(where) + characters.join(QLatin1Char(' ')) + QStringLiteral("\n");
    };
    add("В името на града: "_cp, UnstorableCharacters(name));
    add("В адреса на прогнозата: "_cp, UnstorableCharacters(address));
    if (text.isEmpty()) return text;
    return qs("Тези знаци не могат да бъдат запазени в настройките:"_cp) + QStringLiteral("\n") + text +
           qs("Заменете ги и натиснете \"Готово\" отново."_cp);
}

}  // namespace

void TForm1::showCityFields(const QString& name, const QString& address) {
    Edit1->show();
    Edit2->show();
    Edit1->setText(name);
    Edit2->setText(address);
}

void TForm1::Button1Click() {
    if (lastCityIndex >= kCatalogueSize - 1) {
        showMessageBox(qs("Списъкът с градове е пълен. Изтрийте град, преди да добавите нов."_cp));
        return;
    }
    if (Button1->text() == qs("Добави град"_cp)) {
        Button3->setEnabled(false);
        showMessageBox(qs(AddCityHelpText()));
        Button1->setText(qs("Готово"_cp));
        showCityFields(qs("Име на града"_cp), qs("Адрес на прогнозата"_cp));
        return;
    }
    // What the settings file cannot hold would come back as question marks: the fields stay
    // open with the text as typed.
    if (const QString refusal = UnstorableFieldsText(*Edit1, *Edit2); !refusal.isEmpty()) {
        showMessageBox(refusal);
        return;
    }
    Button3->setEnabled(true);
    Button1->setText(qs("Добави град"_cp));
    ++lastCityIndex;
    cityNames[lastCityIndex] = FieldText(*Edit1);
    cityFeedUrls[lastCityIndex] = FieldText(*Edit2);
    ListBox1->addItem(qs(cityNames[lastCityIndex]));
    Edit1->hide();
    Edit2->hide();
    Label11->setText(qs("Градът "_cp) + qs(cityNames[lastCityIndex]) + qs(" е добавен."_cp));
    ListBox1->setCurrentRow(lastCityIndex);
}

void TForm1::Button3Click() {
    if (Button3->text() == qs("Редактирай"_cp)) {
        const int idx = std::max(SelectedEntry(*ListBox1), 0);
        if (idx <= lastBuiltInIndex) {
            showMessageBox(qs("Може да редактиирате само градове, които вие сте добавили!"_cp));
            return;
        }
        editedCityIndex_ = idx;
        Button3->setText(qs("Готово"_cp));
        Button1->setEnabled(false);
        showCityFields(qs(cityNames[idx]), qs(cityFeedUrls[idx]));
        return;
    }
    // The entry of the first click, wherever the selection has moved since: the user may have
    // clicked a built-in city in between.
    const int idx = editedCityIndex_;
    const bool userCity = idx > lastBuiltInIndex && idx <= lastCityIndex;
    if (const QString refusal = userCity ? UnstorableFieldsText(*Edit1, *Edit2) : QString(); !refusal.isEmpty()) {
        showMessageBox(refusal);
        return;
    }
    editedCityIndex_ = -1;
    Button1->setEnabled(true);
    Button3->setText(qs("Редактирай"_cp));
    if (!userCity) {
        Edit1->hide();
        Edit2->hide();
        return;
    }
    Label11->setText(qs(cityNames[idx]));
    cityNames[idx] = FieldText(*Edit1);
    cityFeedUrls[idx] = FieldText(*Edit2);
    RefillList(*ListBox1);
    Edit1->hide();
    Edit2->hide();
    Label11->setText(Label11->text() + qs(" е променен на "_cp) + qs(cityNames[idx]) + QStringLiteral("."));
    ListBox1->setCurrentRow(idx);
}

void TForm1::Button4Click() {
    const int a = SelectedEntry(*ListBox1);
    if (a < 0) return;
    if (a <= lastBuiltInIndex) {
        showMessageBox(qs("Не можете да изтривате автоматичните градове!"_cp));
        return;
    }
    for (int i = a; i < lastCityIndex; ++i) {
        cityNames[i] = std::move(cityNames[i + 1]);
        cityFeedUrls[i] = std::move(cityFeedUrls[i + 1]);
    }
    cityNames[lastCityIndex].clear();
    cityFeedUrls[lastCityIndex].clear();
    --lastCityIndex;
    // A waiting edit follows its city up, and ends when its city is the one deleted.
    if (editedCityIndex_ == a) {
        editedCityIndex_ = -1;
        Button1->setEnabled(true);
        Button3->setText(qs("Редактирай"_cp));
        Edit1->hide();
        Edit2->hide();
    } else if (editedCityIndex_ > a) {
        --editedCityIndex_;
    }
    RefillList(*ListBox1);
    ListBox1->setCurrentRow(a - 1);
}
