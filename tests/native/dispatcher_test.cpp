// The command dispatcher: name lookup, argument readers and their one-line
// errors, sync and async rows, reply records.

#include "app/command_table.h"
#include "core/dispatcher.h"
#include "fake_shell.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

// Holds what the reply callback saw. calls counts how often it fired, so tests can check that each
// invocation answers exactly once.
struct Answer {
    int calls = 0;
    bool ok = false;
    Json value;
};

// Each test gets a fresh shell, App and table. body_runs counts only bodies that got past their
// argument reads.
class DispatcherTest : public ::testing::Test {
protected:
    test::FakeShell shell;
    StateRegistry states;
    App app{shell, states};
    CommandTable table;
    int body_runs = 0;

    void SetUp() override {
        // The reader runs before ++body_runs, so a rejected argument leaves the counter unchanged.
        // Each take_ row exercises one Call reader.
        table.add("take_u32", Mode::Sync, [this](Call& c) {
            uint32_t v = c.u32("value");
            ++body_runs;
            return Outcome::value_of(Json(v));
        });
        table.add("take_bool", Mode::Sync, [this](Call& c) {
            bool v = c.boolean("enabled");
            ++body_runs;
            return Outcome::value_of(Json(v));
        });
        table.add("take_text", Mode::Sync, [this](Call& c) {
            std::string k = c.text("key");
            ++body_runs;
            return Outcome::value_of(Json(k));
        });
        table.add("take_unsigned", Mode::Sync, [this](Call& c) {
            uint64_t v = c.unsigned_int("id");
            ++body_runs;
            return Outcome::value_of(Json(v));
        });
        table.add("take_texts", Mode::Sync, [this](Call& c) {
            auto v = c.texts("paths");
            ++body_runs;
            return Outcome::value_of(Json(v));
        });
        table.add("take_optional", Mode::Sync, [this](Call& c) {
            auto v = c.optional_number("volume");
            ++body_runs;
            return Outcome::value_of(v ? Json(*v) : Json(nullptr));
        });
        table.add("no_args", Mode::Sync, [this](Call&) {
            ++body_runs;
            return Outcome::value_of(Json("ran"));
        });
        // Fails without reading any argument, to show that an Outcome error's text reaches the
        // reply unchanged, accented letters included.
        table.add("fails", Mode::Sync, [](Call&) { return Outcome::error("não foi possível"); });
        // Registered as Async, yet the tests expect its reply to be recorded by the time call
        // returns, the same as for sync rows.
        table.add("async_cmd", Mode::Async, [this](Call& c) {
            ++body_runs;
            return Outcome::value_of(Json(c.text("key")));
        });
    }

    // Sends the invocation from the settings window. The reply lambda captures a by reference, so
    // it must fire before call returns, and every test here relies on that.
    Answer call(const std::string& name, Json args, bool raw = false) {
        Answer a;
        Invocation inv;
        inv.command = name;
        inv.args = std::move(args);
        inv.raw = raw;
        inv.window = "settings";
        inv.reply = [&a](bool ok, const Json& v) {
            ++a.calls;
            a.ok = ok;
            a.value = v;
        };
        handle_invoke(table, app, std::move(inv));
        return a;
    }
};

TEST_F(DispatcherTest, NamesMatchExactly) {
    // Changed case, padding, a missing letter and the empty name all miss, which shows lookup
    // neither trims nor folds case.
    for (const std::string name : {"No_args", "no_args ", "no_arg", " no_args", "NO_ARGS", ""}) {
        Answer a = call(name, Json::object());
        EXPECT_EQ(a.calls, 1);
        EXPECT_FALSE(a.ok);
        ASSERT_TRUE(a.value.is_string());
        EXPECT_NE(a.value.get<std::string>().find("command " + name + " not found"), std::string::npos) << name;
    }
    EXPECT_EQ(body_runs, 0);
    Invocation inv;
    inv.command = "nope";
    // dispatch_command reports an unknown name by returning false. This invocation has no reply
    // set.
    EXPECT_FALSE(dispatch_command(table, app, std::move(inv)));
}

