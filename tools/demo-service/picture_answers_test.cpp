// The demo shop's pictures revalidate like a web server's static files; /wall.html shows the same wall.
#include "service_fixture.hpp"
#include "picture_answers.hpp"

#include <gtest/gtest.h>

namespace orvel::demo {
namespace {

using test_support::DemoServiceTest;

struct PictureAnswersTest : DemoServiceTest {
    // Opens a new connection per call and needs start() to have run, because the port is read from
    // the running server.
    httplib::Result get(const std::string& path, const httplib::Headers& headers = {}) {
        httplib::Client client("127.0.0.1", server_->port());
        return client.Get(path, headers);
    }
};

TEST_F(PictureAnswersTest, ConditionalRequestsGet304ForTheCurrentVersion) {
    // Four arbitrary bytes are enough, since the service hands the stored bytes out without
    // decoding them.
    start({}, PictureSet{{"x.png", {1, 2, 3, 4}}});
    const auto first = get("/img/x.png");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);
    EXPECT_EQ(first->get_header_value("Cache-Control"), "no-cache");
    const std::string etag = first->get_header_value("ETag");
    const std::string date = first->get_header_value("Last-Modified");
    ASSERT_FALSE(etag.empty());
    ASSERT_TRUE(date.ends_with(" GMT")) << date;
    struct Case {
        httplib::Headers headers;
        int status;
    };
    // The tag and the date are tried separately, then together: a stale tag with a current date
    // must give 200, because the tag decides whenever it is sent. The last case sends neither.
    for (const Case& c : {Case{{{"If-None-Match", etag}}, 304}, Case{{{"If-None-Match", "\"other\""}}, 200},
                          Case{{{"If-Modified-Since", date}}, 304},
                          Case{{{"If-None-Match", "\"other\""}, {"If-Modified-Since", date}}, 200},
                          Case{{}, 200}}) {
        const auto r = get("/img/x.png", c.headers);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        // A 304 must come without a body, a 200 with the four stored bytes.
        EXPECT_EQ(r->body.size(), c.status == 200 ? 4u : 0u);
        // The tag is expected on the 304 replies too, which holds because answer_picture sets its
        // headers before it compares.
        EXPECT_EQ(r->get_header_value("ETag"), etag);
    }
}

TEST_F(PictureAnswersTest, WallPageShowsEveryHeroWithItsNameEscaped) {
    // The number 3 stands in for a malformed product and must be skipped. The expected page is the
    // empty page with one figure inserted before </body>, so the test does not repeat the style
    // sheet.
    EXPECT_EQ(wall_page(nlohmann::json::array({{{"hero", "/img/a.png"}, {"name", "<b>&"}}, 3})),
              std::string(wall_page(nlohmann::json::array())).replace(
                  wall_page(nlohmann::json::array()).find("</body>"), 0,
                  "<figure><img src=\"/img/a.png\" alt=\"\"><figcaption>&lt;b&gt;&amp;</figcaption></figure>\n"));
    start();
    const auto page = get("/wall.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<img src=\"/img/hero-"), std::string::npos);
}

}  // namespace
}  // namespace orvel::demo
