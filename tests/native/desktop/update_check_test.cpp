// The direct channel's update check against a loopback HTTPS server of the
// test's own, with a CA the server makes at start.

#include "data_folder_fixture.h"
#include "feed_server.h"
#include "platform/linux/curl_https_get.h"
#include "updates/update_check.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

// Every test in the suite shares one temp folder and one feed server. They are created once in
// SetUpTestSuite and held in static pointers until TearDownTestSuite.
class UpdateCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new test::TempFolder();
        server_ = new test::FeedServer(folder_->path());
    }
    static void TearDownTestSuite() {
        // The server is deleted before the folder it was built on.
        delete server_;
        delete folder_;
    }
    // Points a source at one path on the test server and trusts the server's own CA file, so curl
    // accepts the loopback certificate. The limit keeps its default.
    UpdateSource source(const std::string& path) const {
        UpdateSource s;
        s.feed_url = server_->url(path);
        s.ca_file = server_->ca().string();
        return s;
    }
    // Builds a feed with version, notes, pub_date and a platforms object whose members are pasted
    // in as raw JSON text. For example, feed("1.4.0", kLinux) offers 1.4.0 with the linux-x86_64
    // package only.
    static std::string feed(const std::string& version, const std::string& platforms) {
        return R"({"version":")" + version + R"(","notes":"Notas da versão","pub_date":"2026-12-01T10:00:00Z","platforms":{)" +
               platforms + "}}";
    }
    // linux-x86_64 is the platform key the check looks for, as the "offers no package for
    // linux-x86_64" case below shows.
    static inline const std::string kLinux =
        R"("linux-x86_64":{"url":"https://127.0.0.1/p.tar.gz","signature":"c2ln"})";

    static test::TempFolder* folder_;
    static test::FeedServer* server_;
};
test::TempFolder* UpdateCheck::folder_ = nullptr;
test::FeedServer* UpdateCheck::server_ = nullptr;

