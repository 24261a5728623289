#pragma once
// The real window refreshing from the local sample feed server, with short download limits so
// that dead-server cases take a second or two.
#include <filesystem>
#include <string>

#include "FormFixture.h"
#include "platform/Cp1251.h"
#include "platform/qt/QtText.h"
#include "support/SampleServerSuite.h"

class ForecastFixture : public SampleServerSuite<FormFixture> {
protected:
    // The feed address of a path on the server, as the catalogue holds it (Windows-1251).
    static std::string url(const std::string& utf8Path) { return cp1251::FromUtf8(server_->url(utf8Path)); }

    // A new form whose selected city is the user city (index 8) with the given address on the
    // server; automatic refresh on or off as asked.
    TForm1& formFor(const std::string& utf8Path, bool autoRefresh = false, std::string_view city = "Тест"_cp) {
        writeSettings(std::string("10\r\n8\r\n"_cp) + std::string(autoRefresh ? "да"_cp : "не"_cp) + "\r\n" +
                      std::string(city) + "\r\n" + url(utf8Path) + "\r\n");
        TForm1& f = recreateForm();
        f.forecastLimits.feed = {2, 1, 3, 1 << 20};
        f.forecastLimits.icon = {2, 1, 3, 64 * 1024};
        return f;
    }
    bool runDirEmpty() const { return std::filesystem::is_empty(dir / "run"); }
    static QString updatedBalloon(const char* temperature) {
        return qs("Прогнозата за град Тест беше обновена. Новата температура е "_cp) + QString::fromUtf8(temperature);
    }
    static QString notUpdatedBalloon() { return qs("Прогнозата за град Тест не беше обновена."_cp); }
};