// Only 5, 0 and 4294967295 (2^32 - 1) pass. 5.0 and 5e0 fail because they are written as floating
// point, and 4294967296 is one past the u32 range.
TEST_F(DispatcherTest, IntegerArgumentsRejectEverythingButWholeNumbersInRange) {
    struct Case {
        const char* json;
        bool ok;
    } cases[] = {
        {R"({"value": 5})", true},          {R"({"value": 0})", true},
        {R"({"value": 4294967295})", true}, {R"({"value": 5.0})", false},
        {R"({"value": 5e0})", false},       {R"({"value": -1})", false},
        {R"({"value": 4294967296})", false}, {R"({"value": "5"})", false},
        {R"({"value": null})", false},      {R"({"value": true})", false},
        {R"({"value": [5]})", false},
    };
    for (const auto& c : cases) {
        Answer a = call("take_u32", Json::parse(c.json));
        EXPECT_EQ(a.ok, c.ok) << c.json;
        if (!c.ok) {
            std::string e = a.value.get<std::string>();
            EXPECT_NE(e.find("value"), std::string::npos) << e;
            EXPECT_NE(e.find("take_u32"), std::string::npos) << e;
            // A rejection names both the key and the command, and stays on one line.
            EXPECT_EQ(e.find('\n'), std::string::npos);
        }
    }
    // Three accepted cases give three body runs.
    EXPECT_EQ(body_runs, 3);
}

TEST_F(DispatcherTest, MissingWrongShapeAndExtraKeys) {
    // Missing key, and arrays in place of the object: every argument is missing.
    for (const char* json : {R"({})", R"([true])", R"("enabled")", R"(null)", R"(7)"}) {
        Answer a = call("take_bool", Json::parse(json));
        ASSERT_FALSE(a.ok) << json;
        std::string e = a.value.get<std::string>();
        EXPECT_NE(e.find("missing"), std::string::npos) << e;
        EXPECT_NE(e.find("take_bool"), std::string::npos);
        EXPECT_NE(e.find("enabled"), std::string::npos);
    }
    // 1 is not a boolean.
    EXPECT_FALSE(call("take_bool", Json::parse(R"({"enabled": 1})")).ok);
    // A member the command does not read is ignored.
    Answer extra = call("take_bool", Json::parse(R"({"enabled": true, "other": [1, 2]})"));
    EXPECT_TRUE(extra.ok);
    EXPECT_EQ(extra.value, Json(true));
    // A command without arguments runs whatever the page sent.
    for (const char* json : {R"([1,2])", R"("x")", R"(null)", R"({"a":1})"})
        EXPECT_TRUE(call("no_args", Json::parse(json)).ok) << json;
}

// raw marks a payload that was not readable JSON. Any argument read then fails with text naming
// raw, the command and the key, while a command that reads nothing still runs.
TEST_F(DispatcherTest, RawBytesNameTheCommandAndKey) {
    Answer a = call("take_text", Json(nullptr), true);
    ASSERT_FALSE(a.ok);
    std::string e = a.value.get<std::string>();
    EXPECT_NE(e.find("raw"), std::string::npos);
    EXPECT_NE(e.find("take_text"), std::string::npos);
    EXPECT_NE(e.find("key"), std::string::npos);
    EXPECT_TRUE(call("no_args", Json(nullptr), true).ok);
}

