// The forecast refresh: the forecast core fetches and reads the selected city's feed; this shows
// what came back, step by step, with the status texts and repaints in between.
#include <QTextDocument>

#include <cstdint>
#include <string>

#include "app/Controls.h"
#include "app/Globals.h"
#include "app/RefreshEndTexts.h"
#include "app/TForm1.h"
#include "forecast/Download.h"
#include "forecast/Forecast.h"
#include "forecast/PlaceAddress.h"
#include "forecast/XmlDocument.h"
#include "gif/GIF.h"
#include "platform/Cp1251.h"
#include "platform/Errors.h"
#include "platform/qt/QtText.h"
#include "platform/qt/TextTrayIcon.h"
#include "settings/Catalogue.h"

namespace {

constexpr int kBulbBottom = 110;  // the bar's bottom, below the thermometer picture's top

// Height of the mercury bar: 1.3 pixels per degree above -30, halves to the even neighbour
// (exact in tenths, so 32.5 gives 32 and 45.5 gives 46); nothing below -30.
int BarHeight(std::int64_t celsius) {
    if (celsius < -30) return 0;
    const std::int64_t tenths = (celsius + 30) * 13;
    std::int64_t whole = tenths / 10;
    const std::int64_t rest = tenths % 10;
    if (rest > 5 || (rest == 5 && whole % 2 != 0)) ++whole;
    return static_cast<int>(whole);
}

// Hints are shown as rich text when they look like markup; one that shows feed text must show
// it as it is.
QString PlainHint(const QString& hint) {
    return Qt::mightBeRichText(hint) ? Qt::convertFromPlainText(hint, Qt::WhiteSpacePre) : hint;
}

}  // namespace

void TForm1::clearForecast() {
    Image1->Picture.SetGraphic(nullptr);
    for (TLabel* label : {Label4, Label6, Label17}) label->setText(qs("неизвестно"_cp));
    for (TLabel* label : {Label7, Label8, Label9}) label->setText(qs("Няма информация"_cp));
    Label2->setText(QStringLiteral("??"));
    Shape1->setGeometry(kShape1StartGeometry);
    TextTrayIcon1->SetText(QStringLiteral("??"));
    const QString cityHint = qs("Прогноза за град: "_cp) + Label10->text();
    TextTrayIcon1->SetHint(PlainHint(cityHint));
    Image2->setToolTip(PlainHint(cityHint));
    shownCity_.reset();
}

void TForm1::refreshForecast() {
    if (refreshRunning_) return;  // the one that runs shows its outcome
    downloadFailed = false;
    forecastShown_ = false;
    if (settingsPanelOpen()) {
        Label11->setText(qs("Моля, съхранете първо"_cp));
        return;
    }
    const auto city = static_cast<std::size_t>(selectedCityIndex);
    ForecastRequest request;
    request.feedUrl = FeedAddressOf(cityFeedUrls.at(city), paths().localBridge.host);
    request.feedFile = paths().runDir + "/vremenen_fail_za_prognozata_za_veremeto_ne_iztrivai.xml";
    request.iconFile = paths().runDir + "/vremeto_vremenno_ne_iztrivai.gif";
    request.limits = forecastLimits;
    request.limits.feed.cancel = &closing_;
    request.limits.icon.cancel = &closing_;
    // Kept as asked for: the unreadable-feed path below moves selectedCityIndex, and the result
    // lands on this city whatever happens meanwhile.
    std::string cityName = cityNames.at(city);
    // What stays on screen must be the shown city's: another city's forecast goes before this
    // one is fetched, so that neither a failure nor a part read before one leaves it standing.
    if (shownCity_ && *shownCity_ != cityName) clearForecast();
    startRefreshWork(std::move(request), std::move(cityName));
}

void TForm1::showRefreshStage(RefreshStage stage) {
    switch (stage) {
    case RefreshStage::StartingBridge:
        Label11->setText(qs("Пускане на oblakin-bridge..."_cp));
        break;
    case RefreshStage::Downloading:
        Label11->setText(qs("Сваляне на информацията..."_cp));
        break;
    case RefreshStage::FeedDownloaded:
        Label11->setText(qs("Свалено. Саваляне изображение..."_cp));
        break;
    }
    repaintNow();
}

void TForm1::showRefresh(RefreshWork& work, const std::string& cityName) {
    if (work.error) std::rethrow_exception(work.error);
    if (!showBridgeState(work.bridge)) return;
    Forecast& forecast = *work.forecast;
    if (forecast.writeFailed() || forecast.fault == ForecastFault::UnreadableFeed) downloadFailed = true;

    switch (forecast.fault) {
    case ForecastFault::Network:
        // The city is fine; the next refresh simply tries again.
        Label11->setText(refreshEndStatus(forecast));
        repaintNow();
        return;
    case ForecastFault::UnreadableFeed:
        showMessageBox(qs("Града, който сте избрали няма валидна прогноза, моля променете/изтрийте го."_cp));
        Label11->setText(refreshEndStatus(forecast));
        selectedCityIndex = 0;
        return;
    case ForecastFault::WriteFailed:
        selectedCityIndex = 0;
        return;
    case ForecastFault::None:
    case ForecastFault::Conversion:
        break;
    }

    // From here on the screen shows this feed's forecast, so the title names its city (after a
    // fallback to the first city it is not the one the list still selects).
    shownCity_ = cityName;
    Label10->setText(qs(cityName));

    // Shown step by step as read; a conversion error leaves what came before it on screen.
    Image1->Picture.SetGraphic(std::move(forecast.icon));
    Label11->setText(qs("Изображението е свалено"_cp));
    repaintNow();

    if (forecast.condition) Label4->setText(qs(*forecast.condition));
    if (forecast.celsius) {
        const std::int64_t celsius = *forecast.celsius;
        const QString celsiusText = QString::number(celsius);
        Label2->setText(celsiusText);
        TextTrayIcon1->SetText(celsiusText);
        Label6->setText(celsiusText + qs("°C"_cp));
        if (celsius <= 50) {
            const int height = BarHeight(celsius);
            Shape1->setGeometry(Shape1->x(), Image2->y() + kBulbBottom - height, Shape1->width(), height);
        }
    }
    if (forecast.lines) {
        Label7->setText(qs((*forecast.lines)[0]));
        Label8->setText(qs((*forecast.lines)[1]));
        Label9->setText(qs((*forecast.lines)[2]));
    }
    if (forecast.fault == ForecastFault::Conversion) throw EConvertError(forecast.faultText);

    Label11->setText(refreshEndStatus(forecast, work.route.port));
    repaintNow();

    // The label holds the time of the last completed refresh (of its data, for a kept one).
    shownAge_ = ageOf(forecast);
    Label17->setText(lastUpdateText(shownAge_, Label17->text()));
    const QString hint = forecastHint(Label10->text(), Label4->text(), Label17->text(), shownAge_);
    TextTrayIcon1->SetHint(PlainHint(hint));
    Image2->setToolTip(PlainHint(hint));
    forecastShown_ = true;
}
