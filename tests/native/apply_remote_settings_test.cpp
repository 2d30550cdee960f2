// Applying the account's copy of the settings: every key's rule on a table
// of values against a current record that differs from the defaults (so a
// fallback to the current value cannot pass for one to the default), then
// the whole apply with its side effects, events and account fields.

#include "account/apply_remote_settings.h"

#include "core/language.h"
#include "sync_fixture.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

using test::SyncWorld;

// start_with_windows is true here so the tests can show that a remote false is ignored.
Settings current_record() {
    Settings s;
    s.theme = "light";
    s.language = "en";
    s.start_with_windows = true;
    s.temperature_unit = "fahrenheit";
    s.expand_mode = "click";
    s.notes_widget = "always";
    s.center_display = "eyes";
    s.spotlight_scope = "desktop";
    s.fps_activation = "hotkey";
    s.fps_position = "right";
    s.fps_metric = "temperature";
    s.tab_home = false;
    s.tab_files = false;
    s.weather_location = "Recife";
    s.spotlight_shortcut = "Ctrl+Alt+K";
    s.fps_shortcut = "Ctrl+Shift+G";
    s.task_notice_interval = 30;
    s.task_notice_duration = 9;
    s.clip_panel_secs = 12;
    s.clip_limit = 300;
    s.pomodoro_focus = 50;
    s.pomodoro_short = 10;
    s.pomodoro_long = 20;
    s.pomodoro_cycles = 6;
    s.fps_target = 144;
    s.fps_opacity = 55;
    s.fps_temp_warn = 70;
    s.fps_temp_crit = 95;
    return s;
}

// Both steps get the current record; in the cases below, any remote value that is refused falls
// back to that record, not to the defaults.
Settings applied(const Settings& current, const Json& remote) {
    return sanitize_remote_settings(current, merge_remote_settings(current, remote));
}

