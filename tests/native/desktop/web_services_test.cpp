// The pages' outside services through the native side, against a loopback
// HTTPS server of the test's own: the host always the table's, the answer's
// size capped, images only when the bytes are one.

#include "data_folder_fixture.h"
#include "feed_server.h"
#include "platform/linux/curl_https_get.h"
#include "platform/linux/curl_url_parts.h"
#include "web/web_services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <vector>

namespace dz {
namespace {

// Sixteen header bytes followed by 40 filler 'p' bytes, 56 in all; the tests expect these bytes to
// pass as a PNG image, and expect page.html not to.
const std::string kWebPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\rIHDR", 8) + std::string(40, 'p');

// The code of a rejection, empty for an answer.
std::string web_code_of(const Outcome& o) {
    // An ok outcome, or a failed one whose value is not an object with a "code", both give "", so
    // callers can compare codes without checking ok first.
    return !o.ok && o.value.is_object() && o.value.contains("code") ? o.value["code"].get<std::string>() : "";
}

// Uses one loopback HTTPS server for the whole suite, and points a fresh WebServices table at it
// before each test, with get wrapped so every URL handed to the transfer layer is recorded.
class WebServicesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Both are raw pointers created once per suite; TearDownTestSuite deletes the server
        // before the folder it serves from.
        folder_ = new test::TempFolder();
        server_ = new test::FeedServer(folder_->path());
        // The favicon answer sits at the nested path s2/favicons, which is the path web_favicon
        // requests, so its directory is made before the put.
        std::filesystem::create_directories(folder_->path() / "www" / "s2");
        server_->put("reply.json", R"({"current":{"temperature_2m":21.5},"name":"São Paulo"})");
        // One byte past kWebMaxBody, which the cap test expects to be rejected as too_large.
        server_->put("big.json", std::string(kWebMaxBody + 1, 'x'));
        server_->put("s2/favicons", kWebPng);
        server_->put("picture.png", kWebPng);
        server_->put("page.html", "<!doctype html><p>not a picture</p>");
    }
    static void TearDownTestSuite() {
        delete server_;
        delete folder_;
    }
    void SetUp() override {
        // "https://127.0.0.1:PORT/" less its scheme and slash: the test's host.
        std::string base = server_->url("/");
        host_ = base.substr(8, base.size() - 9);
        // The text after the colon, "4443" in that example, is what the picture URLs are built
        // with.
        port_ = host_.substr(host_.find(':') + 1);
        services_.hosts = {{"forecast", host_}};
        services_.favicon_host = host_;
        services_.picture_domain = "localhost";
        services_.picture_port = port_;
        services_.ca_file = server_->ca().string();
        services_.parse_url = curl_url_parts;
        // Recording every URL lets tests prove a refusal happened before any fetch: asked() stays
        // empty. asked() copies the list under the same mutex.
        services_.get = [this](const GetRequest& r) {
            {
                std::lock_guard lk(mu_);
                asked_.push_back(r.url);
            }
            return curl_https_get(r);
        };
    }
    std::vector<std::string> asked() {
        std::lock_guard lk(mu_);
        return asked_;
    }

    static test::TempFolder* folder_;
    static test::FeedServer* server_;
    std::string host_;
    std::string port_;
    WebServices services_;
    std::mutex mu_;
    std::vector<std::string> asked_;
};
test::TempFolder* WebServicesTest::folder_ = nullptr;
test::FeedServer* WebServicesTest::server_ = nullptr;

TEST_F(WebServicesTest, AnswersTheStatusAndTextOfTheTablesHost) {
    Outcome o = web_get(services_, "forecast", "/reply.json?latitude=-23.5&name=S%C3%A3o");
    ASSERT_TRUE(o.ok) << o.value.dump();
    EXPECT_EQ(o.value["status"], 200);
    EXPECT_EQ(o.value["body"], R"({"current":{"temperature_2m":21.5},"name":"São Paulo"})");
    // The path and query reach the server exactly as given; percent escapes are neither decoded
    // nor re-encoded.
    EXPECT_EQ(asked(), std::vector<std::string>{"https://" + host_ + "/reply.json?latitude=-23.5&name=S%C3%A3o"});

    // An error status is an answer too: the page decides what it means.
    Outcome down = web_get(services_, "forecast", "/status/503");
    ASSERT_TRUE(down.ok) << down.value.dump();
    EXPECT_EQ(down.value["status"], 503);
}

TEST_F(WebServicesTest, RefusesPathsThatCouldReachAnotherHostAndUnknownServices) {
    struct Case {
        std::string service;
        std::string path;
    };
    // Each path tries to move the request off the table's host, or is empty or not plain ASCII;
    // the last three name services that are not in the table.
    const Case cases[] = {
        {"forecast", "@evil.test/x"},
        {"forecast", "//evil.test/x"},
        {"forecast", "https://evil.test/x"},
        {"forecast", "/x\r\nHost: evil.test"},
        {"forecast", "/x y"},
        {"forecast", "/\\evil.test/x"},
        {"forecast", ".evil.test/x"},
        {"forecast", ":443@evil.test/x"},
        {"forecast", ""},
        {"forecast", "/caf\xc3\xa9"},
        {"weather", "/reply.json"},
        {"", "/reply.json"},
        {"https://evil.test", "/reply.json"},
    };
    for (const auto& c : cases) {
        Outcome o = web_get(services_, c.service, c.path);
        EXPECT_FALSE(o.ok) << c.service << " " << c.path;
        EXPECT_EQ(web_code_of(o), "refused") << c.service << " " << c.path;
    }
    // The right side of << runs only when the check fails, so front() is called only when the list
    // is not empty.
    EXPECT_TRUE(asked().empty()) << asked().front();
}

