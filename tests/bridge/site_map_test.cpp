// The bridge's pages: the site map, the built-in cities' feeds with their XML pictures, and the
// place search; every outside text escaped, feed addresses on the bridge's own host.
#include <gtest/gtest.h>

#include <regex>

#include "bridge/SiteMap.h"
#include "bridge/XmlBadge.h"
#include "gif/GIF.h"
#include "platform/Cp1251.h"
#include "platform/Stream.h"
#include "settings/Catalogue.h"

namespace {

// The host and port that the page under test is told are its own; the feed links are built from
// them.
constexpr std::string_view kSelf = "127.0.0.1:8186";

// A place search that gives a prepared answer and records each name it is asked for, so the tests
// can check both what a page shows and whether it searched at all. By default it succeeds with no
// matches.
struct Search {
    Outcome<std::vector<PlaceMatch>> answer = Outcome<std::vector<PlaceMatch>>::Ok({});
    std::vector<std::string> asked;

    PlaceSearch function() {
        // The function captures this, so the Search must outlive every use of it.
        return [this](const std::string& name) {
            asked.push_back(name);
            return answer;
        };
    }
};

// Splits a request target at the first question mark and asks for that page with the recording
// search. When sitePage has no page for the path, the result is turned into a 404 answer, so tests
// can compare the status without unwrapping an optional.
Answer Page(std::string_view target, Search& search, std::string_view self = kSelf) {
    const std::string_view path = target.substr(0, target.find('?'));
    // For a target without a question mark, path.size() + 1 lies one past the end and substr would
    // throw. The minimum keeps the position in range: "/rss" gives 4 and an empty query.
    const std::string_view query = target.substr(std::min(path.size() + 1, target.size()));
    const auto page = sitePage(path, query, self, search.function());
    return page ? *page : Answer{404, "none", {}, {}, {}};
}

// The value of the first header with exactly this name, upper and lower case included, or an empty
// string when there is none.
std::string Header(const Answer& r, std::string_view name) {
    for (const auto& [n, v] : r.headers)
        if (n == name) return v;
    return {};
}

// The feed addresses the XML pictures link to, with the page's &amp; read back.
std::vector<std::string> BadgeLinks(const std::string& html) {
    // The raw string has its own delimiter because the pattern contains a parenthesis followed by
    // a quote, which would end a plain one. The regex must also outlive the iterators, which only
    // refer to it. A link counts only when the picture follows it directly.
    static const std::regex link(R"re(<a href="([^"]*)"><img src="/images/xml\.gif")re");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), link); it != std::sregex_iterator(); ++it) {
        out.push_back(std::regex_replace((*it)[1].str(), std::regex("&amp;"), "&"));
    }
    return out;
}

TEST(SiteMap, PagesAreHtmlThatMayRunNoScript) {
    Search search;
    // The search page without a name is a refusal, yet it must carry the same policy and
    // stylesheet as the others.
    for (std::string_view target : {"/", "/rss", "/rss/", "/rss/search?name=Sofia", "/rss/search"}) {
        const Answer r = Page(target, search);
        EXPECT_TRUE(r.contentType.starts_with("text/html; charset=utf-8")) << target;
        const std::string policy = Header(r, "Content-Security-Policy");
        EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << target;
        EXPECT_NE(policy.find("script-src 'none'"), std::string::npos) << target;
        EXPECT_EQ(r.body.find("<script"), std::string::npos) << target;
        // What the page loads comes from this server.
        EXPECT_EQ(r.body.find("src=\"http"), std::string::npos) << target;
        EXPECT_NE(r.body.find("<link rel=\"stylesheet\" href=\"/site.css\">"), std::string::npos) << target;
    }
    EXPECT_EQ(Page("/site.css", search).contentType, "text/css; charset=utf-8");
    EXPECT_EQ(Page("/images/xml.gif", search).contentType, "image/gif");
    // Paths match exactly, and the feed addresses themselves are not among the pages sitePage
    // answers.
    for (std::string_view other : {"/index.html", "/rss/x", "/images/", "/weather/rss/local/BUXX0008"})
        EXPECT_EQ(Page(other, search).status, 404) << other;
}

// What the add-city help text promises: "Downloads", and in the column below it "RSS Feeds".
TEST(SiteMap, DownloadsColumnLeadsToTheFeeds) {
    Search search;
    const std::string html = Page("/", search).body;
    // White space between the tags may vary, but the order and nesting may not: the link has to be
    // the first item under the heading.
    const std::regex column(R"(<section>\s*<h2>Downloads</h2>\s*<ul>\s*<li><a href="/rss">RSS Feeds</a></li>)");
    EXPECT_TRUE(std::regex_search(html, column)) << html;
}

// Each built-in city's picture links to the very address the widget has built in for it.
TEST(SiteMap, TheEightCitiesLinkToTheWidgetsOwnAddresses) {
    Search search;
    // The links start with the host passed here, so the comparison with BuiltInFeedUrl needs the
    // host the widget was built with, not kSelf.
    const Answer r = Page("/rss", search, OBLAKIN_TEST_RSS_HOST);
    ASSERT_EQ(r.status, 200);
    const auto links = BadgeLinks(r.body);
    // This has to stop the test on failure, because the loop uses the index of a link in
    // kBuiltInCities too.
    ASSERT_EQ(links.size(), kBuiltInCities.size());
    for (std::size_t i = 0; i < links.size(); ++i) {
        EXPECT_EQ(links[i], BuiltInFeedUrl(kBuiltInCities[i].locationCode));
        // The catalogue keeps its names in Windows-1251, while the page is UTF-8.
        EXPECT_NE(r.body.find("<tr><td>" + cp1251::ToUtf8(kBuiltInCities[i].name) + "</td>"), std::string::npos) << i;
    }
    // The form sends the name to the search page.
    EXPECT_NE(r.body.find("<form action=\"/rss/search\" method=\"get\">"), std::string::npos);
    EXPECT_NE(r.body.find("name=\"name\""), std::string::npos);
    // Listing the built-in cities must not cost a call to the place search.
    EXPECT_TRUE(search.asked.empty());
}

TEST(SiteMap, SearchListsAtMostTenMatchesWithFeedAndName) {
    Search search;
    std::vector<PlaceMatch> found = {{{43.0812, 25.6289}, "Велико Търново", "Велико Търново", "България"},
                                     {{-33.8688, 151.2093}, "Сидни", "Нов Южен Уелс", "Австралия"}};
    // These ten join the two above to make twelve. With ten shown, P7 is the last in the table and
    // P8 the first left out.
    for (int i = 0; i < 10; ++i) found.push_back({{1, 2}, "P" + std::to_string(i), {}, {}});
    search.answer = Outcome<std::vector<PlaceMatch>>::Ok(found);

    const Answer r = Page(
        "/rss/search?name=%D0%92%D0%B5%D0%BB%D0%B8%D0%BA%D0%BE+%D0%A2%D1%8A%D1%80%D0%BD%D0%BE%D0%B2%D0%BE", search);
    ASSERT_EQ(r.status, 200);
    // The plus sign in the query was read as a space, and the whole name went out in a single
    // search.
    ASSERT_EQ(search.asked, std::vector<std::string>{"Велико Търново"});
    const auto links = BadgeLinks(r.body);
    ASSERT_EQ(links.size(), 10u);
    // Coordinates in a feed address are rounded to two decimals: 43.0812 and 25.6289 become 43.08
    // and 25.63.
    EXPECT_EQ(links[0], "http://127.0.0.1:8186/weather/rss/local/43.08,25.63");
    EXPECT_EQ(links[1], "http://127.0.0.1:8186/weather/rss/local/-33.87,151.21");
    // The suggested name is a shortened one, "В. Търново", beside the full name. The form's field
    // keeps what was searched for.
    for (std::string_view shown :
         {"<td>Велико Търново</td><td>Велико Търново</td><td>България</td><td>43.08,25.63</td>",
          "<td class=\"suggested\">В. Търново</td>", "<td>Нов Южен Уелс</td>", "value=\"Велико Търново\""})
        EXPECT_NE(r.body.find(shown), std::string::npos) << shown;
    EXPECT_EQ(r.body.find("<td>P8</td>"), std::string::npos);
}

TEST(SiteMap, SearchAnswersForEveryKindOfRequest) {
    struct Case {
        std::string_view target;
        int status;
        std::string_view shows;  // in the page
        std::size_t searches;    // calls of the place search
    };
    // Three plus signs decode to spaces and count as no name at all. A name that cannot be
    // decoded, or that holds a line break or a slash, gets the other message, and neither kind
    // reaches the search. The quote that ends the last two expected texts shows that the address
    // stops there; the code buxx0005 is linked by its coordinates.
    const Case cases[] = {
        {"/rss/search", 400, "Въведете име на място.", 0},
        {"/rss/search?name=", 400, "Въведете име на място.", 0},
        {"/rss/search?name=+++", 400, "Въведете име на място.", 0},
        {"/rss/search?name=%zz", 400, "Това име не може да бъде търсено:", 0},
        {"/rss/search?name=a%0Ab", 400, "Това име не може да бъде търсено:", 0},
        {"/rss/search?name=a%2Fb", 400, "Това име не може да бъде търсено:", 0},
        {"/rss/search?other=1&name=Nowhere", 200, "Не е намерено място с това име.", 1},
        // A built-in code or coordinates need no search.
        {"/rss/search?name=buxx0005", 200, "/weather/rss/local/42.70,23.32\"", 0},
        {"/rss/search?name=43.08%2C25.63", 200, "/weather/rss/local/43.08,25.63\"", 0},
    };
    for (const Case& c : cases) {
        // A new Search for each case, so that the count of calls starts at zero.
        Search search;
        const Answer r = Page(c.target, search);
        EXPECT_EQ(r.status, c.status) << c.target;
        EXPECT_NE(r.body.find(c.shows), std::string::npos) << c.target;
        EXPECT_EQ(search.asked.size(), c.searches) << c.target;
    }
}

TEST(SiteMap, SearchFailureIs502WithTheReasonAsText) {
    Search search;
    // The reason is padded with 500 letters to show that a long one is cut: no run of even 300 of
    // them may appear in the page.
    search.answer = Outcome<std::vector<PlaceMatch>>::Fail("refused: <b>quota</b> & \"more\"" + std::string(500, 'x'));
    const Answer r = Page("/rss/search?name=Sofia", search);
    EXPECT_EQ(r.status, 502);
    EXPECT_NE(r.body.find("refused: &lt;b&gt;quota&lt;/b&gt; &amp; &quot;more&quot;"), std::string::npos);
    EXPECT_EQ(r.body.find(std::string(300, 'x')), std::string::npos);
    // This holds only while the page's own markup has no <b> element either.
    EXPECT_EQ(r.body.find("<b>"), std::string::npos);
}

// Markup from the request or from the place search comes back as text, in the heading, the
// form's field and the table alike.
TEST(SiteMap, MarkupFromOutsideStaysText) {
    Search search;
    // Each text field of the match carries markup of its own. The last one contains a ready-made
    // &amp;, which must be escaped once more to &amp;amp; or the reader would see a bare ampersand
    // instead of the original text.
    search.answer = Outcome<std::vector<PlaceMatch>>::Ok(
        {{{1, 2}, "<img src=x onerror=alert(1)>", "\"><script>alert(2)</script>", "<b>&amp;</b>"}});
    const Answer r = Page("/rss/search?name=%22%3E%3Cimg+src%3Dy+onerror%3Dalert(%22x%22)%3E", search);
    ASSERT_EQ(r.status, 200);
    // The search receives the decoded name as typed; escaping belongs to the output alone.
    EXPECT_EQ(search.asked, std::vector<std::string>{"\"><img src=y onerror=alert(\"x\")>"});
    for (std::string_view raw : {"<script", "<img src=x", "<img src=y", "<b>"})
        EXPECT_EQ(r.body.find(raw), std::string::npos) << raw;
    for (std::string_view escaped :
         {"value=\"&quot;&gt;&lt;img src=y onerror=alert(&quot;x&quot;)&gt;\"", "&lt;img src=x onerror=alert(1)&gt;",
          "&lt;b&gt;&amp;amp;&lt;/b&gt;", "&quot;&gt;&lt;script&gt;alert(2)&lt;/script&gt;"})
        EXPECT_NE(r.body.find(escaped), std::string::npos) << escaped;

    // A name refused before any search is shown back as text too.
    const Answer slash = Page("/rss/search?name=%3Cscript%3Ealert(1)%3C%2Fscript%3E", search);
    EXPECT_EQ(slash.status, 400);
    EXPECT_EQ(slash.body.find("<script"), std::string::npos);
    EXPECT_NE(slash.body.find("value=\"&lt;script&gt;alert(1)&lt;/script&gt;\""), std::string::npos);

    // A name that is not UTF-8 is not shown back byte for byte.
    const Answer refused = Page("/rss/search?name=%FF%3Cb%3E%0A", search);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body.find("<b>"), std::string::npos);
}

TEST(SiteMap, XmlBadgeIsAGifOurDecoderReads) {
    const auto bytes = drawXmlBadge();
    TMemoryStream in(bytes);
    TGifBitmap bitmap;
    bitmap.LoadFromStream(in);
    ASSERT_EQ(bitmap.Width(), kXmlBadgeWidth);
    ASSERT_EQ(bitmap.Height(), kXmlBadgeHeight);
    // A frame all round; inside it white letters in three groups of columns: X, M, L.
    const TRGB frame = bitmap.PixelColor(0, 0);
    for (int x = 0; x < kXmlBadgeWidth; ++x) {
        EXPECT_EQ(bitmap.PixelColor(x, 0), frame);
        EXPECT_EQ(bitmap.PixelColor(x, kXmlBadgeHeight - 1), frame);
    }
    // Counts the letters by scanning columns inside the frame. A column is white when any of its
    // pixels is, and a group starts where a white column follows one that is not. Columns white,
    // white, blank, white therefore make two groups, so the letters need a blank column between
    // them.
    int groups = 0;
    bool inLetter = false;
    for (int x = 1; x < kXmlBadgeWidth - 1; ++x) {
        bool white = false;
        for (int y = 1; y < kXmlBadgeHeight - 1; ++y) {
            const TRGB c = bitmap.PixelColor(x, y);
            // Near-white is enough, so the test does not depend on the exact shade in the palette.
            white |= c.r > 230 && c.g > 230 && c.b > 230;
        }
        groups += white && !inLetter;
        inLetter = white;
    }
    EXPECT_EQ(groups, 3);
}

}  // namespace
