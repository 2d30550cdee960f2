// Version texts, the UpdateInfo JSON form and reading the update feed.

#include "updates/update_feed.h"
#include "updates/update_info.h"
#include "updates/version.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

// Shown rules: any number of leading lowercase "v" is dropped, but "V" is not. Surrounding white
// space, no-break space included, is trimmed. A "-" or "+" tail after the numbers is ignored, and
// leading zeros read as plain numbers. Each part must fit in uint64_t: 18446744073709551615
// passes, one more fails. Empty parts, signs, inner spaces, trailing words and non-digits give
// nullopt.
TEST(UpdateVersion, ParsesTheTextsTheFeedsWrite) {
    using V = std::vector<uint64_t>;
    struct Case {
        const char* text;
        std::optional<V> parts;
    };
    const Case cases[] = {
        {"1.3.5", V{1, 3, 5}},
        {"v1.4.0", V{1, 4, 0}},
        {"vv1.4.0", V{1, 4, 0}},
        {"V1.4.0", std::nullopt},
        {"  1.4.0\t", V{1, 4, 0}},
        {"\xC2\xA0" "1.4.0", V{1, 4, 0}},  // no-break space is white space
        {"1.4.0-beta.2", V{1, 4, 0}},
        {"1.4.0+42", V{1, 4, 0}},
        {"1.3.5-hotfix", V{1, 3, 5}},
        {"1.03.5", V{1, 3, 5}},
        {"2", V{2}},
        {"18446744073709551615", V{18446744073709551615ull}},
        {"18446744073709551616", std::nullopt},
        {"1.99999999999999999999.0", std::nullopt},
        {"", std::nullopt},
        {"v", std::nullopt},
        {"-1.4.0", std::nullopt},
        {"+1.4.0", std::nullopt},
        {"1.4.0 beta", std::nullopt},
        {"1.4 .0", std::nullopt},
        {"1..4", std::nullopt},
        {"1.4.", std::nullopt},
        {".1.4", std::nullopt},
        {"1.x.0", std::nullopt},
        {"garbage", std::nullopt},
    };
    // The text is quoted in the failure message so leading or trailing white space stays visible.
    for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.parts) << "\"" << c.text << "\"";
}

TEST(UpdateVersion, ComparesWithZeroExtension) {
    struct Case {
        const char* offered;
        const char* current;
        bool greater;
    };
    const Case cases[] = {
        {"1.4.0", "1.3.5", true},   {"v1.4.0", "1.3.5", true},       {"1.3.5.1", "1.3.5", true},
        {"2", "1.3.5", true},       {"1.4", "1.3.5", true},          {"1.3.5", "1.3.5", false},
        {"1.3.5.0", "1.3.5", false}, {"1.03.5", "1.3.5", false},      {"1.3.5-hotfix", "1.3.5", false},
        {"1.3.4", "1.3.5", false},  {"1.2.99", "1.3.5", false},      {"0.9", "1.3.5", false},
        {"1.10.0", "1.9.0", true},  {"", "1.3.5", false},            {"V1.4.0", "1.3.5", false},
        {"1.4.0 beta", "1.3.5", false}, {"1.4.0", "garbage", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(version_greater(c.offered, c.current), c.greater) << c.offered << " vs " << c.current;
}

// storeUrl nullopt is written as null. The version text is written as given ("v1.4.0" stays).
// Quotes and the newline in notes are escaped as \" and \n.
TEST(UpdateInfoJson, WritesTheSixKeysInOrder) {
    UpdateInfo none{"exe", false, "1.3.5", "1.3.5", "", std::nullopt};
    EXPECT_EQ(update_info_to_json(none),
              R"({"channel":"exe","available":false,"currentVersion":"1.3.5","version":"1.3.5","notes":"","storeUrl":null})");
    UpdateInfo store{"store", true, "1.3.5", "v1.4.0", "Novidades: \"aba\" nova\n",
                     std::string("ms-windows-store://pdp/?productid=9NWKT2LQ8HZD")};
    EXPECT_EQ(update_info_to_json(store),
              R"({"channel":"store","available":true,"currentVersion":"1.3.5","version":"v1.4.0",)"
              R"("notes":"Novidades: \"aba\" nova\n","storeUrl":"ms-windows-store://pdp/?productid=9NWKT2LQ8HZD"})");
}

// Of the two platform entries, the expectations pick the linux-x86_64 one, so kUpdatePlatform is
// expected to name it. Non-ASCII notes and pub_date pass through unchanged.
TEST(UpdateFeed, ReadsTheReleaseAndThisPlatformsPackage) {
    auto r = read_update_feed(R"({"version":"1.4.0","notes":"Correções","pub_date":"2026-12-01T10:00:00Z",
        "platforms":{"windows-x86_64":{"url":"https://dl.example/w.zip","signature":"d2luZG93cw=="},
                     "linux-x86_64":{"url":"https://dl.example/l.tar.gz","signature":"bGludXg="}}})",
                              kUpdatePlatform);
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(r->version, "1.4.0");
    EXPECT_EQ(r->notes, "Correções");
    EXPECT_EQ(r->pub_date, "2026-12-01T10:00:00Z");
    ASSERT_TRUE(r->package);
    EXPECT_EQ(r->package->url, "https://dl.example/l.tar.gz");
    EXPECT_EQ(r->package->signature, "bGludXg=");

    // notes null and a missing pub_date both become "". An empty platforms object still reads
    // successfully, with no package.
    auto bare = read_update_feed(R"({"version":"1.4.0","notes":null,"platforms":{}})", kUpdatePlatform);
    ASSERT_TRUE(bare) << bare.message();
    EXPECT_EQ(bare->notes, "");
    EXPECT_EQ(bare->pub_date, "");
    EXPECT_FALSE(bare->package);
}

