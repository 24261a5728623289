// The forecast refresh: fetch the selected city's feed, cut and translate it, show it.
#include <QLocale>
#include <QTime>

#include <cstdio>
#include <cstdint>
#include <string>

#include "app/Controls.h"
#include "app/TForm1.h"
#include "forecast/Download.h"
#include "forecast/Feed.h"
#include "forecast/Translate.h"
#include "forecast/XmlDocument.h"
#include "forecast/window/LastUpdate.h"
#include "platform/Cp1251.h"
#include "platform/qt/QtText.h"
#include "platform/qt/TextTrayIcon.h"
#include "settings/Catalogue.h"

// Runs one refresh from start to end on the form's controls: the feed goes to a temporary file, is
// parsed and cut into pieces, and the pieces are translated, converted to Celsius and put into
// labels, tray icon and thermometer bar. A guard object made before the first download removes the
// temporary files and unloads the shared XML document on each later way out. The time of the last
// completed refresh is kept here, outside the form, and is written only after everything else has
// succeeded.
std::string lastUpdateText;

namespace {

constexpr int kBulbBottom = 110;  // the bar's bottom, below the thermometer picture's top

// Height of the mercury bar: 1.3 pixels per degree above -30, halves to the even neighbour
// (exact in tenths, so 32.5 gives 32 and 45.5 gives 46); nothing below -30.
int BarHeight(std::int64_t celsius) {
    if (celsius < -30) return 0;
    // Integer tenths keep the tie test exact: -5 gives 25 * 13 = 325, so 32 with rest 5, and even
    // 32 stays; 5 gives 455, and odd 45 becomes 46. The check above keeps the value from going
    // negative, so division and remainder need no sign handling.
    const std::int64_t tenths = (celsius + 30) * 13;
    std::int64_t whole = tenths / 10;
    const std::int64_t rest = tenths % 10;
    if (rest > 5 || (rest == 5 && whole % 2 != 0)) ++whole;
    return static_cast<int>(whole);
}

// However a refresh ends, its temporary files go and the document is unloaded.
class RefreshCleanUp {
public:
    RefreshCleanUp(TXMLDocument& document, std::string feedFile, std::string iconFile)
        : document_(document), feedFile_(std::move(feedFile)), iconFile_(std::move(iconFile)) {}
    ~RefreshCleanUp() { Run(); }
    RefreshCleanUp(const RefreshCleanUp&) = delete;
    RefreshCleanUp& operator=(const RefreshCleanUp&) = delete;

    // Runs twice on a successful refresh, once by call and once from the destructor. The second
    // run changes nothing: the failed removals are ignored and the document is already unloaded.
    void Run() {
        std::remove(feedFile_.c_str());
        std::remove(iconFile_.c_str());
        document_.SetActive(false);
        document_.FileName.clear();
    }

private:
    // Held by reference, so the document must outlive this object.
    TXMLDocument& document_;
    std::string feedFile_;
    std::string iconFile_;
};

}  // namespace

void TForm1::refreshForecast() {
    downloadFailed = false;
    // The tooltip's wording is itself the state tested, so it must match this text exactly.
    // Leaving here comes before the guard exists and touches neither files nor document.
    if (Image5->toolTip() != qs("Настройка"_cp)) {
        Label11->setText(qs("Моля, съхранете първо"_cp));
        return;
    }
    const std::string url = cityFeedUrls.at(static_cast<std::size_t>(selectedCityIndex));
    const std::string feedFile = paths().runDir + "/vremenen_fail_za_prognozata_za_veremeto_ne_iztrivai.xml";
    const std::string iconFile = paths().runDir + "/vremeto_vremenno_ne_iztrivai.gif";
    RefreshCleanUp cleanUp(*XMLDocument1, feedFile, iconFile);

    Label11->setText(qs("Сваляне на информацията..."_cp));
    repaintNow();
    downloadUrlToFile(url, feedFile);
    Label11->setText(qs("Свалено. Саваляне изображение..."_cp));
    repaintNow();

    // An unreadable feed and one of another shape end alike, before anything is shown.
    FeedPieces pieces;
    try {
        loadFeedDocument(*XMLDocument1, feedFile);
        if (downloadFailed) return;
        pieces = cutFeedDocument(*XMLDocument1);
    } catch (const EFeedUnreadable&) {
        downloadFailed = true;
        XMLDocument1->FileName.clear();
        XMLDocument1->SetActive(false);
        showMessageBox(qs("Града, който сте избрали няма валидна прогноза, моля променете/изтрийте го."_cp));
        Label11->setText(qs("Грешка в адреса на прогнозата"_cp));
        // The next refresh takes the first URL in the list.
        selectedCityIndex = 0;
        return;
    }

    downloadUrlToFile(pieces.iconUrl, iconFile);
    Image1->Picture.LoadFromFile(iconFile);
    Label11->setText(qs("Изображението е свалено"_cp));
    repaintNow();

    translatePhrases(pieces.condition);
    Label4->setText(qs(pieces.condition));

    const std::int64_t celsius = fahrenheitToCelsius(pieces.fahrenheit);
    const QString celsiusText = QString::number(celsius);
    Label2->setText(celsiusText);
    TextTrayIcon1->SetText(celsiusText);
    Label6->setText(celsiusText + qs("°C"_cp));
    if (celsius <= 50) {
        const int height = BarHeight(celsius);
        // The bottom edge stays fixed and the top moves: 68 °F is 20 °C, height 65, so the top
        // lies 45 pixels below the picture's top. Above 50 °C the bar keeps its previous geometry.
        Shape1->setGeometry(Shape1->x(), Image2->y() + kBulbBottom - height, Shape1->width(), height);
    }

    // Translation can raise EConvertError, so every line is done before the first of these labels
    // changes.
    for (std::string& line : pieces.lines) translatePhrases(line);
    Label7->setText(qs(pieces.lines[0]));
    Label8->setText(qs(pieces.lines[1]));
    Label9->setText(qs(pieces.lines[2]));

    cleanUp.Run();
    Label11->setText(qs("Прогнозата е показана"_cp));
    repaintNow();

    lastUpdateText = cp(QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat));
    Label17->setText(qs(lastUpdateText));
    // Reads the condition back from Label4, which must already hold the translated text.
    const QString hint = Label10->text() + QStringLiteral("\r\n") + Label4->text() + QStringLiteral("\r\n") +
                         qs("Последно подновяване: "_cp) + qs(lastUpdateText);
    TextTrayIcon1->SetHint(hint);
    Image2->setToolTip(hint);
}
