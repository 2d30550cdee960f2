// Reading what the user typed into terms, the request line, the worker's
// rows and the merge of name and content hits.

#include "spotlight/file_search.h"
#include "util/file_url.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

using Terms = std::vector<std::string>;

// Builds the long inputs for the length cases by joining `piece` n times, so n of zero gives an
// empty string.
std::string repeat(const std::string& piece, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// Each case passes one raw query to query_terms and expects the exact term list. White space,
// including no-break and ideographic spaces, splits terms, and so does each listed pattern
// character. Empty pieces are dropped, only the first four terms are kept, and each term is cut to
// 128 characters rather than bytes: 200 copies of "é" become 128 of them, which is 256 bytes.
TEST(QueryTerms, SplitAtWhiteSpaceAndPatternCharactersKeepFour) {
    struct Case {
        const char* name;
        std::string query;
        Terms terms;
    };
    const Case cases[] = {
        {"one letter", "a", {"a"}},
        {"six words", "one two three four five six", {"one", "two", "three", "four"}},
        {"low line, hyphen and dot kept", "read_me-v2.txt f399_499", {"read_me-v2.txt", "f399_499"}},
        {"empty pieces skipped", "%% one ** two", {"one", "two"}},
        {"every splitting character", "\"%&'()*;?[]\\^|~", {}},
        {"a pattern character splits, never joins", "f399*499 a%b", {"f399", "499", "a", "b"}},
        {"unicode spaces", "a\u00A0b\u3000c", {"a", "b", "c"}},
        {"operators stay words", "a OR b", {"a", "OR", "b"}},
        {"accented text kept", "relatório Ação", {"relatório", "Ação"}},
        {"invalid UTF-8 read as U+FFFD", "ab\xFF", {"ab\xEF\xBF\xBD"}},
        {"newline and tab split", "x\ny\tz", {"x", "y", "z"}},
        {"long words cut to 128 characters", repeat("é", 200) + " b " + repeat("x", 300000),
         {repeat("é", 128), "b", repeat("x", 128)}},
        {"splitting characters do not count", repeat("*", 500) + repeat("y", 130), {repeat("y", 128)}},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE tags any failure with the case name, so a failing expectation points at its
        // row in the table.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(query_terms(c.query), c.terms);
    }
}

// The request is compact JSON with sorted keys. Every term goes into names, but contents gets only
// terms of at least two characters, and only when the flag is true. With {"a","bc","é"} and true,
// "a" and "é" are one character each, so contents is ["bc"]. A quote inside a term is escaped, not
// left to end the string.
TEST(SearchRequest, TermsTravelAsDataWithContentTermsOfTwoCharacters) {
    EXPECT_EQ(search_request_line({"a", "bc", "é"}, true, 12),
              R"({"contents":["bc"],"id":12,"kinds":[],"names":["a","bc","é"]})");
    EXPECT_EQ(search_request_line({"abc"}, false, 1), R"({"contents":[],"id":1,"kinds":[],"names":["abc"]})");
    EXPECT_EQ(search_request_line({"x\"y"}, true, 2), R"({"contents":["x\"y"],"id":2,"kinds":[],"names":["x\"y"]})");
}

