#include "app/RefreshEndTexts.h"

#include <QDateTime>
#include <QLocale>
#include <QTime>

#include "forecast/Forecast.h"
#include "platform/Cp1251.h"
#include "platform/qt/QtText.h"

namespace {

constexpr int kBalloonSeconds = 20;

// Hours and minutes of the local time, with the day before them when it is not today.
QString FetchedAt(std::int64_t unixSeconds) {
    const QDateTime at = QDateTime::fromSecsSinceEpoch(unixSeconds).toLocalTime();
    if (at.date() == QDate::currentDate()) return at.toString(QStringLiteral("HH:mm"));
    return at.toString(QStringLiteral("dd.MM HH:mm"));
}

// What is shown: "последната прогноза от 14:05", or without a time when none is known.
QString KeptForecast(const ForecastAge& age) {
    if (!age.fetchedAt) return qs("стара прогноза"_cp);
    return qs("последната прогноза от "_cp) + FetchedAt(*age.fetchedAt);
}

QString KeptText(const ForecastAge& age) { return qs("Показана е "_cp) + KeptForecast(age); }

}  // namespace

ForecastAge ageOf(const Forecast& forecast) {
    const DownloadResult& d = forecast.feedDownload;
    if (!d.stale) return {};
    return {true, d.lastModified};
}

QString refreshEndStatus(const Forecast& forecast, int otherUsersPort) {
    switch (forecast.fault) {
    case ForecastFault::Network:
        // An answer of 500 or above came from a server that stands for the forecast service
        // (the bridge says 502 when the service is down); one that took the connection and
        // then said nothing is there but stuck; no connection at all: the server is not there.
        if (forecast.serverAnswered()) return qs("Услугата за прогнозата не отговаря"_cp);
        if (forecast.feedDownload.end == DownloadEnd::TimedOut)
            return qs("Сървърът на прогнозата не отговори навреме"_cp);
        return qs("Няма връзка със сървъра на прогнозата"_cp);
    case ForecastFault::UnreadableFeed:
        return qs("Грешка в адреса на прогнозата"_cp);
    case ForecastFault::WriteFailed:
    case ForecastFault::Conversion:
        return {};
    case ForecastFault::None:
        break;
    }
    const ForecastAge age = ageOf(forecast);
    if (age.kept) return KeptText(age);
    if (otherUsersPort == 0) return qs("Прогнозата е показана"_cp);
    return qs("Прогнозата е показана; порт "_cp) + QString::number(otherUsersPort) + qs(" е на друг потребител"_cp);
}

QString lastUpdateText(const ForecastAge& age, const QString& previous) {
    if (!age.kept) return qs(cp(QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat)));
    if (!age.fetchedAt) return previous;
    const QTime at = QDateTime::fromSecsSinceEpoch(*age.fetchedAt).toLocalTime().time();
    return qs(cp(QLocale::system().toString(at, QLocale::LongFormat)));
}

QString forecastHint(const QString& city, const QString& condition, const QString& lastUpdate, const ForecastAge& age) {
    const QString crlf = QStringLiteral("\r\n");
    const QString when = age.kept ? KeptText(age) : qs("Последно подновяване: "_cp) + lastUpdate;
    return city + crlf + condition + crlf + when;
}

TTextTrayIcon::Balloon refreshBalloon(const std::optional<ForecastAge>& shown, const QString& city,
                                      const QString& temperature) {
    const QString forCity = qs("Прогнозата за град "_cp) + city;
    if (!shown) return {qs("Не е обновено"_cp), forCity + qs(" не беше обновена."_cp), kBalloonSeconds};
    if (shown->kept) {
        return {qs("Не е обновено"_cp),
                forCity + qs(" не беше обновена: показана е "_cp) + KeptForecast(*shown) + qs(", температура "_cp) +
                    temperature,
                kBalloonSeconds};
    }
    return {qs("Обновено"_cp), forCity + qs(" беше обновена. Новата температура е "_cp) + temperature, kBalloonSeconds};
}