// Each case pairs a remote object with the edit it should make to the current record; same means
// no change at all.
TEST(ApplyRemoteSettings, EachKeyTakesOnlyAllowedValuesAndFallsBackOnTheCurrentOne) {
    struct Case {
        std::string remote;
        std::function<void(Settings&)> expect;  // the change from the current record
    };
    auto same = [](Settings&) {};
    // 100 ASCII letters, longer than the 80-character cut.
    const std::string letters(100, 'a');
    // 1 MiB of text, to check that oversized values are cut or refused without failing the apply.
    const std::string huge(1 << 20, 'x');
    // 100 two-byte characters, 200 bytes: an 80-character cut keeps 160 bytes, which a byte cut of
    // 80 would not.
    const std::string cedillas = [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "\xC3\xA7";  // ç
        return s;
    }();
    // Traced cases: warning 100 with critical 90 or 130 gives critical 101, one above warning;
    // warning 90 with critical 80 keeps the current critical 95, already above 90; warning 49 with
    // critical 54 changes neither. A language outside the allowed three becomes auto, but a
    // non-string language keeps the current one. Turning all four tabs off, or leaving only the
    // two currently off tabs off, keeps the current four.
    const Case cases[] = {
        // enumerated texts, each in the table's order of keys
        {R"({"theme":"dark"})", [](Settings& s) { s.theme = "dark"; }},
        {R"({"theme":"blue"})", same},
        {R"({"theme":"Dark"})", same},
        {R"({"theme":" dark"})", same},
        {R"({"theme":5})", same},
        {R"({"temperature_unit":"celsius"})", [](Settings& s) { s.temperature_unit = "celsius"; }},
        {R"({"temperature_unit":"kelvin"})", same},
        {R"({"expand_mode":"delay"})", [](Settings& s) { s.expand_mode = "delay"; }},
        {R"({"expand_mode":"hover!"})", same},
        {R"({"notes_widget":"off"})", [](Settings& s) { s.notes_widget = "off"; }},
        {R"({"notes_widget":"never"})", same},
        {R"({"center_display":"clock"})", [](Settings& s) { s.center_display = "clock"; }},
        {R"({"center_display":""})", same},
        {R"({"spotlight_scope":"everywhere"})", [](Settings& s) { s.spotlight_scope = "everywhere"; }},
        {R"({"spotlight_scope":"desk"})", same},
        {R"({"fps_activation":"auto"})", [](Settings& s) { s.fps_activation = "auto"; }},
        {R"({"fps_activation":"manual"})", same},
        {R"({"fps_position":"left"})", [](Settings& s) { s.fps_position = "left"; }},
        {R"({"fps_position":"top"})", same},
        {R"({"fps_metric":"usage"})", [](Settings& s) { s.fps_metric = "usage"; }},
        {R"({"fps_metric":null})", same},
        // shortcuts: the canonical form, or the current one
        {R"({"spotlight_shortcut":"shift + ctrl + p"})", [](Settings& s) { s.spotlight_shortcut = "Ctrl+Shift+P"; }},
        {R"({"spotlight_shortcut":"Ctrl+Banana"})", same},
        {R"({"spotlight_shortcut":""})", same},
        {R"({"fps_shortcut":"F9+alt"})", [](Settings& s) { s.fps_shortcut = "Alt+F9"; }},
        {R"({"fps_shortcut":"Alt+"})", same},
        // the region: trimmed, then cut to 80 characters (not bytes)
        {R"({"weather_location":"  Porto Alegre \u3000"})", [](Settings& s) { s.weather_location = "Porto Alegre"; }},
        {R"({"weather_location":"  )" + letters + R"("})",
         [&](Settings& s) { s.weather_location = letters.substr(0, 80); }},
        {R"({"weather_location":")" + cedillas + R"("})",
         [&](Settings& s) { s.weather_location = cedillas.substr(0, 160); }},
        {R"({"weather_location":""})", [](Settings& s) { s.weather_location = ""; }},
        {R"({"weather_location":")" + huge + R"("})", [&](Settings& s) { s.weather_location = huge.substr(0, 80); }},
        {R"({"theme":")" + huge + R"(","spotlight_shortcut":")" + huge + R"("})", same},
        {R"({"weather_location":["Recife"]})", same},
        // numbers: in range taken, the ends included; outside, or not a
        // plain unsigned integer, the current value
        {R"({"clip_limit":50})", [](Settings& s) { s.clip_limit = 50; }},
        {R"({"clip_limit":5000})", same},
        {R"({"clip_limit":50.0})", same},
        {R"({"clip_limit":5e1})", same},
        {R"({"clip_limit":-3})", same},
        {R"({"clip_limit":"50"})", same},
        {R"({"clip_limit":true})", same},
        {R"({"clip_limit":4294967296})", same},
        {R"({"clip_limit":20,"clip_panel_secs":30})", [](Settings& s) { s.clip_limit = 20, s.clip_panel_secs = 30; }},
        {R"({"clip_limit":19,"clip_panel_secs":31})", same},
        {R"({"task_notice_interval":1,"task_notice_duration":30})",
         [](Settings& s) { s.task_notice_interval = 1, s.task_notice_duration = 30; }},
        {R"({"task_notice_interval":241,"task_notice_duration":0})", same},
        {R"({"pomodoro_focus":180,"pomodoro_short":60,"pomodoro_long":90,"pomodoro_cycles":10})",
         [](Settings& s) { s.pomodoro_focus = 180, s.pomodoro_short = 60, s.pomodoro_long = 90, s.pomodoro_cycles = 10; }},
        {R"({"pomodoro_focus":0,"pomodoro_short":61,"pomodoro_long":91,"pomodoro_cycles":1})", same},
        {R"({"fps_target":0,"fps_opacity":30})", [](Settings& s) { s.fps_target = 0, s.fps_opacity = 30; }},
        {R"({"fps_target":1001,"fps_opacity":101})", same},
        // temperatures: critical stays above warning
        {R"({"fps_temp_warn":60,"fps_temp_crit":70})", [](Settings& s) { s.fps_temp_warn = 60, s.fps_temp_crit = 70; }},
        {R"({"fps_temp_warn":100,"fps_temp_crit":90})", [](Settings& s) { s.fps_temp_warn = 100, s.fps_temp_crit = 101; }},
        {R"({"fps_temp_warn":100,"fps_temp_crit":130})", [](Settings& s) { s.fps_temp_warn = 100, s.fps_temp_crit = 101; }},
        {R"({"fps_temp_warn":100})", [](Settings& s) { s.fps_temp_warn = 100, s.fps_temp_crit = 101; }},
        {R"({"fps_temp_warn":90,"fps_temp_crit":80})", [](Settings& s) { s.fps_temp_warn = 90; }},
        {R"({"fps_temp_warn":49,"fps_temp_crit":54})", same},
        {R"({"fps_temp_warn":110,"fps_temp_crit":120})", [](Settings& s) { s.fps_temp_warn = 110, s.fps_temp_crit = 120; }},
        // the tabs: all four off keeps the current four
        {R"({"tab_home":false,"tab_quick":false,"tab_files":false,"tab_clipboard":false})", same},
        {R"({"tab_quick":false,"tab_clipboard":false})", same},
        {R"({"tab_home":true,"tab_quick":false,"tab_clipboard":false})",
         [](Settings& s) { s.tab_home = true, s.tab_quick = false, s.tab_clipboard = false; }},
        // this device's own key
        {R"({"start_with_windows":false})", same},
        // the language: one of three, else "auto"
        {R"({"language":"es"})", [](Settings& s) { s.language = "es"; }},
        {R"({"language":"fr"})", [](Settings& s) { s.language = "auto"; }},
        {R"({"language":"PT"})", [](Settings& s) { s.language = "auto"; }},
        {R"({"language":"auto"})", [](Settings& s) { s.language = "auto"; }},
        {R"({"language":7})", same},
        // booleans, unknown keys and other kinds
        {R"({"quick_dock":true,"pill_weather":true})", [](Settings& s) { s.quick_dock = s.pill_weather = true; }},
        {R"({"quick_dock":1,"pill_weather":"true","media_pill":null,"eyes_dance":[false],"eyes_react":{}})", same},
        {R"({"Theme":"dark","themes":"dark","colour":"red","":1,"start_with_windows ":false})", same},
        {R"({})", same},
    };
    // One current record serves every case; each case edits its own copy in want.
    const Settings current = current_record();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remote.substr(0, 120));
        // Every remote text must parse first, so a failure below comes from the apply and not from
        // the test data.
        auto parsed = parse_strict(c.remote);
        ASSERT_TRUE(parsed.value) << parsed.error;
        Settings want = current;
        c.expect(want);
        // Comparing the serialised JSON makes a failure show every field of both records.
        EXPECT_EQ(settings_to_json(applied(current, *parsed.value)), settings_to_json(want));
    }
}