// A row is fields split by 0x1F: URL, name, kind, size, a modified stamp and an optional sixth
// field. A row with only four fields is refused. Only a lower-case "file:" URL with no host that
// decodes to more than the root is accepted. An empty kind is taken from the sixth field, so
// "..PDF" gives "pdf". In a content row the sixth field is the snippet instead, and a size that is
// not digits reads as 0.
TEST(HitRows, ReadAsTheWorkerWritesThem) {
    // The field separator the worker puts between the parts of a row.
    const std::string s = "\x1F";
    struct Case {
        const char* name;
        std::string row;
        bool content;
        // An empty path means the row must be refused; the defaults for kind, snippet and size
        // cover cases that only check the path.
        std::optional<std::string> path;
        std::string kind = {}, snippet = {};
        uint64_t size = 0;
    };
    const Case cases[] = {
        {"plain", "file:///home/u/a.txt" + s + "a.txt" + s + "document" + s + "12" + s + "T" + s + ".txt", false,
         "/home/u/a.txt", "document", "", 12},
        {"percent escapes", "file:///home/u/A%20B/c%0Ad.txt" + s + "c" + s + s + "1" + s + "T", false,
         "/home/u/A B/c\nd.txt", "", "", 1},
        {"bad escape stays", "file:///x%zz" + s + "x" + s + s + s + "T", false, "/x%zz"},
        {"one slash", "file:/x" + s + "x" + s + s + s + "T", false, "/x"},
        {"host part skipped", "file://server/share/x.txt" + s + "x" + s + s + s + "T", false, std::nullopt},
        {"not a file URL", "http://x/y" + s + "x" + s + s + s + "T", false, std::nullopt},
        {"upper-case scheme", "FILE:///x" + s + "x" + s + s + s + "T", false, std::nullopt},
        {"four fields", "file:///x" + s + "x" + s + "k" + s + "1", false, std::nullopt},
        {"letters for a size", "file:///x" + s + "x" + s + "k" + s + "abc" + s + "T", false, "/x", "k", "", 0},
        {"kind from the item type", "file:///x.PDF" + s + "x.PDF" + s + s + "5" + s + "T" + s + "..PDF", false,
         "/x.PDF", "pdf", "", 5},
        {"content hit", "file:///x" + s + "x" + s + s + "5" + s + "T" + s + "summary", true, "/x", "", "summary", 5},
        {"not UTF-8 bytes", "file:///a%FFb" + s + "a" + s + s + s + "T", false, "/a\xEF\xBF\xBD" "b"},
        {"root alone", "file:///" + s + "x" + s + s + s + "T", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto hit = parse_hit_row(c.row, c.content);
        // Stopping when acceptance differs keeps the lines below from reading an empty optional.
        ASSERT_EQ(hit.has_value(), c.path.has_value());
        if (!hit) continue;
        EXPECT_EQ(hit->path, *c.path);
        EXPECT_EQ(hit->kind, c.kind);
        EXPECT_EQ(hit->snippet, c.snippet);
        EXPECT_EQ(hit->size, c.size);
        EXPECT_EQ(hit->content, c.content);
    }
}

// When a URL's escapes do not decode to UTF-8, the shown path carries U+FFFD in place of the bad
// bytes. The hit also keeps the raw URL in url, so path_of_file_url can still get the real bytes.
// A URL that decodes cleanly leaves url empty, and hits_to_json then leaves the url key out.
TEST(HitRows, APathThatIsNotUtf8KeepsItsBytesInItsUrl) {
    const std::string s = "\x1F";
    const std::string latin1 = "file:///home/u/caf%E9.txt";
    auto odd = parse_hit_row(latin1 + s + "caf\xEF\xBF\xBD.txt" + s + "document" + s + "3" + s + "T", false);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->path, "/home/u/caf\xEF\xBF\xBD.txt");
    EXPECT_EQ(odd->url, latin1);
    EXPECT_EQ(path_of_file_url(odd->url), "/home/u/caf\xE9.txt");
    auto plain = parse_hit_row("file:///home/u/caf%C3%A9.txt" + s + "café.txt" + s + s + "3" + s + "T", false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->url, "");
    EXPECT_EQ(dump_compact(hits_to_json({*odd})),
              std::string(R"([{"content":false,"kind":"document","modified":"T","name":"caf)") + "\xEF\xBF\xBD" +
                  R"(.txt","path":"/home/u/caf)" + "\xEF\xBF\xBD" +
                  R"(.txt","size":3,"snippet":"","url":"file:///home/u/caf%E9.txt"}])");
    EXPECT_EQ(dump_compact(hits_to_json({*plain})).find("url"), std::string::npos);
    // Two names that show alike are two files; the same bytes are one.
    auto other = parse_hit_row("file:///home/u/caf%E8.txt" + s + "x" + s + s + s + "T", true);
    auto same = parse_hit_row(latin1 + s + "x" + s + s + s + "T", true);
    ASSERT_TRUE(other && same);
    // Both content hits show the same path as the name hit, yet only the one whose URL matches the
    // name hit's is dropped, leaving two hits.
    EXPECT_EQ(append_content_hits({*odd}, {*other, *same}).size(), 2u);
}

