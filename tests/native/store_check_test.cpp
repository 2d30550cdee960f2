// The Store channel's manifest check over a fake HTTPS client.

#include "updates/store_check.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

// A fake HttpsGet that returns a fixed reply. Like a client enforcing the request's body cap, it
// marks TooLarge only when the body exceeds req.max_body.
HttpsGet answering(long status, std::string body, std::string reason = "OK") {
    return [=](const GetRequest& req) {
        HttpsOutcome out;
        out.reply = {status, reason, body};
        if (body.size() > req.max_body) {
            out.failure = HttpsFailure::TooLarge;
            out.error = "too large";
        }
        return out;
    };
}

// Only the feed URL is set; every other field keeps its default.
UpdateSource store_source() {
    UpdateSource s;
    s.feed_url = "https://dl.example/releases/store/stable/latest.json";
    return s;
}

TEST(StoreCheck, ComparesTheManifestVersionAndKeepsItsText) {
    struct Case {
        std::string body;
        std::string json;
    };
    const std::string link = kStoreProductLink;
    const Case cases[] = {
        {R"({"version":"v1.4.0","notes":"Novo"})",
         R"({"channel":"store","available":true,"currentVersion":"1.3.5","version":"v1.4.0","notes":"Novo","storeUrl":")" + link + "\"}"},
        {R"({"version":"1.3.5.0"})",
         R"({"channel":"store","available":false,"currentVersion":"1.3.5","version":"1.3.5.0","notes":"","storeUrl":")" + link + "\"}"},
        {R"({"version":"1.3.5-hotfix","notes":7})",
         R"({"channel":"store","available":false,"currentVersion":"1.3.5","version":"1.3.5-hotfix","notes":"","storeUrl":")" + link + "\"}"},
        {R"({"version":"1.3.5.1"})",
         R"({"channel":"store","available":true,"currentVersion":"1.3.5","version":"1.3.5.1","notes":"","storeUrl":")" + link + "\"}"},
        {R"({"version":"V1.4.0"})",
         R"({"channel":"store","available":false,"currentVersion":"1.3.5","version":"V1.4.0","notes":"","storeUrl":")" + link + "\"}"},
        {R"({"version":""})",
         R"({"channel":"store","available":false,"currentVersion":"1.3.5","version":"","notes":"","storeUrl":")" + link + "\"}"},
    };
    for (const auto& c : cases) {
        auto r = check_store_update(store_source(), "1.3.5", answering(200, c.body));
        ASSERT_TRUE(r) << c.body << ": " << r.message();
        EXPECT_EQ(update_info_to_json(*r), c.json) << c.body;
    }
}

TEST(StoreCheck, KeepsOnlyLinksUnderTheStorePrefixes) {
    struct Case {
        std::string store_url;
        bool kept;
    };
    // The https apps.microsoft.com/detail/ prefix matches in any case and allows a query. The
    // store scheme needs the full "productid=" prefix, even with an empty id. A leading space,
    // plain http or another host falls back to the default link.
    const Case cases[] = {
        {"HTTPS://APPS.MICROSOFT.COM/DETAIL/9NWKT2LQ8HZD", true},
        {"https://apps.microsoft.com/detail/9NWKT2LQ8HZD?hl=pt-br", true},
        {"ms-windows-store://pdp/?productid=", true},
        {" ms-windows-store://pdp/?productid=X", false},
        {"ms-windows-store://pdp/?productid", false},
        {"http://apps.microsoft.com/detail/9NWKT2LQ8HZD", false},
        {"https://evil.example/detail/9NWKT2LQ8HZD", false},
    };
    for (const auto& c : cases) {
        Json m = Json::object();
        m["version"] = "1.4.0";
        m["store_url"] = c.store_url;
        auto r = check_store_update(store_source(), "1.3.5", answering(200, dump_compact(m)));
        ASSERT_TRUE(r) << r.message();
        EXPECT_EQ(*r->storeUrl, c.kept ? c.store_url : std::string(kStoreProductLink)) << c.store_url;
    }
    Json not_text = Json::object();
    not_text["version"] = "1.4.0";
    not_text["store_url"] = 5;
    // A store_url that is not a string also falls back to the default.
    EXPECT_EQ(store_link(not_text), kStoreProductLink);
}

TEST(StoreCheck, FailuresEndInOneErrorText) {
    struct Case {
        HttpsGet get;
        std::string error_start;
    };
    // A version that is not a string, a missing one, or a root that is not an object all count as
    // "no version". A body one byte past kStoreManifestMaxBytes trips the fake's cap only if the
    // check passes that limit as max_body.
    const Case cases[] = {
        {answering(200, R"({"version":140})"), "The Store update manifest has no version"},
        {answering(200, R"({"notes":"x"})"), "The Store update manifest has no version"},
        {answering(200, R"(["1.4.0"])"), "The Store update manifest has no version"},
        {answering(200, "not json"), "The Store update manifest is not JSON"},
        {answering(200, std::string(kStoreManifestMaxBytes + 1, ' ')), "The Store update manifest is larger than"},
        {answering(503, "", "Service Unavailable"), "Store update manifest request failed with status: 503 Service Unavailable"},
        {[](const GetRequest& req) {
             HttpsOutcome out;
             out.failure = HttpsFailure::TimedOut;
             return out;
         },
         "The update check did not finish within 60 s"},
    };
    for (const auto& c : cases) {
        auto r = check_store_update(store_source(), "1.3.5", c.get);
        ASSERT_FALSE(r) << c.error_start;
        // rfind at position 0 checks only the message's prefix.
        EXPECT_EQ(r.message().rfind(c.error_start, 0), 0u) << r.message();
    }
}

}  // namespace
}  // namespace dz