// Cases go in the order the feed is checked: JSON syntax, top-level object, version presence and
// parse, the types of notes and pub_date, platforms, this platform's entry, then its url. A
// numeric version counts as no version.
TEST(UpdateFeed, RefusesBadFeedsWithOneLine) {
    struct Case {
        const char* body;
        const char* error;
    };
    const std::string good_pkg = R"("linux-x86_64":{"url":"https://dl.example/l","signature":"c2ln"})";
    const Case cases[] = {
        {"", "The update feed is not JSON"},
        {"{\"version\":", "The update feed is not JSON"},
        {"[1,2]", "The update feed is not a JSON object"},
        {R"({"platforms":{}})", "The update feed has no version"},
        {R"({"version":140,"platforms":{}})", "The update feed has no version"},
        {R"({"version":"1.4.0 beta","platforms":{}})", "The update feed's version does not parse: 1.4.0 beta"},
        {R"({"version":"1.4.0","notes":5,"platforms":{}})", "The update feed's member \"notes\" is not a string"},
        {R"({"version":"1.4.0","pub_date":[],"platforms":{}})", "The update feed's member \"pub_date\" is not a string"},
        {R"({"version":"1.4.0"})", "The update feed has no \"platforms\" object"},
        {R"({"version":"1.4.0","platforms":[]})", "The update feed has no \"platforms\" object"},
        {R"({"version":"1.4.0","platforms":{"linux-x86_64":"x"}})", "The update feed's linux-x86_64 entry is not an object"},
        {R"({"version":"1.4.0","platforms":{"linux-x86_64":{"signature":"c2ln"}}})", "The update feed's linux-x86_64 entry has no \"url\""},
        {R"({"version":"1.4.0","platforms":{"linux-x86_64":{"url":"https://dl.example/l"}}})", "The update feed's linux-x86_64 entry has no \"signature\""},
        {R"({"version":"1.4.0","platforms":{"linux-x86_64":{"url":"http://dl.example/l","signature":"c2ln"}}})", "The update address is not an https URL"},
        {R"({"version":"1.4.0","platforms":{"linux-x86_64":{"url":"https://user:pw@dl.example/l","signature":"c2ln"}}})", "The update address must not carry a user name or password"},
        {R"({"version":"1.4.0","platforms":{"linux-x86_64":{"url":"file:///etc/passwd","signature":"c2ln"}}})", "The update address is not an https URL"},
    };
    for (const auto& c : cases) {
        auto r = read_update_feed(c.body, kUpdatePlatform);
        ASSERT_FALSE(r) << c.body;
        // rfind(c.error, 0) == 0 is a prefix test: the message must begin with the expected text
        // but may add detail after it.
        EXPECT_EQ(r.message().rfind(c.error, 0), 0u) << c.body << " -> " << r.message();
        // Every refusal must stay on one line.
        EXPECT_EQ(r.message().find('\n'), std::string::npos) << r.message();
    }
}

// The scheme matches case-insensitively and a port is allowed. A host is required. An '@' only
// counts as credentials before the path, so one in the query passes. Spaces and CR/LF anywhere
// make the address fail.
TEST(UpdateFeed, AcceptsOnlyHttpsAddressesWithoutCredentials) {
    struct Case {
        const char* url;
        bool ok;
    };
    const Case cases[] = {
        {"https://dl.example/releases/latest.json", true},
        {"HTTPS://dl.example/x", true},
        {"https://127.0.0.1:8443/feed.json", true},
        {"https://dl.example/a?b=c@d", true},  // '@' in the query is no credential
        {"http://dl.example/x", false},
        {"ftp://dl.example/x", false},
        {"https://", false},
        {"https:///path", false},
        {"https://user@dl.example/x", false},
        {"https://dl.example/a b", false},
        {"https://dl.example/\r\nHost: x", false},
        {"dl.example/x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(check_update_url(c.url).is_ok(), c.ok) << c.url;
}

}  // namespace
}  // namespace dz