TEST(ApplyRemoteSettings, AWholeRecordFromAnotherMachineIsTakenExceptStartWithTheSystem) {
    Settings other;  // the defaults, every key different or equal: all allowed
    other.start_with_windows = false;
    other.language = "pt";
    // A full record with every key present, so each allowed value replaces the current one;
    // start_with_windows then stays true.
    const Settings got = applied(current_record(), settings_to_json_value(other));
    Settings want = other;
    want.start_with_windows = true;
    EXPECT_EQ(settings_to_json(got), settings_to_json(want));
}

// The third argument is what the value becomes when it is not in the list.
TEST(ApplyRemoteSettings, KeepAllowedValueComparesByteForByte) {
    std::string v = "dark";
    keep_allowed_value(v, {"dark", "light"}, "light");
    EXPECT_EQ(v, "dark");
    v = "DARK";
    keep_allowed_value(v, {"dark", "light"}, "light");
    EXPECT_EQ(v, "light");
}

// ---- the whole apply ----------------------------------------------------------

TEST(ApplyRemoteSettings, AValueThatIsNotAnObjectIsRefusedBeforeAnythingIsTouched) {
    // Each text parses as valid JSON but is not an object.
    for (const char* text : {"null", "[]", R"("theme")", "5", "true"}) {
        SCOPED_TRACE(text);
        AccountData d = SyncWorld::sync_on(true, 3);
        // Set so the check below can show that a refused apply leaves last_sync untouched.
        d.file.last_sync = "antes";
        SyncWorld s(d, current_record());
        // Version 9 and this time text are what a successful apply would record; the checks show
        // neither is stored.
        ApiResult r = apply_remote_settings(s.w.app, *parse_strict(text).value, 9, "agora");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, "local");
        EXPECT_EQ(r.error().message, "Configurações da conta inválidas.");
        EXPECT_EQ(s.live(), current_record());
        EXPECT_EQ(s.account().synced_version, 3);
        EXPECT_EQ(s.account().last_sync, "antes");
        EXPECT_TRUE(s.account().dirty);
        EXPECT_TRUE(s.w.shell.events.empty());
        EXPECT_TRUE(s.calls.empty());
        // The refused apply writes no settings.json.
        EXPECT_FALSE(std::filesystem::exists(s.w.data / "settings.json"));
    }
}