TEST_F(WebServicesTest, AnAnswerPastTheCapIsRefusedAndAnUnreachableHostSaysSo) {
    Outcome big = web_get(services_, "forecast", "/big.json");
    EXPECT_FALSE(big.ok);
    EXPECT_EQ(web_code_of(big), "too_large") << big.value.dump();

    // A port nothing listens on: the table's own host, unreachable.
    WebServices closed = services_;
    // The copy keeps the recording get, so only the host differs from services_.
    closed.hosts = {{"forecast", "127.0.0.1:9"}};
    Outcome o = web_get(closed, "forecast", "/reply.json");
    EXPECT_EQ(web_code_of(o), "unreachable") << o.value.dump();
}

TEST_F(WebServicesTest, ImagesComeBackAsDataAddressesOnlyWhenTheBytesAreAnImage) {
    Outcome icon = web_favicon(services_, "music.youtube.com", 64);
    ASSERT_TRUE(icon.ok) << icon.value.dump();
    EXPECT_EQ(icon.value.get<std::string>().rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);
    ASSERT_FALSE(asked().empty());
    EXPECT_EQ(asked().back(), "https://" + host_ + "/s2/favicons?domain=music.youtube.com&sz=64");

    Outcome picture = web_picture(services_, "https://localhost:" + port_ + "/picture.png");
    ASSERT_TRUE(picture.ok) << picture.value.dump();
    EXPECT_EQ(picture.value.get<std::string>().rfind("data:image/png;base64,", 0), 0u);

    // Bytes that are no image, an error status, more than the image cap.
    server_->put("large.png", kWebPng + std::string(kWebImageMaxBytes, 'p'));
    // Each address passes the host checks, so the failure must come from the fetch or the bytes,
    // which is why "refused" is ruled out here.
    for (const char* path : {"/page.html", "/status/404", "/large.png"}) {
        Outcome o = web_picture(services_, "https://localhost:" + port_ + path);
        EXPECT_FALSE(o.ok) << path;
        EXPECT_NE(web_code_of(o), "") << path;
        EXPECT_NE(web_code_of(o), "refused") << path;
    }
    EXPECT_EQ(web_code_of(web_picture(services_, "https://localhost:" + port_ + "/page.html")), "not_image");
}

TEST_F(WebServicesTest, PicturesAndIconsComeOnlyFromTheirOwnHosts) {
    const std::string pictures[] = {
        "http://localhost:" + port_ + "/picture.png",
        "https://127.0.0.1:" + port_ + "/picture.png",
        "https://evillocalhost:" + port_ + "/picture.png",
        "https://localhost.evil.test:" + port_ + "/picture.png",
        "https://user@localhost:" + port_ + "/picture.png",
        "https://localhost:1/picture.png",
        "https://localhost/picture.png",
        "//localhost:" + port_ + "/picture.png",
        "https://localhost:" + port_ + "/picture.png\r\nX: y",
        "not an address",
        "https://localhost:" + port_ + "/" + std::string(2100, 'x'),
    };
    for (const auto& p : pictures) EXPECT_EQ(web_code_of(web_picture(services_, p)), "refused") << p;
    // Sites carrying query, path or user syntax, an empty site, a leading hyphen, and a valid site
    // with sizes 4096 and 0 are all expected to be refused.
    const std::pair<std::string, uint32_t> sites[] = {
        {"evil.test&sz=64#", 64}, {"a b", 64}, {"", 64}, {"x/../y", 64}, {"@evil.test", 64},
        {"-x.test", 64}, {"music.youtube.com", 4096}, {"music.youtube.com", 0},
    };
    for (const auto& [site, size] : sites) EXPECT_EQ(web_code_of(web_favicon(services_, site, size)), "refused") << site;
    EXPECT_TRUE(asked().empty()) << asked().front();
}

TEST(WebServicesTable, TheProgramsHostsAreFixedHttpsHosts) {
    // A null transfer function: the table itself is checked, and any fetch must fail.
    WebServices s = default_web_services(nullptr, curl_url_parts);
    for (const auto& [name, host] : s.hosts) {
        // Every entry must parse back as exactly its own host on the default port 443, so no table
        // entry may carry a port, a path or a user part.
        auto parts = curl_url_parts("https://" + host + "/");
        ASSERT_TRUE(parts) << name;
        EXPECT_EQ(parts->host, host) << name;
        EXPECT_EQ(parts->port, "443") << name;
    }
    for (const char* name : {"geocoding", "forecast", "ip_primary", "ip_secondary", "rates", "dictionary_pt",
                             "dictionary_es", "dictionary_en"})
        EXPECT_TRUE(s.hosts.contains(name)) << name;
    // Without a transfer layer nothing is fetched, and nothing throws.
    EXPECT_EQ(web_code_of(web_get(s, "forecast", "/v1/forecast")), "unreachable");
}

}  // namespace
}  // namespace dz
