// A typed town as the address the refresh asks for.
#include <gtest/gtest.h>

#include "forecast/PlaceAddress.h"
#include "platform/Cp1251.h"

namespace {

TEST(PlaceAddress, TextWithoutASchemeIsAPlaceOnTheBridge) {
    const struct {
        std::string_view typed;  // Windows-1251
        std::string_view asked;
    } cases[] = {
        {"Банско"_cp, "http://127.0.0.1:8186/weather/rss/local/%D0%91%D0%B0%D0%BD%D1%81%D0%BA%D0%BE"},
        {"43.08,25.63", "http://127.0.0.1:8186/weather/rss/local/43.08%2C25.63"},
        {"Велико Търново"_cp,
         "http://127.0.0.1:8186/weather/rss/local/"
         "%D0%92%D0%B5%D0%BB%D0%B8%D0%BA%D0%BE%20%D0%A2%D1%8A%D1%80%D0%BD%D0%BE%D0%B2%D0%BE"},
        // Nothing typed can reach another page or a query of the bridge.
        {"../icons/x.gif?a=1#b", "http://127.0.0.1:8186/weather/rss/local/..%2Ficons%2Fx.gif%3Fa%3D1%23b"},
        {"", "http://127.0.0.1:8186/weather/rss/local/"},
        // Not an http(s) address: asked of the bridge, which knows no such place.
        {"ftp://host/feed", "http://127.0.0.1:8186/weather/rss/local/ftp%3A%2F%2Fhost%2Ffeed"},
        {"www.example.com/rss", "http://127.0.0.1:8186/weather/rss/local/www.example.com%2Frss"},
        // Full addresses stay as typed, whatever the case of the scheme.
        {"http://h/weather/rss/local/Банско"_cp, "http://h/weather/rss/local/Банско"_cp},
        {"HTTPS://h/feed", "HTTPS://h/feed"},
        {"Http://h/", "Http://h/"},
    };
    for (const auto& c : cases) EXPECT_EQ(FeedAddressOf(c.typed, "127.0.0.1:8186"), c.asked) << cp1251::ToUtf8(c.typed);
}

}  // namespace