TEST(ApplyRemoteSettings, StoresSavesAnnouncesAndRecordsTheVersion) {
    SyncWorld s(SyncWorld::sync_on(true, 3), current_record());
    // A negative version and no last_sync are recorded as given; start_with_windows false is
    // dropped as this device's own key.
    ApiResult r = apply_remote_settings(s.w.app, Json{{"clip_limit", 80}, {"start_with_windows", false}}, -7,
                                        std::nullopt);
    ASSERT_TRUE(r.ok());
    Settings want = current_record();
    want.clip_limit = 80;
    EXPECT_EQ(s.live(), want);
    EXPECT_EQ(load_settings(s.w.data / "settings.json"), want);
    // settings_changed carries the full new record and comes before account_changed.
    ASSERT_EQ(s.w.shell.events.size(), 2u);
    EXPECT_EQ(s.w.shell.events[0].event, "settings_changed");
    EXPECT_EQ(dump_compact(s.w.shell.events[0].payload), settings_to_json(want));
    EXPECT_EQ(s.w.shell.events[1].event, "account_changed");
    const AccountFile a = s.account();
    EXPECT_EQ(a.synced_version, -7);
    EXPECT_EQ(a.last_sync, std::nullopt);
    // A successful apply clears dirty, since the stored record now matches the account's copy.
    EXPECT_FALSE(a.dirty);
    EXPECT_EQ(read_account_file(test::read_file(s.w.data / "account.json")), a);
    // A successful apply starts no timer, so no upload follows it.
    EXPECT_EQ(s.clock.started(), 0) << "an apply never schedules an upload";
}

