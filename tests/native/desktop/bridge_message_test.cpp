// The bridge's call and reply strings: the key is checked, the raw flag and
// the argument text are read, and the command keeps every character.

#include "shell/bridge_message.h"
#include "util/json_text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace dz {
namespace {

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";

TEST(BridgeMessageTest, ReadsCalls) {
    using namespace std::string_literals;
    struct Case {
        std::string message;
        std::string command, args;
        bool raw;
    };
    const Case cases[] = {
        {std::string(kKey) + "j{}\nget_language", "get_language", "{}", false},
        {std::string(kKey) + "rnull\nset_text_setting", "set_text_setting", "null", true},
        {std::string(kKey) + "j{\"a\":\"x\\ny\"}\nplugin:window|title", "plugin:window|title", "{\"a\":\"x\\ny\"}",
         false},
        // The command is everything after the first line break.
        {std::string(kKey) + "j{}\nodd\nname\0tail"s, "odd\nname\0tail"s, "{}", false},
        {std::string(kKey) + "j{}\n", "", "{}", false},
        {std::string(kKey) + "jnot json\nx", "x", "not json", false},
    };
    for (const auto& c : cases) {
        auto call = read_bridge_call(c.message, kKey);
        ASSERT_TRUE(call) << c.message;
        EXPECT_EQ(call->command, c.command);
        EXPECT_EQ(call->args_text, c.args);
        EXPECT_EQ(call->raw, c.raw);
    }
}

TEST(BridgeMessageTest, RefusesMessagesWithoutTheKeyOrForm) {
    const std::string refused[] = {
        "",
        std::string(kKey),
        std::string(kKey) + "j{}",                          // no line break
        std::string(kKey) + "x{}\nget_language",            // unknown flag
        "0123456789abcdef0123456789abcdee" "j{}\nget_language",  // another key
        std::string(kKey.substr(0, 31)) + "j{}\nget_language",   // a short key
        "j{}\nget_language",
    };
    for (const auto& m : refused) EXPECT_FALSE(read_bridge_call(m, kKey)) << m;
    EXPECT_FALSE(read_bridge_call("j{}\nget_language", ""));
}

TEST(BridgeMessageTest, RepliesCarryTheOutcomeAndItsJson) {
    EXPECT_EQ(bridge_reply(true, Json(nullptr)), "1null");
    EXPECT_EQ(bridge_reply(false, Json("no such command: x")), "0\"no such command: x\"");
    Json err = Json::object();
    err["code"] = "E";
    err["message"] = "linha\nsegunda é";
    EXPECT_EQ(bridge_reply(false, err), "0{\"code\":\"E\",\"message\":\"linha\\nsegunda é\"}");
    // Invalid UTF-8 is replaced, as everywhere the program writes JSON.
    EXPECT_EQ(bridge_reply(true, Json(std::string("a\xff"))), "1" + dump_compact(Json(std::string("a\xff"))));
}

// A long reply goes in ASCII where that is smaller than WebKit's two bytes a
// character, and reads as the same value.
TEST(BridgeMessageTest, LongRepliesGoInAsciiWhenThatIsSmaller) {
    const auto filled = [](const std::string& piece) {
        std::string s;
        while (s.size() < kAsciiReplyFrom) s += piece;
        return s;
    };
    const struct {
        const char* name;
        std::string text;
        bool ascii;
    } cases[] = {
        {"Portuguese", filled("<div>reunião às nove, ação e revisão do relatório</div>"), true},
        {"an emoji now and then", filled("lista de compras: pão, leite \U0001F600 "), true},
        {"Japanese", filled("日本語のメモ、明日の会議"), false},
        {"all ASCII", filled("plain <b>text</b> "), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json value = {{"notes", {{{"html", c.text}}}}};
        const std::string reply = bridge_reply(true, value);
        const bool ascii = std::all_of(reply.begin(), reply.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
        EXPECT_EQ(ascii, c.ascii);
        ASSERT_EQ(reply[0], '1');
        EXPECT_EQ(Json::parse(reply.substr(1)), value);
        // The same document passed through as text reads the same.
        const std::string passed = bridge_reply(true, json_text_value(value.dump(2)));
        EXPECT_EQ(Json::parse(passed.substr(1)), value);
    }
    // A short reply is left as it was.
    EXPECT_EQ(bridge_reply(true, Json("é")), "1\"é\"");
    EXPECT_EQ(bridge_reply(true, json_text_value("{\"a\": [1, 2]}")), "1{\"a\": [1, 2]}");
    // A character past U+FFFF becomes its two surrogates.
    EXPECT_EQ(ascii_reply_text("1\"\U0001F600" + std::string(30, 'a') + "\""), "1\"\\ud83d\\ude00" + std::string(30, 'a') + "\"");
}

}  // namespace
}  // namespace dz