TEST_F(UpdateCheck, AnswersTheOfferOrNothing) {
    struct Case {
        std::string name;
        std::string body;
        bool available;
        std::string json;
    };
    // The current version is always 1.3.5. When nothing is offered, the answer carries the current
    // version and empty notes instead of the feed's. The v1.3.6 case shows a "v" prefix is
    // accepted and kept as written, and that missing notes become "".
    const Case cases[] = {
        {"newer.json", feed("1.4.0", kLinux), true,
         R"({"channel":"exe","available":true,"currentVersion":"1.3.5","version":"1.4.0","notes":"Notas da versão","storeUrl":null})"},
        {"newer-no-notes.json", R"({"version":"v1.3.6","platforms":{)" + kLinux + "}}", true,
         R"({"channel":"exe","available":true,"currentVersion":"1.3.5","version":"v1.3.6","notes":"","storeUrl":null})"},
        {"same.json", feed("1.3.5", kLinux), false,
         R"({"channel":"exe","available":false,"currentVersion":"1.3.5","version":"1.3.5","notes":"","storeUrl":null})"},
        {"older.json", feed("1.2.9", kLinux), false,
         R"({"channel":"exe","available":false,"currentVersion":"1.3.5","version":"1.3.5","notes":"","storeUrl":null})"},
        // An older feed without this platform offers nothing and is no error.
        {"older-other-platform.json", feed("1.2.9", R"("windows-x86_64":{"url":"https://x/y","signature":"c2ln"})"), false,
         R"({"channel":"exe","available":false,"currentVersion":"1.3.5","version":"1.3.5","notes":"","storeUrl":null})"},
    };
    for (const auto& c : cases) {
        // Each case is served under its own name, so no case reads another's body.
        server_->put(c.name, c.body);
        auto r = check_for_update(source("/" + c.name), "1.3.5", curl_https_get);
        // ASSERT stops the loop at the first case whose fetch fails, and prints the error text.
        ASSERT_TRUE(r) << c.name << ": " << r.message();
        EXPECT_EQ(r->available, c.available) << c.name;
        EXPECT_EQ(update_info_to_json(*r), c.json) << c.name;
    }
}

TEST_F(UpdateCheck, TheOfferCarriesThisPlatformsPackage) {
    server_->put("package.json", feed("1.4.0", kLinux));
    auto r = fetch_offered_release(source("/package.json"), "1.3.5", curl_https_get);
    ASSERT_TRUE(r) << r.message();
    ASSERT_TRUE(*r);
    ASSERT_TRUE((*r)->package);
    EXPECT_EQ((*r)->package->url, "https://127.0.0.1/p.tar.gz");
    EXPECT_EQ((*r)->package->signature, "c2ln");
    EXPECT_EQ((*r)->pub_date, "2026-12-01T10:00:00Z");
}

TEST_F(UpdateCheck, FailuresEndInOneErrorText) {
    server_->put("malformed.json", "{\"version\": \"1.4.0\", ");
    server_->put("no-platform.json", feed("1.4.0", R"("windows-x86_64":{"url":"https://x/y","signature":"c2ln"})"));
    server_->put("bad-version.json", feed("1.4.0 beta", kLinux));
    // This body is one byte over kUpdateFeedMaxBytes. The expected text below gives that limit as
    // 10485760.
    server_->put("huge.json", std::string(kUpdateFeedMaxBytes + 1, ' '));
    struct Case {
        std::string path;
        std::string error_start;
    };
    const Case cases[] = {
        {"/malformed.json", "The update feed is not JSON"},
        {"/no-platform.json", "The update feed offers no package for linux-x86_64"},
        {"/bad-version.json", "The update feed's version does not parse"},
        {"/status/500", "Update feed request failed with status: 500 Internal Server Error"},
        {"/missing.json", "Update feed request failed with status: 404 Not Found"},
        {"/huge.json", "The update feed is larger than 10485760 bytes"},
    };
    for (const auto& c : cases) {
        auto r = check_for_update(source(c.path), "1.3.5", curl_https_get);
        ASSERT_FALSE(r) << c.path;
        // rfind with position 0 succeeds only when the message starts with error_start, so text
        // after the prefix is allowed.
        EXPECT_EQ(r.message().rfind(c.error_start, 0), 0u) << c.path << " -> " << r.message();
        // Every failure must read as a single line.
        EXPECT_EQ(r.message().find('\n'), std::string::npos) << r.message();
    }
}

TEST_F(UpdateCheck, AStalledServerEndsAtTheLimit) {
    UpdateSource s = source("/stall");
    // The stall path never answers, so only the limit ends the check. The text names the limit in
    // its own unit: 1500 ms stays in ms, while kUpdateCheckLimit reads as 60 s.
    s.limit = std::chrono::milliseconds(1500);
    auto r = check_for_update(s, "1.3.5", curl_https_get);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), "The update check did not finish within 1500 ms");
    EXPECT_EQ(update_check_timeout_text(kUpdateCheckLimit), "The update check did not finish within 60 s");
}

TEST_F(UpdateCheck, RefusesAddressesItMustNotFollow) {
    struct Case {
        std::string url;
        std::string error_start;
    };
    const Case cases[] = {
        {"http://127.0.0.1:1/feed.json", "The update address is not an https URL"},
        {"https://u:p@127.0.0.1:1/feed.json", "The update address must not carry a user name or password"},
        {"file:///etc/passwd", "The update address is not an https URL"},
    };
    int calls = 0;
    // This fake replaces curl and only counts calls, so calls staying 0 proves each address is
    // refused before any request.
    HttpsGet counting = [&](const GetRequest&) {
        ++calls;
        return HttpsOutcome{};
    };
    for (const auto& c : cases) {
        UpdateSource s;
        s.feed_url = c.url;
        auto r = check_for_update(s, "1.3.5", counting);
        ASSERT_FALSE(r) << c.url;
        EXPECT_EQ(r.message().rfind(c.error_start, 0), 0u) << c.url << " -> " << r.message();
    }
    EXPECT_EQ(calls, 0) << "no request is made for a refused address";
}

TEST_F(UpdateCheck, AServerTheStoreDoesNotVouchForIsRefused) {
    server_->put("trust.json", feed("1.4.0", kLinux));
    UpdateSource s = source("/trust.json");
    s.ca_file.clear();  // the system's CA store knows nothing of the test's CA
    auto r = check_for_update(s, "1.3.5", curl_https_get);
    ASSERT_FALSE(r);
    // Only the prefix is checked, because the text after it comes from the TLS failure.
    EXPECT_EQ(r.message().rfind("The update feed could not be fetched: ", 0), 0u) << r.message();
}

TEST(UpdateSourceEnv, TheEnvironmentOnlyReplacesWhatItNames) {
    test::ScopedEnv env;
    // Unsetting both variables shows the defaults: the URL given as argument, an empty CA file,
    // and kUpdateCheckLimit.
    env.set("DEVODUZOR_UPDATE_FEED_URL", std::nullopt);
    env.set("DEVODUZOR_UPDATE_CA_FILE", std::nullopt);
    UpdateSource shipped = update_source_from_environment("https://dl.example/latest.json");
    EXPECT_EQ(shipped.feed_url, "https://dl.example/latest.json");
    EXPECT_EQ(shipped.ca_file, "");
    EXPECT_EQ(shipped.limit, kUpdateCheckLimit);
    // Once set, each variable replaces only its own field, and the limit still keeps its default.
    env.set("DEVODUZOR_UPDATE_FEED_URL", "https://127.0.0.1:9/feed.json");
    env.set("DEVODUZOR_UPDATE_CA_FILE", "/tmp/ca.pem");
    UpdateSource test_source = update_source_from_environment("https://dl.example/latest.json");
    EXPECT_EQ(test_source.feed_url, "https://127.0.0.1:9/feed.json");
    EXPECT_EQ(test_source.ca_file, "/tmp/ca.pem");
    EXPECT_EQ(test_source.limit, kUpdateCheckLimit);
}

}  // namespace
}  // namespace dz