// Hex escapes of either letter case decode to raw bytes, and malformed escapes stay as written. A
// host, a path that starts with two slashes, another scheme, an escaped NUL, or no slash after
// "file:" gives nothing.
TEST(FileUrls, ReadBackToTheirBytes) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"file:///a%20b/%e9%FF", std::string("/a b/\xE9\xFF")},
        {"file:/x", std::string("/x")},
        {"file:///x%zz%4", std::string("/x%zz%4")},
        {"file://host/x", std::nullopt},
        {"file:////x", std::nullopt},
        {"http:///x", std::nullopt},
        {"file:///a%00b", std::nullopt},
        {"file:x", std::nullopt},
    };
    for (const auto& [url, path] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(path_of_file_url(url), path);
    }
}

// Only the member named by the second argument is read. Its entries that are not strings are
// skipped, so one row counts here, and a member that is missing or not an array gives no hits.
TEST(HitRows, NonStringsAndMissingMembersGiveNothing) {
    Json reply = Json::parse(R"({"names":[1,null,"file:///a\u001fa\u001f\u001f\u001fT"],"contents":"x"})");
    EXPECT_EQ(parse_hit_rows(reply, "names", false).size(), 1u);
    EXPECT_TRUE(parse_hit_rows(reply, "contents", true).empty());
    EXPECT_TRUE(parse_hit_rows(reply, "other", true).empty());
}

TEST(MergeHits, ContentHitsAddOnlyNewPathsOfUsefulKinds) {
    // Sets only path, name and content, so every other field keeps FileHit's default.
    auto hit = [](std::string path, std::string name, bool content) {
        FileHit h;
        h.path = std::move(path);
        h.name = std::move(name);
        h.content = content;
        return h;
    };
    std::vector<FileHit> names = {hit("/home/u/Relatório.txt", "Relatório.txt", false), hit("/home/u/x.log", "x.log", false)};
    std::vector<FileHit> contents = {
        hit("/home/u/RELATÓRIO.TXT", "RELATÓRIO.TXT", true),  // same path but for letter case
        hit("/home/u/y.LOG", "y.LOG", true),                  // noisy extension
        hit("/home/u/notes.md", "notes.md", true),
        hit("/home/u/notes.md", "notes.md", true),            // content hits are not compared with each other
        hit("/home/u/.sqlite", ".sqlite", true),              // a leading dot is no extension
    };
    // Content hits go after the name hits. One is left out when its path matches a name hit's path
    // ignoring letter case, accented letters included, or when it has a noisy extension such as
    // .LOG. Content hits are not checked against each other, and a name that begins with a dot has
    // no extension to filter.
    auto merged = append_content_hits(names, contents);
    std::vector<std::string> paths;
    for (const auto& h : merged) paths.push_back(h.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/home/u/Relatório.txt", "/home/u/x.log", "/home/u/notes.md",
                                               "/home/u/notes.md", "/home/u/.sqlite"}));
    // Fields never set come out as empty strings and zero, the keys are sorted, and there is no
    // url key because url is empty.
    EXPECT_EQ(dump_compact(hits_to_json({names[0]})),
              R"([{"content":false,"kind":"","modified":"","name":"Relatório.txt","path":"/home/u/Relatório.txt","size":0,"snippet":""}])");
}

}  // namespace
}  // namespace dz
