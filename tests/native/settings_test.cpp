// The Settings record: defaults, the strict readers, the writers and the
// migrations of old values.

#include "settings/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dz {
namespace {

// The exact compact text make_default_settings must produce: keys in field-table order (theme
// first, fps_shortcut last), no whitespace between tokens, and each default value as stored.
const char* kDefaultCompact =
    R"({"theme":"dark","language":"auto","auto_hide":true,"always_on_top":true,"start_with_windows":false,)"
    R"("task_notice":true,"task_notice_interval":15,"task_notice_duration":4,"tab_home":true,"tab_quick":true,)"
    R"("tab_files":true,"tab_clipboard":true,"side_morvek":false,"weather_location":"","temperature_unit":"celsius",)"
    R"("pill_weather":false,"center_display":"clock","media_pill":true,"media_home_player":true,)"
    R"("media_pill_title":false,"rec_indicator":true,"dynamic_morvek":true,"eyes_dance":true,"eyes_react":true,)"
    R"("eyes_sleep":true,"eyes_typing":true,"quick_dock":false,"notes_widget":"hover","show_widgets":true,)"
    R"("pomodoro_focus":25,"pomodoro_short":5,"pomodoro_long":15,"pomodoro_cycles":4,"pomodoro_auto":false,)"
    R"("widget_sound":true,"smart_hide":true,"expand_mode":"hover","morvek_shortcut":false,"quick_apps_home":false,)"
    R"("tab_active_name_only":false,"clip_capture":true,"clip_panel":true,"clip_panel_secs":5,"clip_limit":200,)"
    R"("spotlight":true,"spotlight_shortcut":"Win+Space","spotlight_scope":"everywhere","spotlight_files":true,)"
    R"("spotlight_contents":true,"spotlight_tools":true,"spotlight_dictionary":true,"spotlight_timers":true,)"
    R"("spotlight_morvek_data":true,"spotlight_web":true,"fps_mode":true,"fps_activation":"auto",)"
    R"("fps_position":"left","fps_metric":"usage","fps_show_ram":false,"fps_target":0,"fps_opacity":70,)"
    R"("fps_temp_warn":80,"fps_temp_crit":90,"fps_hide_from_capture":true,"fps_shortcut":"Alt+Shift+F"})";

// Compared byte for byte, so changing any default, the key order or the spacing of the compact
// writer breaks this test.
TEST(SettingsRecord, DefaultsWriteTheExactCompactText) {
    EXPECT_EQ(settings_to_json(make_default_settings()), kDefaultCompact);
}

// The three kind counts add up to 65, the same member count checked on the sorted value form
// below.
TEST(SettingsRecord, FieldTableHasTheDeclaredKinds) {
    int texts = 0, numbers = 0, flags = 0;
    for (const auto& f : settings_fields()) {
        // Each comparison adds 1 or 0, so every field counts toward exactly one of the three
        // totals.
        texts += f.kind == SettingKind::Text;
        numbers += f.kind == SettingKind::Number;
        flags += f.kind == SettingKind::Flag;
    }
    EXPECT_EQ(texts, 13);
    EXPECT_EQ(numbers, 12);
    EXPECT_EQ(flags, 40);
    // Key lookup is exact: a different case, a missing last letter or a trailing space all fail to
    // match.
    EXPECT_EQ(settings_key_index("theme"), 0u);
    EXPECT_EQ(settings_key_index("fps_shortcut"), 64u);
    EXPECT_EQ(settings_key_index("clip_limit"), 43u);
    EXPECT_FALSE(settings_key_index("Theme"));
    EXPECT_FALSE(settings_key_index("them"));
    EXPECT_FALSE(settings_key_index("theme "));
}

// The location mixes non-ASCII, a quote, a backslash, a tab, control bytes, a slash and DEL, so
// both writers must agree on every escape, not just on plain text.
TEST(SettingsRecord, CompactMatchesRecordValueAndFileFormMatchesIndentedDump) {
    Settings s;
    s.weather_location = "Zürich \"x\" \\ \t\x01/\x7f";
    EXPECT_EQ(dump_compact(settings_to_record_value(s)), settings_to_json(s));
    // The file form is the same record value indented by two spaces, with no newline after the
    // closing brace.
    EXPECT_EQ(settings_to_record_value(s).dump(2), settings_to_file_text(s));
    std::string file = settings_to_file_text(make_default_settings());
    // The first 20 characters are "{", a newline, two spaces, "theme" in quotes, ": ", "dark" in
    // quotes and the comma, so the file form keeps theme first.
    EXPECT_EQ(file.substr(0, 20), "{\n  \"theme\": \"dark\",");
    EXPECT_EQ(file.back(), '}');
    EXPECT_NE(file.find("\n  \"fps_shortcut\": \"Alt+Shift+F\"\n}"), std::string::npos);
}

// The explicit length of 20 covers every byte from q through the final carriage return.
TEST(SettingsRecord, WriterEscapesExactly) {
    Settings s;
    s.theme = std::string("q\"b\\t\tn\nu\x01 c\x1f/\x7f\xc3\xa9\b\f\r", 20);
    std::string out = settings_to_json(s);
    EXPECT_NE(out.find(R"("theme":"q\"b\\t\tn\nu\u0001 c\u001f/)"
                       "\x7f\xc3\xa9"
                       R"(\b\f\r")"),
              std::string::npos)
        << out;
}

// Unlike the record and text forms, the value form lists keys alphabetically, so always_on_top
// comes first and widget_sound last.
TEST(SettingsRecord, ValueFormHasSortedKeys) {
    Json v = settings_to_json_value(make_default_settings());
    ASSERT_EQ(v.size(), 65u);
    EXPECT_EQ(v.begin().key(), "always_on_top");
    EXPECT_EQ((--v.end()).key(), "widget_sound");
    // clip_limit must be held as an unsigned number, not a signed or floating one.
    EXPECT_TRUE(v["clip_limit"].is_number_unsigned());
}

// Builds values far from the defaults: a non-ASCII theme with a newline, an empty language,
// clip_limit at the largest 32-bit value, every tab off, a critical temperature below the warning
// one and a shortcut with control, quote and backslash characters. The readers must return all of
// them unchanged.
Settings unusual() {
    Settings s;
    s.theme = "neon\u00e9\n";
    s.language = "";
    s.clip_limit = 4294967295u;
    s.fps_target = 0;
    s.tab_home = s.tab_quick = s.tab_files = s.tab_clipboard = false;
    s.fps_temp_crit = 3;
    s.spotlight_shortcut = "\x01\"\\";
    return s;
}

// Each record must survive three paths unchanged: compact text, indented file text and the sorted
// value form.
TEST(SettingsRecord, RoundTripsThroughEveryForm) {
    for (const Settings& s : {make_default_settings(), unusual()}) {
        auto a = parse_settings_json(settings_to_json(s));
        ASSERT_TRUE(a) << a.message();
        EXPECT_EQ(a.value(), s);
        auto b = parse_settings_json(settings_to_file_text(s));
        ASSERT_TRUE(b) << b.message();
        EXPECT_EQ(b.value(), s);
        auto c = settings_from_json_value(settings_to_json_value(s));
        ASSERT_TRUE(c) << c.message();
        EXPECT_EQ(c.value(), s);
    }
}

// name labels the case in failure output; ok is whether the reader must accept text.
struct ReadCase {
    const char* name;
    std::string text;
    bool ok;
};

// Rules these cases fix: the top level must be an object or an array; a byte-order mark is
// refused; a known key may appear only once, even with the same value or spelled with an escape,
// while unknown keys are skipped whatever they hold, even when repeated; numbers must be plain
// non-negative integers up to 4294967295; flags take only true or false; text takes only strings.
TEST(SettingsTextReader, AcceptsAndRefuses) {
    // The last three cases bound nesting inside skipped members: 511 arrays under the object pass,
    // 512 fail, and 100000 must also be refused.
    const std::vector<ReadCase> cases = {
        {"empty object", "{}", true},
        {"empty array", "[]", true},
        {"whitespace around", " \t\r\n{}\n  ", true},
        {"empty text", "", false},
        {"whitespace only", "  \n", false},
        {"top null", "null", false},
        {"top number", "5", false},
        {"top string", "\"x\"", false},
        {"top flag", "true", false},
        {"byte-order mark", "\xEF\xBB\xBF{}", false},
        {"repeated key, same value", R"({"theme":"dark","theme":"dark"})", false},
        {"repeated key via escape", R"({"theme":"dark","th\u0065me":"dark"})", false},
        {"unknown keys of any kind", R"({"Theme":"x","z":null,"y":[1,{"a":[]}],"y":{"deep":{"x":1}}})", true},
        {"number max", R"({"clip_limit":4294967295})", true},
        {"number too big", R"({"clip_limit":4294967296})", false},
        {"number negative", R"({"clip_limit":-1})", false},
        {"number minus zero", R"({"clip_limit":-0})", false},
        {"number fraction", R"({"clip_limit":200.0})", false},
        {"number exponent", R"({"clip_limit":2e2})", false},
        {"number string", R"({"clip_limit":"200"})", false},
        {"number leading zero", R"({"clip_limit":0200})", false},
        {"huge number", R"({"clip_limit":123456789012345678901234567890})", false},
        {"flag one", R"({"auto_hide":1})", false},
        {"flag string", R"({"auto_hide":"true"})", false},
        {"flag null", R"({"auto_hide":null})", false},
        {"text null", R"({"theme":null})", false},
        {"text array", R"({"theme":["dark"]})", false},
        {"text object", R"({"theme":{}})", false},
        {"trailing comma object", R"({"theme":"dark",})", false},
        {"trailing comma array", R"(["dark",])", false},
        {"missing comma", R"({"theme":"dark" "language":"en"})", false},
        {"text after value", "{} x", false},
        {"second object", "{}{}", false},
        {"comment", "{/* */}", false},
        {"single quotes", "{'theme':'dark'}", false},
        {"NaN", R"({"clip_limit":NaN})", false},
        {"invalid UTF-8 in string", "{\"theme\":\"\xff\"}", false},
        {"lone surrogate escape", R"({"theme":"\ud800"})", false},
        {"array wrong type", R"([true])", false},
        {"array nested", R"(["dark",[]])", false},
        {"unclosed", R"({"theme":"dark")", false},
        {"unknown member nested to the bound", "{\"x\":" + std::string(511, '[') + std::string(511, ']') + "}", true},
        {"unknown member nested past the bound", "{\"x\":" + std::string(512, '[') + std::string(512, ']') + "}", false},
        {"deeply nested unknown member", "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}", false},
    };
    // Every case runs even after a mismatch, and a refusal's message is added to the failure
    // output.
    for (const auto& c : cases) {
        auto r = parse_settings_json(c.text);
        EXPECT_EQ(r.is_ok(), c.ok) << c.name << (r.is_ok() ? "" : ": " + r.message());
    }
}

// The reader does no range or choice checks: a clip_limit of 5 and an unknown position are kept,
// the unknown key "Theme" is dropped, and each missing key keeps the value of a
// default-constructed Settings.
TEST(SettingsTextReader, KeepsValuesUncheckedAndFillsDefaults) {
    auto r = parse_settings_json(R"({"theme":"light","clip_limit":5,"fps_position":"middle","Theme":"x"})");
    ASSERT_TRUE(r) << r.message();
    Settings want;
    want.theme = "light";
    want.clip_limit = 5;
    want.fps_position = "middle";
    EXPECT_EQ(r.value(), want);

    auto esc = parse_settings_json(R"({"th\u0065me":"l\u00e9"})");
    ASSERT_TRUE(esc);
    EXPECT_EQ(esc.value().theme, "l\xc3\xa9");
}

// In the array form each element fills the field at its position in the field table, so two
// elements set theme and language and every later field keeps its default.
TEST(SettingsTextReader, ArrayFormIsPositional) {
    auto r = parse_settings_json(R"(["light","en"])");
    ASSERT_TRUE(r) << r.message();
    Settings want;
    want.theme = "light";
    want.language = "en";
    EXPECT_EQ(r.value(), want);

    // The full 65 elements read; a 66th fails.
    Json all = Json::array();
    const Json record = settings_to_record_value(unusual());
    // The record value lists members in field-table order, so taking just the values gives a valid
    // 65-element array for the same record.
    for (const auto& [k, v] : record.items()) all.push_back(v);
    auto full = parse_settings_json(all.dump());
    ASSERT_TRUE(full) << full.message();
    EXPECT_EQ(full.value(), unusual());
    all.push_back(1);
    EXPECT_FALSE(parse_settings_json(all.dump()));
}

TEST(SettingsTextReader, MessagesNameTheProblem) {
    auto dup = parse_settings_json(R"({"theme":"a","theme":"b"})");
    ASSERT_FALSE(dup);
    EXPECT_NE(dup.message().find("theme"), std::string::npos);
    auto top = parse_settings_json("null");
    ASSERT_FALSE(top);
    EXPECT_NE(top.message().find("struct Settings"), std::string::npos);
    auto syntax = parse_settings_json("{\n\"theme\" \"x\"}");
    ASSERT_FALSE(syntax);
    EXPECT_NE(syntax.message().find("line 2"), std::string::npos) << syntax.message();
}

// The value reader follows the text reader's rules: unknown members are skipped, both shapes are
// read, and each value must have its field's exact type.
TEST(SettingsValueReader, ReadsBothShapesAndChecksTypes) {
    Json obj = Json::object();
    obj["theme"] = "light";
    obj["unknown"] = Json::array();
    obj["clip_limit"] = 7;
    auto a = settings_from_json_value(obj);
    ASSERT_TRUE(a);
    EXPECT_EQ(a.value().theme, "light");
    EXPECT_EQ(a.value().clip_limit, 7u);

    Json whole_float = Json::object();
    whole_float["clip_limit"] = 200.0;
    // A whole number stored as floating point is refused, like 200.0 in text.
    EXPECT_FALSE(settings_from_json_value(whole_float));
    Json negative = Json::object();
    negative["clip_limit"] = -1;
    EXPECT_FALSE(settings_from_json_value(negative));
    Json flag_num = Json::object();
    flag_num["auto_hide"] = 1;
    EXPECT_FALSE(settings_from_json_value(flag_num));

    auto arr = settings_from_json_value(Json::array({"light", "en"}));
    ASSERT_TRUE(arr);
    EXPECT_EQ(arr.value().language, "en");
    Json long_arr = Json::array();
    // Sixty-six nulls: the refusal message must include the length 66.
    for (int i = 0; i < 66; ++i) long_arr.push_back(nullptr);
    auto too_long = settings_from_json_value(long_arr);
    ASSERT_FALSE(too_long);
    EXPECT_NE(too_long.message().find("66"), std::string::npos);
    auto top = settings_from_json_value(Json("x"));
    ASSERT_FALSE(top);
    EXPECT_NE(top.message().find("struct Settings"), std::string::npos);
}

// Migration rewrites only exact old spellings. Legacy corner positions collapse to left or right,
// matching is case-sensitive so TOP-LEFT stays, and current values pass through.
TEST(SettingsMigration, UpdatesOnlyTheListedOldValues) {
    struct Case {
        std::string position;
        std::string want;
    };
    for (const Case& c : std::vector<Case>{{"top", "left"},
                                           {"top-left", "left"},
                                           {"bottom-left", "left"},
                                           {"top-right", "right"},
                                           {"bottom-right", "right"},
                                           {"TOP-LEFT", "TOP-LEFT"},
                                           {"middle", "middle"},
                                           {"right", "right"}}) {
        Settings s;
        s.fps_position = c.position;
        migrate_settings(s);
        EXPECT_EQ(s.fps_position, c.want) << c.position;
    }
    // Only the exact text Alt+F becomes Alt+Shift+F; a lower-case or different shortcut is left
    // alone.
    for (auto [in, want] : std::vector<std::pair<std::string, std::string>>{
             {"Alt+F", "Alt+Shift+F"}, {"alt+f", "alt+f"}, {"Ctrl+F", "Ctrl+F"}}) {
        Settings s;
        s.fps_shortcut = in;
        migrate_settings(s);
        EXPECT_EQ(s.fps_shortcut, want);
    }
    // Opacity from 30 to 100 is kept; anything outside, including 0, 29, 101 and the largest
    // 32-bit value, resets to 70.
    for (auto [in, want] : std::vector<std::pair<uint32_t, uint32_t>>{
             {29, 70}, {30, 30}, {100, 100}, {101, 70}, {0, 70}, {4294967295u, 70}}) {
        Settings s;
        s.fps_opacity = in;
        migrate_settings(s);
        EXPECT_EQ(s.fps_opacity, want) << in;
    }
}

}  // namespace
}  // namespace dz
