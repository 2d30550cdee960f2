// The JSON reader every file and page call goes through: strictness, the
// depth bound, repeated members and unpaired surrogates.

#include "util/json.h"

#include <gtest/gtest.h>

#include <string>

namespace dz {
namespace {

std::string nested_arrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string nested_objects(size_t depth) {
    std::string s;
    for (size_t i = 0; i < depth; ++i) s += "{\"a\":";
    s += "1";
    s += std::string(depth, '}');
    return s;
}

TEST(JsonReader, StrictRefusesAnythingButOneValue) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        std::string text;
    } bad[] = {
        {"NUL after the value", "123\0"s},
        {"NUL then text after the value", "{\"a\":1}\0garbage"s},
        {"NUL before the value", "\0{}"s},
        {"NUL inside white space", "[1, \0 2]"s},
        {"text after the value", "{} {}"},
        {"repeated member", R"({"a":1,"a":2})"},
        {"byte-order mark", "\xEF\xBB\xBF{}"},
        {"invalid UTF-8", "\"\xFF\""},
        {"unpaired surrogate", R"(["\ud800"])"},
        {"empty", ""},
    };
    for (const auto& c : bad) {
        StrictParse p = parse_strict(c.text);
        EXPECT_FALSE(p.value) << c.name;
        EXPECT_FALSE(p.error.empty()) << c.name;
        EXPECT_EQ(p.error.find('\n'), std::string::npos) << c.name;
    }
    StrictParse ok = parse_strict(" {\"a\":[1,\"\\u0000\"]} \n");
    ASSERT_TRUE(ok.value) << ok.error;
    EXPECT_EQ((*ok.value)["a"][1].get<std::string>(), std::string(1, '\0'));
}

TEST(JsonReader, DepthIsBoundedWithOneLineAndNoRecursion) {
    const struct {
        const char* name;
        std::string text;
        bool accepted;
    } cases[] = {
        {"arrays at the bound", nested_arrays(kMaxJsonDepth), true},
        {"objects at the bound", nested_objects(kMaxJsonDepth), true},
        {"arrays one past the bound", nested_arrays(kMaxJsonDepth + 1), false},
        {"objects one past the bound", nested_objects(kMaxJsonDepth + 1), false},
        {"100,000 nested arrays", nested_arrays(100000), false},
        {"an unclosed 100,000-deep array", std::string(100000, '['), false},
        {"45,000 nested objects", nested_objects(45000), false},
    };
    for (const auto& c : cases) {
        for (bool last_wins : {false, true}) {
            ReadRules rules;
            rules.last_member_wins = last_wins;
            StrictParse p = parse_json(c.text, rules);
            EXPECT_EQ(p.value.has_value(), c.accepted) << c.name;
            if (c.accepted) continue;
            EXPECT_TRUE(p.too_deep) << c.name;
            EXPECT_EQ(p.error, too_deep_error()) << c.name;
        }
    }
    EXPECT_EQ(too_deep_error(), "arrays and objects nested more than 512 deep");
    EXPECT_FALSE(parse_strict("[[1,]]").too_deep) << "a syntax error is not a depth error";
}

TEST(JsonReader, LastMemberWinsOnlyWhenAsked) {
    ReadRules rules;
    rules.last_member_wins = true;
    StrictParse p = parse_json(R"({"todos":[1],"x":0,"todos":[2,3],"in":{"k":1,"k":2}})", rules);
    ASSERT_TRUE(p.value) << p.error;
    EXPECT_EQ(p.value->dump(), R"({"todos":[2,3],"x":0,"in":{"k":2}})");
    EXPECT_FALSE(parse_strict(R"({"in":{"k":1,"k":2}})").value);
}

// Objects of many members, their room grown while they are read: every
// member keeps its place and value, nested ones included, and a repeated
// name read after the growth still replaces the value at its first place.
TEST(JsonReader, ManyMembersKeepTheirOrderAndValuesAsTheObjectGrows) {
    for (size_t count : {1u, 7u, 8u, 9u, 17u, 100u}) {
        SCOPED_TRACE(count);
        std::string text = "{";
        std::string expected = "{";
        for (size_t i = 0; i < count; ++i) {
            const std::string name = "\"m" + std::to_string(count - i) + "\"";
            const std::string value = "{\"body\":\"" + std::string(i % 3 ? 10 : 200, 'a' + i % 26) + "\",\"n\":[" + std::to_string(i) + "]}";
            text += (i ? "," : "") + name + ":" + value;
            expected += (i ? "," : "") + name + ":" + (i == 0 ? "\"last\"" : value);
        }
        text += ",\"m" + std::to_string(count) + "\":\"last\"}";
        expected += "}";
        ReadRules rules;
        rules.last_member_wins = true;
        StrictParse p = parse_json(text, rules);
        ASSERT_TRUE(p.value) << p.error;
        EXPECT_EQ(p.value->dump(), expected);
    }
}

