/*
 * Builds the bridge's web pages as strings and picks one by path. sitePage is the way in: it
 * compares the path with fixed addresses and calls a page function, which assembles an HTML body
 * and hands it to Html for the common frame and the policy header. The search page does the most:
 * FormField takes the name out of the query, parsePlace sorts it into a known place or a name, and
 * only a name is passed to the search callback. Html inserts bodies as finished markup, so texts
 * have to be escaped before they reach it.
 */
#include "bridge/SiteMap.h"

#include "bridge/CityName.h"
#include "bridge/Places.h"
#include "bridge/RssFeed.h"
#include "bridge/XmlBadge.h"

namespace {

// Nothing runs and nothing loads from elsewhere: the pages are text, a style sheet and the
// badge, all from this server.
constexpr std::string_view kPolicy =
    "default-src 'none'; script-src 'none'; img-src 'self'; style-src 'self'; form-action 'self'; "
    "base-uri 'none'; frame-ancestors 'none'";

// The query the built-in cities' addresses carry, so that an address copied here is the one
// the widget has built in.
constexpr std::string_view kBuiltInQuery = "?cm_ven=LWO&cm_cat=rss&par=LWO_rss";
// Used by FeedLink when it writes a page and by sitePage when it answers the picture's request, so
// the two agree.
constexpr std::string_view kBadgePath = "/images/xml.gif";
constexpr std::string_view kSearchPath = "/rss/search";
// The 100 repeats the maxlength in SearchForm; keep the two in step.
constexpr std::string_view kUnsearchable =
    "Това име не може да бъде търсено: то трябва да е до 100 букви, без „/“, „\\“ и управляващи знаци.";
// Longest upstream failure text shown.
constexpr std::size_t kMaxReason = 200;

// Served at /site.css and not written into the pages, because style-src 'self' blocks inline
// styles.
constexpr std::string_view kStyle =
    R"(body { font-family: "DejaVu Sans", sans-serif; margin: 0; color: #222; background: #f2f4f7; }
header { background: #1d4e7d; color: #fff; padding: .6em 1.5em; }
header a { color: #fff; font-weight: bold; text-decoration: none; font-size: 1.15em; }
main { max-width: 62em; margin: 1.2em auto; background: #fff; padding: .5em 2em 1.5em; border: 1px solid #d6dce2; }
h1 { font-size: 1.5em; }
h2 { font-size: 1.15em; }
.columns { display: flex; flex-wrap: wrap; gap: 1.5em; }
.columns section { flex: 1 1 12em; border-top: 3px solid #ff6600; }
.columns h2 { margin: .4em 0; }
.columns ul { list-style: none; padding: 0; margin: 0; line-height: 1.9; }
table { border-collapse: collapse; width: 100%; margin: .5em 0 1em; }
th, td { text-align: left; padding: .35em .6em; border-bottom: 1px solid #e2e6ea; vertical-align: middle; }
th { background: #eef1f5; font-weight: normal; color: #444; }
td img { display: block; }
code { font-size: .85em; color: #555; word-break: break-all; }
.suggested { font-weight: bold; }
form { margin: 1em 0; display: flex; flex-wrap: wrap; gap: .5em; align-items: center; }
input { font: inherit; padding: .3em .5em; min-width: 18em; }
button { font: inherit; padding: .3em 1.2em; }
.note { color: #555; }
.error { color: #a40000; }
footer { max-width: 62em; margin: 0 auto 2em; padding: 0 2em; font-size: .85em; color: #555; }
)";

std::string Escaped(std::string_view text) { return xmlEscape(text); }

// Escapes the title but not the body: a caller must have escaped the texts inside it already.
Answer Html(int status, std::string_view title, const std::string& body) {
    std::string page = "<!DOCTYPE html>\n<html lang=\"bg\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
    page += Escaped(title);
    page +=
        " – Oblakin</title>\n<link rel=\"stylesheet\" href=\"/site.css\">\n</head>\n<body>\n"
        "<header><a href=\"/\">Oblakin</a></header>\n<main>\n";
    page += body;
    page +=
        "</main>\n<footer>Прогнозата е взета от <a href=\"https://open-meteo.com/\">Open-Meteo.com</a> "
        "(CC BY 4.0), а местата, търсени по име, от <a href=\"https://www.geonames.org/\">GeoNames</a> "
        "(CC BY 4.0).</footer>\n</body>\n</html>\n";
    // The policy header goes out with the HTML pages only; sitePage answers the style sheet and
    // the badge without it.
    return {
        status, "text/html; charset=utf-8", std::move(page), {{"Content-Security-Policy", std::string(kPolicy)}}, {}};
}

// The XML picture as a link to a feed: "copy the link" on it gives the address to paste.
std::string FeedLink(const std::string& address) {
    // The address is escaped for the attribute: the & in kBuiltInQuery has to become an entity,
    // which the browser turns back when the link is copied.
    return "<a href=\"" + Escaped(address) + "\"><img src=\"" + std::string(kBadgePath) + "\" width=\"" +
           std::to_string(kXmlBadgeWidth) + "\" height=\"" + std::to_string(kXmlBadgeHeight) +
           "\" alt=\"XML\" title=\"RSS\"></a>";
}

// Sends the name as a GET query, which FormField reads on the next request. The maxlength and
// required attributes bind only the browser, so SearchPage tests the input again.
std::string SearchForm(std::string_view name) {
    return "<form action=\"" + std::string(kSearchPath) +
           "\" method=\"get\">\n<label for=\"name\">Име на място:</label>\n"
           "<input id=\"name\" name=\"name\" type=\"search\" maxlength=\"100\" required value=\"" +
           Escaped(name) + "\">\n<button type=\"submit\">Търси</button>\n</form>\n";
}

Answer SiteMapPage() {
    return Html(200, "Карта на сайта",
                "<h1>Карта на сайта</h1>\n"
                "<p>Този сървър на вашия компютър дава на Oblakin прогнозата за времето като RSS емисии, "
                "по една за всеки град.</p>\n"
                "<div class=\"columns\">\n"
                "<section>\n<h2>Downloads</h2>\n<ul>\n<li><a href=\"/rss\">RSS Feeds</a></li>\n"
                "<li><a href=\"/rss#search\">Търсене на място</a></li>\n</ul>\n</section>\n"
                "<section>\n<h2>Добавяне на град</h2>\n<ul>\n<li>Отворете RSS Feeds</li>\n"
                "<li>Копирайте адреса на картинката XML</li>\n<li>Поставете го в Oblakin</li>\n</ul>\n</section>\n"
                "<section>\n<h2>Източници</h2>\n<ul>\n<li>Прогноза: Open-Meteo.com</li>\n"
                "<li>Места: GeoNames</li>\n</ul>\n</section>\n"
                "</div>\n");
}

Answer FeedsPage(std::string_view selfHost) {
    std::string rows;
    for (const BuiltInPlace& p : builtInPlaces()) {
        const std::string address = "http://" + std::string(selfHost) + "/weather/rss/local/" + std::string(p.code) +
                                    std::string(kBuiltInQuery);
        rows += "<tr><td>" + Escaped(p.name) + "</td><td>" + FeedLink(address) + "</td><td><code>" + Escaped(address) +
                "</code></td></tr>\n";
    }
    // The id on the last heading is where the site map's /rss#search link lands.
    return Html(200, "RSS Feeds",
                "<h1>RSS Feeds</h1>\n"
                "<p>Щракнете с десния бутон върху картинката XML срещу града, изберете „Копиране на адреса на "
                "връзката“ и поставете адреса в Oblakin като адрес на прогнозата.</p>\n"
                "<table>\n<thead><tr><th>Град</th><th>Емисия</th><th>Адрес</th></tr></thead>\n<tbody>\n" +
                    rows + "</tbody>\n</table>\n<h2 id=\"search\">Друго място</h2>\n" + SearchForm({}));
}

// The value of one field of a form sent with GET ('+' for a blank): nothing when it is
// missing, an empty optional inside when it is malformed.
std::optional<std::optional<std::string>> FormField(std::string_view query, std::string_view field) {
    // Takes one pair a round, and the first with the right name wins. For a=1&name=x the first
    // round cuts off a=1 and leaves name=x.
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // Without an '&' the rest must be emptied by hand: npos + 1 wraps to 0, so substr would
        // give the same query again and the loop would not end.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const std::size_t eq = pair.find('=');
        // Without an '=' eq is npos and the whole pair is taken as the field name, so a bare
        // "name" counts as sent with an empty value.
        if (pair.substr(0, eq) != field) continue;
        std::string value(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        // Done before decoding, so that an encoded plus survives: a%2Bb+c becomes "a%2Bb c" here
        // and "a+b c" after percentDecode.
        for (char& c : value) c = c == '+' ? ' ' : c;
        // std::in_place builds the outer optional around whatever percentDecode returns, so a
        // failed decoding still differs from a missing field.
        return std::optional<std::optional<std::string>>(std::in_place, percentDecode(value));
    }
    return std::nullopt;
}

// Refuses unusable input with 400 and reports a failed search with 502; otherwise answers 200 with
// a table or a no-match text. The form is on each of these pages, so the user can try again at
// once.
Answer SearchPage(std::string_view query, std::string_view selfHost, const PlaceSearch& search) {
    const auto refused = [](std::string_view why, std::string_view name) {
        return Html(400, "Търсене на място",
                    "<h1>Търсене на място</h1>\n<p class=\"error\">" + std::string(why) + "</p>\n" + SearchForm(name));
    };
    const auto sent = FormField(query, "name");
    // An empty value and one of blanks alone both give npos here and are treated like a missing
    // field.
    if (!sent || (*sent && (*sent)->find_first_not_of(' ') == std::string::npos))
        return refused("Въведете име на място.", {});
    // The field came but could not be decoded. This has to stand before the double dereference
    // below, which needs both optionals filled.
    if (!*sent) return refused(kUnsearchable, {});
    const std::string* field = &**sent;
    // Text that is not UTF-8 is not shown back as it came.
    const std::string typed = isUtf8(*field) ? *field : std::string();
    // Parses the text as it was sent and not typed, which is empty for bad UTF-8 and would hide
    // what came.
    const auto place = parsePlace(*field);
    if (!place) return refused(kUnsearchable, typed);

    std::vector<PlaceMatch> matches;
    std::string name;
    if (const auto* p = std::get_if<Place>(&*place)) {
        // A built-in code or coordinates: that place alone.
        name = p->title;
        // No search call is made; region and country stay empty, and so do their table cells.
        matches.push_back({p->at, p->title, {}, {}});
    } else {
        name = std::get<PlaceName>(*place).text;
        auto found = search(name);
        if (!found) {
            // 502, since the failure lies behind the bridge and not in the request. The reason is
            // cut before it is escaped, as a cut afterwards could split an entity.
            return Html(502, "Търсене на място",
                        "<h1>Търсене на място</h1>\n<p class=\"error\">Търсенето на места не е достъпно в момента (" +
                            Escaped(found.error.substr(0, kMaxReason)) + "). Опитайте отново по-късно.</p>\n" +
                            SearchForm(name));
        }
        matches = std::move(*found.value);
        // Keeps the first ten in the order the search gave them.
        if (matches.size() > 10) matches.resize(10);
    }

    // From here the form shows the parsed name, a place's title or the text parsePlace kept, and
    // no longer the typed text.
    std::string body = "<h1>Търсене: „" + Escaped(name) + "“</h1>\n" + SearchForm(name);
    // A search that worked and found nothing is a 200, unlike the failed one above.
    if (matches.empty()) {
        body += "<p>Не е намерено място с това име. Опитайте с друго изписване, на български или на латиница.</p>\n";
        return Html(200, "Търсене на място", body);
    }
    body +=
        "<p class=\"note\">Копирайте адреса на картинката XML срещу мястото и го поставете в Oblakin като "
        "адрес на прогнозата; за име на града предлагаме името в последната колона (Oblakin приема до " +
        std::to_string(kCityNameLimit) +
        " знака).</p>\n"
        "<table>\n<thead><tr><th>Място</th><th>Област</th><th>Държава</th><th>Координати</th><th>Емисия</th>"
        "<th>Име за Oblakin</th></tr></thead>\n<tbody>\n";
    for (const PlaceMatch& m : matches) {
        // The feed is addressed by coordinates and not by name, so that matches sharing a name can
        // lead to different places.
        const std::string at = coordinatesKey(m.at);
        body += "<tr><td>" + Escaped(m.name) + "</td><td>" + Escaped(m.region) + "</td><td>" + Escaped(m.country) +
                "</td><td>" + Escaped(at) + "</td><td>" +
                FeedLink("http://" + std::string(selfHost) + "/weather/rss/local/" + at) +
                "</td><td class=\"suggested\">" + Escaped(suggestedCityName(m.name, m.at)) + "</td></tr>\n";
    }
    body += "</tbody>\n</table>\n";
    return Html(200, "Търсене на място", body);
}

}  // namespace

// Paths are compared exactly, and only the search page reads the query. An unknown path gives
// nothing, which leaves the answer to the caller.
std::optional<Answer> sitePage(std::string_view path, std::string_view query, std::string_view selfHost,
                               const PlaceSearch& search) {
    if (path == "/") return SiteMapPage();
    if (path == "/rss" || path == "/rss/") return FeedsPage(selfHost);
    if (path == kSearchPath) return SearchPage(query, selfHost, search);
    if (path == "/site.css") return Answer{200, "text/css; charset=utf-8", std::string(kStyle), {}, {}};
    if (path == kBadgePath) {
        // Drawn at the first request and kept. The language runs this initialisation once even
        // when several threads arrive together, and later requests only read the bytes.
        static const std::vector<std::uint8_t> badge = drawXmlBadge();
        return Answer{200, "image/gif", std::string(badge.begin(), badge.end()), {}, {}};
    }
    return std::nullopt;
}