TEST(ApplyRemoteSettings, RunsTheSettersSideEffectsForWhatChanged) {
    struct Case {
        const char* name;
        Json remote;
        std::vector<std::string> calls;
        std::vector<std::string> ops;
    };
    // Every case expects this call, even with no change: the launcher shortcut is registered again
    // on each apply, here with the fixture's Win+Space.
    const std::string spot = "spotlight_shortcut Win+Space";
    // A shortcut that canonicalises to the current value, as shift+alt+f does here, makes no call.
    // Turning the launcher off stops the search and hides its window; turning off only its files
    // stops the search.
    const Case cases[] = {
        {"nothing changes", Json::object(), {spot}, {}},
        {"always on top off", {{"always_on_top", false}}, {"side off", spot}, {"not_on_top main", "not_on_top side"}},
        {"always on top off with the side pill on",
         {{"always_on_top", false}, {"side_morvek", true}},
         {"side on", spot},
         {"not_on_top main", "not_on_top side"}},
        {"side pill on", {{"side_morvek", true}}, {"side off", spot}, {}},
        {"morvek shortcut", {{"morvek_shortcut", true}}, {"hotkey on", spot}, {}},
        {"game-mode shortcut", {{"fps_shortcut", "ctrl+alt+h"}}, {"fps_shortcut Ctrl+Alt+H", spot}, {}},
        {"same game-mode shortcut written otherwise", {{"fps_shortcut", "shift+alt+f"}}, {spot}, {}},
        {"launcher off", {{"spotlight", false}},
         {"spotlight_shortcut Win+Space", "stop_search", "spotlight_window off", "hide_spotlight"}, {}},
        {"launcher files off", {{"spotlight_files", false}}, {spot, "stop_search"}, {}},
        {"launcher and its files off", {{"spotlight", false}, {"spotlight_files", false}},
         {spot, "stop_search", "spotlight_window off", "hide_spotlight"}, {}},
        {"launcher shortcut", {{"spotlight_shortcut", "ctrl+space"}}, {"spotlight_shortcut Ctrl+Space"}, {}},
        {"language", {{"language", "es"}}, {spot, "tray"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyncWorld s;
        // Both windows must exist so the not_on_top operations have targets.
        s.w.shell.windows["main"] = {};
        s.w.shell.windows["side"] = {};
        // The UI language is process-wide, so it is reset before and after each case to keep the
        // cases apart.
        set_ui_language(UiLanguage::Portuguese);
        ApiResult r = apply_remote_settings(s.w.app, c.remote, 2, "x");
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(s.calls, c.calls);
        EXPECT_EQ(s.w.shell.ops, c.ops);
        if (c.remote.contains("language")) {
            // The language from the account's copy is applied to the running UI, not only stored.
            EXPECT_EQ(ui_language(), UiLanguage::Spanish);
        }
        set_ui_language(UiLanguage::Portuguese);
    }
}

TEST(ApplyRemoteSettings, AFailedSaveKeepsTheRecordButLeavesTheAccountAlone) {
    SyncWorld s(SyncWorld::sync_on(true, 3));
    // A non-empty folder at settings.json makes the save fail.
    std::filesystem::create_directories(s.w.data / "settings.json" / "in-the-way");
    ApiResult r = apply_remote_settings(s.w.app, Json{{"theme", "light"}}, 9, "agora");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "local");
    EXPECT_FALSE(r.error().message.empty());
    // The record in memory already holds the new value when the save fails; only the events and
    // the account fields are skipped.
    EXPECT_EQ(s.live().theme, "light");
    EXPECT_TRUE(s.w.shell.events.empty());
    EXPECT_EQ(s.account().synced_version, 3);
    EXPECT_TRUE(s.account().dirty);
}

TEST(ApplyRemoteSettings, APoisonedSettingsLockFailsBeforeAnythingChanges) {
    SyncWorld s(SyncWorld::sync_on(false, 3));
    // The settings lock is poisoned, so every later attempt to take it fails.
    s.settings->live.poison_for_test();
    ApiResult r = apply_remote_settings(s.w.app, Json{{"theme", "light"}}, 9, "agora");
    ASSERT_FALSE(r.ok());
    // The message comes from the lock, so the apply fails on taking it, before any side effect.
    EXPECT_EQ(r.error().message, "poisoned lock: another task failed inside");
    EXPECT_EQ(s.account().synced_version, 3);
    EXPECT_TRUE(s.calls.empty());
    // The upload path takes the same lock and so fails too, sending no request.
    EXPECT_FALSE(push_settings(s.w.app).ok()) << "nor can an upload read the record";
    EXPECT_TRUE(s.service->requests.empty());
}

}  // namespace
}  // namespace dz
