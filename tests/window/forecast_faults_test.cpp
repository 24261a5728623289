// The refresh in the real window when the network, the feed or the icon misbehaves.
#include <QTextDocument>
#include <QTimer>

#include "ForecastFixture.h"
#include "app/Globals.h"
#include "forecast/Download.h"
#include "gif/GIF.h"
#include "settings/Catalogue.h"
#include "support/LocalPort.h"

namespace {

class ForecastFaults : public ForecastFixture {
protected:
    // The texts a refresh may change, to see that a failed one changed none of them.
    static QStringList Shown(const TForm1& f) {
        return {f.Label2->text(),        f.Label4->text(),       f.Label6->text(),  f.Label7->text(),
                f.Label8->text(),        f.Label9->text(),       f.Label10->text(), f.Label17->text(),
                f.TextTrayIcon1->Text(), f.TextTrayIcon1->Hint()};
    }
};

TEST_F(ForecastFaults, NetworkFailureKeepsTheCityAndEveryLabelAndShowsNoBox) {
    TForm1& f = formFor("/feed/50");
    runAndWait(f, &TForm1::Image4Click);
    ASSERT_EQ(f.Label2->text(), "10");
    const QStringList before = Shown(f);
    const QRect bar = f.Shape1->geometry();
    // A server that answers 500 or more stands for a service that does not (the bridge says 502
    // when the forecast service is down); one that took the connection and then went quiet is
    // there but stuck; one that dropped it midway is as good as not there.
    const QString serviceDown = qs("Услугата за прогнозата не отговаря"_cp);
    const QString stalled = qs("Сървърът на прогнозата не отговори навреме"_cp);
    const QString noServer = qs("Няма връзка със сървъра на прогнозата"_cp);
    const struct {
        const char* path;
        const QString& status;
    } cases[] = {
        {"/fault/500", serviceDown},   {"/fault/502", serviceDown},
        {"/fault/503", serviceDown},   {"/fault/status-feed/503", serviceDown},
        {"/fault/cut/300", noServer},  {"/fault/silent", stalled},
        {"/fault/stall/300", stalled}, {"/fault/trickle/5", stalled},
        {"/fault/endless", noServer},
    };
    for (const auto& [path, status] : cases) {
        cityFeedUrls[8] = url(path);
        runAndWait(f, &TForm1::Image4Click);
        EXPECT_EQ(f.Label11->text(), status) << path;
        EXPECT_TRUE(messages.empty()) << path;
        EXPECT_EQ(selectedCityIndex, 8) << path;
        EXPECT_EQ(Shown(f), before) << path;
        EXPECT_EQ(f.Shape1->geometry(), bar);
        EXPECT_FALSE(f.Image1->Picture.Graphic()->Empty()) << path;
        EXPECT_FALSE(downloadFailed) << path;
        EXPECT_TRUE(runDirEmpty()) << path;
    }
    // Refused, no such host, or no connection within the connect limit.
    const UnansweredPort unanswered;
    const std::string notTaken = "http://127.0.0.1:" + std::to_string(unanswered.port()) + "/feed";
    for (const std::string& address :
         {std::string("http://127.0.0.1:1/feed"), std::string("http://no-such-host.invalid/feed"), notTaken}) {
        cityFeedUrls[8] = address;
        runAndWait(f, &TForm1::N3Click);
        EXPECT_EQ(f.Label11->text(), qs("Няма връзка със сървъра на прогнозата"_cp)) << address;
        EXPECT_EQ(selectedCityIndex, 8);
        EXPECT_TRUE(messages.empty());
    }
}

// With the network down and automatic refresh on, the 30-minute timer keeps trying, quietly.
TEST_F(ForecastFaults, TwoHoursOfTimerTicksWithTheNetworkDownOpenNoBox) {
    TForm1& f = formFor("/feed/50", true);
    ASSERT_TRUE(f.Timer2->isActive());
    cityFeedUrls[8] = "http://127.0.0.1:1/feed";
    for (int tick = 0; tick < 4; ++tick) runAndWait(f, &TForm1::Timer2Timer);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(selectedCityIndex, 8);
    EXPECT_EQ(f.Label10->text(), qs("Тест"_cp));
    EXPECT_EQ(f.Label11->text(), qs("Няма връзка със сървъра на прогнозата"_cp));
    EXPECT_TRUE(f.Timer2->isActive());

    // The network is back: the next tick shows the chosen city's forecast.
    cityFeedUrls[8] = url("/feed/50");
    runAndWait(f, &TForm1::Timer2Timer);
    EXPECT_EQ(f.Label2->text(), "10");
    EXPECT_EQ(f.Label11->text(), qs("Прогнозата е показана"_cp));
}

TEST_F(ForecastFaults, IconThatCannotBeShownLeavesImage1EmptyAndTheRefreshGoesOn) {
    TForm1& f = formFor("/feed/50");
    runAndWait(f, &TForm1::Image4Click);
    ASSERT_FALSE(f.Image1->Picture.Graphic()->Empty());
    for (const char* path : {"/icon-feed/hostile/16384x16384.gif", "/icon-feed/hostile/65535x32767.gif",
                             "/icon-feed/fault/endless", "/icon-feed/odd/not-xml"}) {
        cityFeedUrls[8] = url(path);
        f.Label2->setText("??");
        runAndWait(f, &TForm1::Image4Click);
        EXPECT_TRUE(messages.empty()) << path;
        EXPECT_EQ(f.Label11->text(), qs("Прогнозата е показана"_cp)) << path;
        EXPECT_EQ(f.Label2->text(), "10") << path;
        ASSERT_TRUE(f.Image1->Picture.Graphic()) << path;
        EXPECT_TRUE(f.Image1->Picture.Graphic()->Empty()) << path;
        f.grab();  // paints the empty picture
        EXPECT_TRUE(runDirEmpty()) << path;
    }
}

TEST_F(ForecastFaults, ForeignLettersMinusSignsAndDeepNestingComeOutRight) {
    const struct {
        const char* path;
        const char* condition;
        const char* celsius;
        const char* line1;
        const char* line3;
    } cases[] = {
        {"/encoded/windows-1251", "Мъгла над Сибирь", "10", "Довечера: шофьорите внимават, Най-ниска температура 3°C ",
         "Сряда: Дъжд\n\rСняг, Най-висока температура 4°C Най-ниска температура 0°C "},
        {"/encoded/koi8-r", "Мъгла над Сибирь", "10", "Довечера: шофьорите внимават, Най-ниска температура 3°C ",
         "Сряда: Дъжд\n\rСняг, Най-висока температура 4°C Най-ниска температура 0°C "},
        {"/minus-feed", "Снеговалежи", "-22", "Тази вечер: Ясно, Най-ниска температура -21°C ",
         "Сряда: Зимно Смесване, Най-висока температура -16°C Най-ниска температура -24°C "},
        {"/fault/deep/100000", "Предимно Облачно", "10", "Тази вечер: Частично Облачно, Най-ниска температура 3°C ",
         "Сряда: Дъжд\n\rСняг, Най-висока температура 4°C Най-ниска температура 0°C "},
        {"/local/Велико Търново", "Предимно Облачно", "10", "Тази вечер: Частично Облачно, Най-ниска температура 3°C ",
         "Сряда: Дъжд\n\rСняг, Най-висока температура 4°C Най-ниска температура 0°C "},
    };
    for (const auto& c : cases) {
        TForm1& f = formFor(c.path);
        runAndWait(f, &TForm1::Image4Click);
        EXPECT_TRUE(messages.empty()) << c.path;
        EXPECT_EQ(f.Label11->text(), qs("Прогнозата е показана"_cp)) << c.path;
        EXPECT_EQ(f.Label4->text(), QString::fromUtf8(c.condition)) << c.path;
        EXPECT_EQ(f.Label2->text(), QString::fromUtf8(c.celsius)) << c.path;
        EXPECT_EQ(f.Label7->text(), QString::fromUtf8(c.line1)) << c.path;
        EXPECT_EQ(f.Label9->text(), QString::fromUtf8(c.line3)) << c.path;
    }
}

TEST_F(ForecastFaults, FeedMarkupIsShownAsPlainText) {
    TForm1& f = formFor("/markup-feed");
    runAndWait(f, &TForm1::Image4Click);
    ASSERT_EQ(f.Label11->text(), qs("Прогнозата е показана"_cp));
    EXPECT_TRUE(f.Label4->text().startsWith("<font size=\"7\">"));
    EXPECT_TRUE(f.Label7->text().startsWith("<table><tr><td><img src=\"x\">"));
    for (const TLabel* label : {f.Label2, f.Label4, f.Label6, f.Label7, f.Label8, f.Label9, f.Label10, f.Label17}) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    // The hint keeps its exact text where Qt would show it as it is anyway ...
    const QString hint = qs("Тест\r\n"_cp) + f.Label4->text() + qs("\r\nПоследно подновяване: "_cp) + f.Label17->text();
    EXPECT_EQ(f.Image2->toolTip(), hint);
    EXPECT_FALSE(Qt::mightBeRichText(f.Image2->toolTip()));

    // ... and is escaped where Qt would take it for markup (a city name that looks like a tag).
    TForm1& g = formFor("/markup-feed", false, "<i>Тест</i>"_cp);
    runAndWait(g, &TForm1::Image4Click);
    for (const QString& shown : {g.Image2->toolTip(), g.TextTrayIcon1->Hint()}) {
        QTextDocument document;
        document.setHtml(shown);
        const QString seen = document.toPlainText();
        EXPECT_TRUE(seen.startsWith(qs("<i>Тест</i>"_cp))) << seen.toStdString();
        EXPECT_TRUE(seen.contains(QStringLiteral("<font size=\"7\">"))) << seen.toStdString();
        EXPECT_TRUE(seen.endsWith(g.Label17->text())) << seen.toStdString();
    }
}

}  // namespace