TEST_F(DispatcherTest, OtherReaders) {
    EXPECT_FALSE(call("take_text", Json::parse(R"({"key": null})")).ok);
    // 18446744073709551615 is 2^64 - 1, the top of the unsigned_int range. A negative id is
    // refused.
    EXPECT_TRUE(call("take_unsigned", Json::parse(R"({"id": 18446744073709551615})")).ok);
    EXPECT_FALSE(call("take_unsigned", Json::parse(R"({"id": -3})")).ok);
    EXPECT_TRUE(call("take_texts", Json::parse(R"({"paths": ["a", "b"]})")).ok);
    EXPECT_FALSE(call("take_texts", Json::parse(R"({"paths": ["a", 1]})")).ok);
    EXPECT_FALSE(call("take_texts", Json::parse(R"({"paths": "a"})")).ok);
    // Optional numbers: any number form, null, or absent.
    EXPECT_EQ(call("take_optional", Json::parse(R"({"volume": 0.5})")).value, Json(0.5));
    EXPECT_EQ(call("take_optional", Json::parse(R"({"volume": null})")).value, Json(nullptr));
    EXPECT_EQ(call("take_optional", Json::parse(R"({})")).value, Json(nullptr));
    // An array in place of the object reads as an absent key, so the optional reader yields null
    // instead of failing.
    EXPECT_EQ(call("take_optional", Json::parse(R"([1])")).value, Json(nullptr));
    // A string that looks numeric is still refused, because only JSON numbers, null or absence are
    // accepted.
    EXPECT_FALSE(call("take_optional", Json::parse(R"({"volume": "0.5"})")).ok);
}

// Sync or async, and whether the body or its argument read fails, the reply fires exactly once.
TEST_F(DispatcherTest, FailuresAndAsyncRowsAnswerOnce) {
    Answer f = call("fails", Json::object());
    EXPECT_EQ(f.calls, 1);
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(f.value, Json("não foi possível"));
    Answer a = call("async_cmd", Json::parse(R"({"key": "k"})"));
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(a.value, Json("k"));
    Answer bad = call("async_cmd", Json::object());
    EXPECT_EQ(bad.calls, 1);
    EXPECT_FALSE(bad.ok);
}