TEST(JsonReader, UnpairedSurrogatesBecomeReplacementCharacters) {
    const struct {
        const char* text;
        const char* read;  // the string read, as UTF-8
    } cases[] = {
        {R"("\ud83d")", "\xEF\xBF\xBD"},                          // half an emoji at the end
        {R"("a\ud83db")", "a\xEF\xBF\xBD" "b"},                   // in the middle
        {R"("\ude00x")", "\xEF\xBF\xBD" "x"},                     // a low half alone
        {R"("\ud83d\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},  // a high half before a whole pair
        {R"("\ude00\ud83d")", "\xEF\xBF\xBD\xEF\xBF\xBD"},        // halves in the wrong order
        {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},                // a whole pair is kept
        {R"("\\ud83d")", "\\ud83d"},                             // an escaped backslash, not an escape
        {R"("\"\ud800")", "\"\xEF\xBF\xBD"},                      // after an escaped quote
        {R"("\u00e9")", "\xC3\xA9"},
    };
    ReadRules rules;
    rules.replace_lone_surrogates = true;
    for (const auto& c : cases) {
        StrictParse p = parse_json(c.text, rules);
        ASSERT_TRUE(p.value) << c.text << ": " << p.error;
        EXPECT_EQ(p.value->get<std::string>(), c.read) << c.text;
    }
    // Keys too, and what is not JSON stays not JSON.
    StrictParse key = parse_json(R"({"\udc00":1})", rules);
    ASSERT_TRUE(key.value);
    EXPECT_TRUE(key.value->contains("\xEF\xBF\xBD"));
    EXPECT_FALSE(parse_json(R"(\ud800)", rules).value);
    EXPECT_FALSE(parse_json(R"(["\ud800)", rules).value);
    EXPECT_EQ(replace_lone_surrogate_escapes(R"({"a":"\ud800"} \ud800)"), R"({"a":"\ufffd"} \ud800)");
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

// The text read in pieces of `piece` bytes, as a file is.
StrictParse parse_in_pieces(const std::string& text, size_t piece, const ReadRules& rules = {}) {
    size_t at = 0;
    return parse_json_stream(
        [&](char* buf, size_t n) -> std::ptrdiff_t {
            n = std::min({n, piece, text.size() - at});
            std::copy_n(text.data() + at, n, buf);
            at += n;
            return static_cast<std::ptrdiff_t>(n);
        },
        rules);
}

// The stream reader checks its text a piece at a time (a MiB each), so a
// character cut by the end of a piece, and a fault on either side of it,
// must read as the whole text does.
TEST(JsonStreamReader, ReadsAsTheWholeTextReadsAcrossPieceEnds) {
    using namespace std::string_literals;
    constexpr size_t kPiece = size_t(1) << 20;
    // A text member whose `tail` starts `before` bytes ahead of a piece's end.
    const auto across = [](const std::string& tail, size_t before) {
        const std::string head = "{\"t\":\"";
        return head + std::string(kPiece - head.size() - before, 'a') + tail + "\"}";
    };
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"two-byte character cut after its first byte", across("\xC3\xA7", 1)},
        {"three-byte character cut after one byte", across("\xE2\x82\xAC", 1)},
        {"three-byte character cut after two bytes", across("\xE2\x82\xAC", 2)},
        {"four-byte character cut after three bytes", across("\xF0\x9F\x98\x80", 3)},
        {"four-byte character ending a piece", across("\xF0\x9F\x98\x80", 4)},
        {"invalid byte just past a piece", across("\xFF", 0)},
        {"sequence that stops at a piece's end", across("\xE2\x82" "a", 2)},
        {"lone continuation byte at a piece's end", across("\x80", 1)},
        {"NUL in the second piece", across("\0"s, 0)},
        {"character cut at the end of the text", "\"\xE2\x82"},
        {"byte-order mark", "\xEF\xBB\xBF{}"},
        {"repeated member", R"({"a":1,"a":2})"},
        {"text after the value", "{} {}"},
        {"NUL after the value", "[1]\0"s},
        {"empty", ""},
        {"plain value", R"({"b":[1,2.5,"x\u00e7"],"a":null})"},
    };
    ReadRules last_wins;
    last_wins.last_member_wins = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const ReadRules& rules : {ReadRules{}, last_wins}) {
            const StrictParse whole = parse_json(c.text, rules);
            for (size_t piece : {size_t(1), size_t(7), size_t(4096), kPiece + 3}) {
                const StrictParse streamed = parse_in_pieces(c.text, piece, rules);
                ASSERT_EQ(streamed.value.has_value(), whole.value.has_value()) << streamed.error << " / " << whole.error;
                if (whole.value) EXPECT_EQ(streamed.value->dump(), whole.value->dump());
                else EXPECT_EQ(streamed.error, whole.error);
            }
        }
    }
}

TEST(JsonStreamReader, AFailedReadFailsTheParse) {
    int calls = 0;
    StrictParse p = parse_json_stream(
        [&](char* buf, size_t) -> std::ptrdiff_t {
            if (calls++) return -1;
            buf[0] = '[';
            return 1;
        },
        ReadRules{});
    EXPECT_FALSE(p.value);
    EXPECT_EQ(p.error, "read failed");
}

}  // namespace
}  // namespace dz