TEST_F(DispatcherTest, EchoedNamesStayOneShortLine) {
    // The 20 MB name must still echo as only 64 bytes followed by the same three-byte marker.
    const std::string long_name(20 * 1024 * 1024, 'x');
    // 63 ASCII bytes then "é": cutting at 64 bytes would split the letter.
    const std::string split_letter = std::string(63, 'a') + "\xC3\xA9" + "tail";
    const struct {
        const char* what;
        std::string name;
        std::string echoed;
    } cases[] = {
        {"plain", "get_settings", "get_settings"},
        {"trailing space and capitals kept", "Get_settings ", "Get_settings "},
        {"line feed", "a\nb", "a\\nb"},
        {"carriage return and tab", "a\r\tb", "a\\r\\tb"},
        {"other control characters", std::string("a\x01\x7f", 3) + "\xC2\x85" + "b", "a\\u0001\\u007f\\u0085b"},
        {"NUL", std::string("a\0b", 3), "a\\u0000b"},
        {"line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", "a\\u2028b\\u2029"},
        {"letters beyond ASCII kept", "açaí 😀", "açaí 😀"},
        {"exactly 64 bytes", std::string(64, 'n'), std::string(64, 'n')},
        {"20 MB", long_name, std::string(64, 'x') + "\xE2\x80\xA6"},
        {"cut on a character boundary", split_letter, std::string(63, 'a') + "\xE2\x80\xA6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(echoed_command_name(c.name), c.echoed);
        Answer a = call(c.name, Json::object());
        ASSERT_FALSE(a.ok);
        EXPECT_EQ(a.value, Json("command " + c.echoed + " not found"));
        // Every error builder echoes the name the same way, so none can hold a line break or reach
        // 200 bytes, whatever the name.
        for (const std::string& e : {command_not_found_error(c.name), missing_argument_error(c.name, "key"),
                                     raw_payload_error(c.name, "key"), invalid_argument_error(c.name, "key", "why")}) {
            EXPECT_EQ(e.find('\n'), std::string::npos);
            EXPECT_EQ(e.find('\r'), std::string::npos);
            EXPECT_LT(e.size(), 200u);
            EXPECT_NE(e.find(c.echoed), std::string::npos) << e;
        }
    }
}

// read_page_arguments replaces a lone surrogate escape with U+FFFD and joins a surrogate pair into
// one four-byte character. A repeated key keeps its last value. Unparsable text is marked raw
// without a refusal.
TEST(PageArguments, ReadAsThePageMeantThem) {
    const struct {
        const char* text;
        const char* args;  // none: not read
        bool raw;
        bool refused;
    } cases[] = {
        {R"({"key":"a\ud83db"})", "{\"key\":\"a\xEF\xBF\xBD" "b\"}", false, false},
        {R"({"key":"\ud83d\ude00"})", "{\"key\":\"\xF0\x9F\x98\x80\"}", false, false},
        {R"({"key":1,"key":2})", R"({"key":2})", false, false},
        {R"({"key":)", nullptr, true, false},
        {"not json", nullptr, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PageArguments p = read_page_arguments(c.text);
        EXPECT_EQ(p.raw, c.raw);
        EXPECT_EQ(!p.refusal.empty(), c.refused);
        if (c.args) {
            EXPECT_EQ(p.args.dump(), c.args);
        }
    }
    // 100000 nested arrays are not flagged raw. They are refused with too_deep_error and leave
    // args null, so excess depth is reported apart from malformed text.
    PageArguments deep = read_page_arguments(std::string(100000, '[') + std::string(100000, ']'));
    EXPECT_FALSE(deep.raw);
    EXPECT_EQ(deep.refusal, too_deep_error());
    EXPECT_TRUE(deep.args.is_null());
}

// Only refusal is set, with args left default. Every reader fails with text holding both the
// refusal and the command name, and no body runs.
TEST_F(DispatcherTest, RefusedArgumentsFailEveryReadInOneLine) {
    for (const char* name : {"take_text", "take_optional", "take_texts", "take_u32"}) {
        Invocation inv;
        inv.command = name;
        inv.refusal = too_deep_error();
        Answer a;
        inv.reply = [&a](bool ok, const Json& v) {
            ++a.calls;
            a.ok = ok;
            a.value = v;
        };
        handle_invoke(table, app, std::move(inv));
        EXPECT_EQ(a.calls, 1) << name;
        ASSERT_FALSE(a.ok) << name;
        EXPECT_NE(a.value.get<std::string>().find(too_deep_error()), std::string::npos) << a.value;
        EXPECT_NE(a.value.get<std::string>().find(name), std::string::npos) << a.value;
    }
    EXPECT_EQ(body_runs, 0);
}

// Keys come out in sorted order. field is written as null when absent, but limit is left out
// entirely when absent.
TEST(ReplyRecords, ApiErrorKeysInOrderWithOptionalLimit) {
    EXPECT_EQ(dump_compact(api_error_to_json({"local", "E-mail inválido", std::nullopt, std::nullopt})),
              R"({"code":"local","field":null,"message":"E-mail inválido"})");
    EXPECT_EQ(dump_compact(api_error_to_json({"limit", "Limite", std::string("email"), 3u})),
              R"({"code":"limit","field":"email","limit":3,"message":"Limite"})");
}

// Each entry is written name first, then id. Quotes are escaped and non-ASCII letters pass through
// as they are.
TEST(ReplyRecords, AppEntries) {
    EXPECT_EQ(app_entries_to_json({}), "[]");
    EXPECT_EQ(app_entries_to_json({{"Say \"hi\"", "a.b!c"}, {"Ünïcode", "x"}}),
              R"([{"name":"Say \"hi\"","id":"a.b!c"},{"name":"Ünïcode","id":"x"}])");
}

// Lookup is exact, so the name with a capital letter returns nullptr even though get_settings is
// present.
TEST(CommandTableContents, HoldsTheBuiltCommands) {
    CommandTable t = build_command_table();
    for (const char* name : {"load_data", "save_data", "open_url", "open_github", "get_battery", "play_alert",
                             "get_settings", "get_language", "set_setting", "set_number_setting", "set_text_setting",
                             "hide", "start_drag", "take_settings_tab", "account_get", "fps_sessions"})
        EXPECT_NE(t.find(name), nullptr) << name;
    EXPECT_EQ(t.find("Get_settings"), nullptr);
}

}  // namespace
}  // namespace dz
