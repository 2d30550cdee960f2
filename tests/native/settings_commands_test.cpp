// The settings commands through the dispatcher: every setter's checks, its
// effects on the shell, the hooks and the flags, the file and the event.

#include "core/dispatcher.h"
#include "data_folder_fixture.h"
#include "core/language.h"
#include "core/desktop_flags.h"
#include "fake_autostart.h"
#include "fake_shell.h"
#include "settings/settings_commands.h"
#include "settings/settings_file.h"
#include "settings/settings_hooks.h"
#include "settings/settings_state.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace dz {
namespace {
namespace fs = std::filesystem;

using test::FakeAutostart;

// Runs the settings commands end to end by dispatching invocations through a CommandTable filled
// by register_settings_commands, against a fake shell, a fake autostart and a StateRegistry that
// owns the live settings and the hooks. Every hook is replaced by a lambda that appends a short
// tag, with its arguments, to calls, so a test can check which side effects ran and in what order.
// Replies come back through the invocation callback into a Reply, and expect_accepted and
// expect_refused then compare the reply, the live record, the saved file, the settings_changed
// events and the hook log together. reset_observations clears only the events, shell ops and
// calls, leaving the file and the live record for the next step of a test.
struct Reply {
    bool ok = false;
    Json value;
};

class SettingsCommandsTest : public ::testing::Test {
protected:
    // The settings file sits in a DEVODUZOR folder inside the temporary folder and does not exist
    // until a setter saves, which is what expect_refused relies on when it checks that nothing was
    // written.
    void SetUp() override {
        file = dir / "DEVODUZOR" / "settings.json";
        register_settings_commands(table);
        state = &states.manage(std::make_unique<SettingsState>(Settings{}, file));
        // The fake is registered under the Autostart type so the commands find it through that
        // interface; the downcast below keeps a typed pointer so tests can set enabled and refuse
        // on it.
        autostart = &states.manage<Autostart>(std::make_unique<FakeAutostart>());
        fake_autostart = static_cast<FakeAutostart*>(autostart);
        hooks = &states.manage(std::make_unique<SettingsHooks>());
        hooks->set_side_window_enabled = [this](App&, bool on) { calls.push_back("side " + yes(on)); };
        hooks->post_morvek_hotkey_toggle = [this](bool on) { calls.push_back("hotkey " + yes(on)); };
        hooks->apply_spotlight_shortcut = [this](const Settings& s) {
            calls.push_back("spotlight_shortcut " + s.spotlight_shortcut + " " + yes(s.spotlight) + " " +
                            s.spotlight_scope);
        };
        hooks->hide_spotlight = [this](App&) { calls.push_back("hide_spotlight"); };
        hooks->stop_search_worker = [this]() { calls.push_back("stop_search"); };
        hooks->spawn_spotlight_window_task = [this](App&, bool on) { calls.push_back("spotlight_window " + yes(on)); };
        hooks->apply_fps_shortcut = [this](const std::string& text) { calls.push_back("fps_shortcut " + text); };
        // The tag records the interface language at the moment the tray is rebuilt, so a test can
        // tell whether the language was switched before this hook ran.
        hooks->refresh_tray_menu = [this](App&) {
            calls.push_back(std::string("tray ") + language_code(ui_language()));
        };
        hooks->note_settings_changed = [this](App&) { calls.push_back("note"); };
        // A main window exists by default because the always_on_top setter refuses without one.
        shell.windows["main"] = {};
        // Refusal texts are compared in Portuguese, and the interface language is process-wide, so
        // SetUp and TearDown both reset it; without the reset, a test that switches language would
        // change the texts seen by the tests after it.
        set_ui_language(UiLanguage::Portuguese);
    }
    void TearDown() override { set_ui_language(UiLanguage::Portuguese); }
    static std::string yes(bool b) { return b ? "on" : "off"; }

    // r is captured by reference, so the reply is only seen if dispatch_command runs the callback
    // before returning, as every test here assumes; the EXPECT_TRUE checks that the dispatcher
    // found the command at all.
    Reply call(const std::string& command, Json args = Json::object()) {
        Reply r;
        Invocation inv{command, std::move(args), false, "settings", [&](bool ok, const Json& v) {
                           r.ok = ok;
                           r.value = v;
                       }};
        EXPECT_TRUE(dispatch_command(table, app, std::move(inv)));
        return r;
    }
    Reply flag(const std::string& key, bool v) { return call("set_setting", {{"key", key}, {"enabled", v}}); }
    Reply number(const std::string& key, uint32_t v) {
        return call("set_number_setting", {{"key", key}, {"value", v}});
    }
    Reply text(const std::string& key, const std::string& v) {
        return call("set_text_setting", {{"key", key}, {"value", v}});
    }
    // Reads through with_even_poisoned so the helpers can still inspect the record after a test
    // has poisoned the lock.
    Settings live() {
        return state->live.with_even_poisoned([](Settings& s) { return s; });
    }
    std::string file_text() { return test::read_file(file); }

    // An accepted change: answered with the record, saved, announced once,
    // the account told last.
    void expect_accepted(const Reply& r, const Settings& want) {
        ASSERT_TRUE(r.ok) << r.value.dump();
        // The reply is compared with the whole record serialised by settings_to_json, so a setter
        // must answer with every field, not just the one it changed.
        EXPECT_EQ(dump_compact(r.value), settings_to_json(want));
        EXPECT_EQ(live(), want);
        EXPECT_EQ(load_settings(file), want);
        // Exactly one event per accepted change, so a test making a second change calls
        // reset_observations first or the earlier event would still be counted.
        auto events = shell.events_named("settings_changed");
        ASSERT_EQ(events.size(), 1u);
        // An empty target means the event is not addressed to a single window.
        EXPECT_EQ(events[0].target, "");
        EXPECT_EQ(dump_compact(events[0].payload), settings_to_json(want));
        ASSERT_FALSE(calls.empty());
        // note_settings_changed must come after every other hook the setter runs.
        EXPECT_EQ(calls.back(), "note");
    }
    // A refusal: the text, and nothing changed anywhere.
    void expect_refused(const Reply& r, const std::string& message, const Settings& before) {
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value, Json(message));
        EXPECT_EQ(live(), before);
        // Because the file must be absent, tests that expect a refusal after an earlier accepted
        // change delete the file first.
        EXPECT_FALSE(fs::exists(file));
        EXPECT_TRUE(shell.events_named("settings_changed").empty());
        // The streamed message is built only when the expectation fails, that is when calls is not
        // empty, so front() has an element to read.
        EXPECT_TRUE(calls.empty()) << calls.front();
    }
    void reset_observations() {
        shell.events.clear();
        shell.ops.clear();
        calls.clear();
    }

    // Members initialise in declaration order: tmp comes before dir so tmp.path() is ready, and
    // app comes after shell and states because it is built from them.
    test::TempFolder tmp;
    fs::path dir = tmp.path(), file;
    test::FakeShell shell;
    StateRegistry states;
    App app{shell, states};
    CommandTable table;
    SettingsState* state = nullptr;
    Autostart* autostart = nullptr;
    FakeAutostart* fake_autostart = nullptr;
    SettingsHooks* hooks = nullptr;
    std::vector<std::string> calls;
};

// A plain flag runs no hook but the note.
TEST_F(SettingsCommandsTest, PlainFlagsAreStoredSavedAndAnnounced) {
    Settings want;
    want.pill_weather = true;
    expect_accepted(flag("pill_weather", true), want);
    EXPECT_EQ(calls, std::vector<std::string>{"note"});

    // The same value again still saves and announces.
    reset_observations();
    expect_accepted(flag("pill_weather", true), want);
}

// Keys match case-sensitively, and each setter accepts only keys of its own kind: a boolean key
// sent to the number setter gets the same unknown-key text as a key that exists nowhere. The
// default record serves as before for every case, since none of them may change it.
TEST_F(SettingsCommandsTest, UnknownOrOtherKindKeysAreRefused) {
    Settings before;
    for (auto [command, args] : std::vector<std::pair<std::string, Json>>{
             {"set_setting", {{"key", "clip_limit"}, {"enabled", true}}},
             {"set_setting", {{"key", "Auto_hide"}, {"enabled", true}}},
             {"set_number_setting", {{"key", "theme"}, {"value", 5}}},
             {"set_number_setting", {{"key", "auto_hide"}, {"value", 1}}},
             {"set_text_setting", {{"key", "clip_limit"}, {"value", "5"}}},
             {"set_text_setting", {{"key", "nothing"}, {"value", "x"}}},
         })
        expect_refused(call(command, args), "configuração desconhecida", before);
}

// A float where an unsigned number is expected is refused with a text naming the argument, and a
// missing enabled argument is refused too; neither reaches the setter, so no file appears.
TEST_F(SettingsCommandsTest, WrongArgumentTypesFailBeforeTheBody) {
    Reply r = call("set_number_setting", {{"key", "clip_limit"}, {"value", 200.0}});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.value.get<std::string>().find("value"), std::string::npos);
    Reply m = call("set_setting", {{"key", "auto_hide"}});
    EXPECT_FALSE(m.ok);
    EXPECT_FALSE(fs::exists(file));
}

// before leaves tab_clipboard as the only tab on, so turning it off is refused; once tab_files is
// on again, the same request is accepted.
TEST_F(SettingsCommandsTest, LastTabCannotBeTurnedOff) {
    Settings before;
    before.tab_home = before.tab_quick = before.tab_files = false;
    // Writing the record directly bypasses the commands, so no file exists yet for the refusal
    // check.
    state->live.with([&](Settings& s) { s = before; });
    expect_refused(flag("tab_clipboard", false), "Mantenha pelo menos uma aba ativa", before);

    Settings want = before;
    want.tab_files = true;
    expect_accepted(flag("tab_files", true), want);
    reset_observations();
    want.tab_clipboard = false;
    expect_accepted(flag("tab_clipboard", false), want);
}

// With side_morvek on, the side hook receives the opposite of always_on_top: false gives side on
// and true gives side off. Both windows follow the new value through the shell.
TEST_F(SettingsCommandsTest, AlwaysOnTopSetsTheWindowsAndTheSidePill) {
    state->live.with([](Settings& s) { s.side_morvek = true; });
    shell.windows["side"] = {};
    // main starts on top so the first change is visible.
    shell.windows["main"].on_top = true;

    Settings want;
    want.side_morvek = true;
    want.always_on_top = false;
    expect_accepted(flag("always_on_top", false), want);
    EXPECT_FALSE(shell.windows["main"].on_top);
    EXPECT_FALSE(shell.windows["side"].on_top);
    EXPECT_EQ(calls, (std::vector<std::string>{"side on", "note"}));

    reset_observations();
    want.always_on_top = true;
    expect_accepted(flag("always_on_top", true), want);
    EXPECT_TRUE(shell.windows["main"].on_top);
    EXPECT_EQ(calls, (std::vector<std::string>{"side off", "note"}));
}

// Both refusals come before the record changes: first for a missing main window, then with the
// shell's own error text for the main window operation, passed on unchanged.
TEST_F(SettingsCommandsTest, AlwaysOnTopIsRefusedWithoutMainOrWhenTheShellRefuses) {
    Settings before;
    shell.windows.erase("main");
    expect_refused(flag("always_on_top", false), "janela principal não encontrada", before);

    shell.windows["main"] = {};
    // fail_ops is keyed by shell operation name; the text given here becomes the reply.
    shell.fail_ops["not_on_top"] = "a janela recusou";
    expect_refused(flag("always_on_top", false), "a janela recusou", before);
}

TEST_F(SettingsCommandsTest, AlwaysOnTopIgnoresAFailureOnTheSideWindow) {
    // The side window is absent here; its failure must not stop the change.
    Settings want;
    want.always_on_top = false;
    expect_accepted(flag("always_on_top", false), want);
}

// The system switch is made before the record changes: when the fake refuses, its text is the
// reply, enabled stays true and the record stays at want.
TEST_F(SettingsCommandsTest, StartWithWindowsSwitchesTheSystemFirst) {
    Settings want;
    want.start_with_windows = true;
    expect_accepted(flag("start_with_windows", true), want);
    EXPECT_TRUE(fake_autostart->enabled);

    reset_observations();
    std::error_code ec;
    // The file saved by the first change is removed so expect_refused can check that the refusal
    // saved nothing.
    fs::remove(file, ec);
    fake_autostart->refuse = "Permission denied (os error 13)";
    expect_refused(flag("start_with_windows", false), "Permission denied (os error 13)", want);
    EXPECT_TRUE(fake_autostart->enabled);
}

// The cases run in order on one shared record, so each starts from what the previous one left; the
// spotlight cases, for instance, turn it off and then back on. Turning spotlight off reapplies the
// shortcut with the new state, hides the window, stops the search worker and closes the spotlight
// window, in that order; turning spotlight_files off only stops the search.
TEST_F(SettingsCommandsTest, FlagSideEffects) {
    struct Case {
        std::string key;
        bool value;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"side_morvek", true, {"side off", "note"}},  // always_on_top is on
        {"morvek_shortcut", true, {"hotkey on", "note"}},
        {"morvek_shortcut", false, {"hotkey off", "note"}},
        {"spotlight", false,
         {"spotlight_shortcut Win+Space off everywhere", "hide_spotlight", "stop_search", "spotlight_window off", "note"}},
        {"spotlight", true, {"spotlight_shortcut Win+Space on everywhere", "spotlight_window on", "note"}},
        {"spotlight_files", false, {"stop_search", "note"}},
        {"spotlight_files", true, {"note"}},
        {"eyes_dance", false, {"note"}},
    };
    for (const auto& c : cases) {
        reset_observations();
        Reply r = flag(c.key, c.value);
        ASSERT_TRUE(r.ok) << c.key;
        EXPECT_EQ(calls, c.calls) << c.key;
    }
    // side_morvek while always_on_top is off brings the side pill up.
    state->live.with([](Settings& s) { s.always_on_top = false; });
    reset_observations();
    ASSERT_TRUE(flag("side_morvek", true).ok);
    EXPECT_EQ(calls, (std::vector<std::string>{"side on", "note"}));
}

// desktop_flags is process-wide: eyes_active is on only while center_display is eyes and
// dynamic_morvek is on, and typing_active further needs eyes_typing. The first step shows the
// defaults have eyes_typing and dynamic_morvek on; the test ends with center_display on clock,
// leaving both flags off.
TEST_F(SettingsCommandsTest, EyesFlagsFollowTheirThreeFields) {
    DesktopFlags& f = desktop_flags();
    ASSERT_TRUE(text("center_display", "eyes").ok);
    EXPECT_TRUE(f.eyes_active);
    EXPECT_TRUE(f.typing_active);
    ASSERT_TRUE(flag("eyes_typing", false).ok);
    EXPECT_TRUE(f.eyes_active);
    EXPECT_FALSE(f.typing_active);
    ASSERT_TRUE(flag("eyes_typing", true).ok);
    ASSERT_TRUE(flag("dynamic_morvek", false).ok);
    EXPECT_FALSE(f.eyes_active);
    EXPECT_FALSE(f.typing_active);
    ASSERT_TRUE(flag("dynamic_morvek", true).ok);
    ASSERT_TRUE(text("center_display", "clock").ok);
    EXPECT_FALSE(f.eyes_active);
    EXPECT_FALSE(f.typing_active);
}

// Bounds are inclusive, for example clip_limit takes 20 through 1000 and refuses 19 and 1001, and
// the largest uint32_t is refused rather than wrapping. The cases share one record, so an accepted
// value stays for later cases; every refusal must answer the same out-of-range text and leave the
// record as it was.
TEST_F(SettingsCommandsTest, NumberRanges) {
    struct Case {
        std::string key;
        uint32_t value;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"task_notice_interval", 0, false}, {"task_notice_interval", 1, true}, {"task_notice_interval", 240, true},
        {"task_notice_interval", 241, false}, {"task_notice_duration", 30, true}, {"task_notice_duration", 31, false},
        {"pomodoro_focus", 180, true},      {"pomodoro_focus", 181, false},     {"pomodoro_short", 60, true},
        {"pomodoro_short", 61, false},      {"pomodoro_long", 90, true},        {"pomodoro_long", 91, false},
        {"pomodoro_cycles", 1, false},      {"pomodoro_cycles", 2, true},       {"pomodoro_cycles", 11, false},
        {"clip_panel_secs", 1, false},      {"clip_panel_secs", 30, true},      {"clip_limit", 19, false},
        {"clip_limit", 20, true},           {"clip_limit", 1000, true},         {"clip_limit", 1001, false},
        {"fps_target", 0, true},            {"fps_target", 1001, false},        {"fps_opacity", 29, false},
        {"fps_opacity", 100, true},         {"fps_temp_warn", 49, false},       {"fps_temp_warn", 111, false},
        {"fps_temp_crit", 54, false},       {"fps_temp_crit", 121, false},      {"clip_limit", 4294967295u, false},
    };
    for (const auto& c : cases) {
        Settings before = live();
        Reply r = number(c.key, c.value);
        EXPECT_EQ(r.ok, c.ok) << c.key << " " << c.value;
        if (!c.ok) {
            EXPECT_EQ(r.value, Json("valor fora do limite"));
            EXPECT_EQ(live(), before);
        } else {
            // Accepted keys must be known, so the index is dereferenced unchecked and used to read
            // the field back through its member pointer.
            auto idx = settings_key_index(c.key);
            EXPECT_EQ(live().*(settings_fields()[*idx].number), c.value);
        }
    }
}

// The critical threshold must be strictly above the warning one: with warn at 80, crit 80 is
// refused and 81 accepted.
TEST_F(SettingsCommandsTest, CriticalTemperatureMustStayAboveTheWarning) {
    Settings before;  // warn 80, crit 90
    expect_refused(number("fps_temp_crit", 80), "valor fora do limite", before);
    Settings want = before;
    want.fps_temp_crit = 81;
    expect_accepted(number("fps_temp_crit", 81), want);
    // The warning threshold is not compared with the critical one.
    reset_observations();
    want.fps_temp_warn = 110;
    expect_accepted(number("fps_temp_warn", 110), want);
}

// Each choice is an exact match, so a capital letter or a leading space makes it invalid, and each
// key answers its own refusal text. The cases share one record, and an accepted value such as
// theme light stays for the cases after it.
TEST_F(SettingsCommandsTest, TextChoices) {
    struct Case {
        std::string key;
        std::string value;
        std::string refusal;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {"theme", "light", ""},
        {"theme", "Light", "Tema inválido"},
        {"theme", " dark", "Tema inválido"},
        {"temperature_unit", "fahrenheit", ""},
        {"temperature_unit", "kelvin", "Unidade de temperatura inválida"},
        {"center_display", "eyes", ""},
        {"center_display", "", "Opção de exibição inválida"},
        {"notes_widget", "always", ""},
        {"notes_widget", "never", "Opção da faixa de notas inválida"},
        {"expand_mode", "delay", ""},
        {"expand_mode", "slow", "Modo de expansão inválido"},
        {"spotlight_scope", "desktop", ""},
        {"spotlight_scope", "Desktop", "Opção de local inválida"},
        {"fps_activation", "hotkey", ""},
        {"fps_activation", "manual", "Modo de ativação inválido"},
        {"fps_position", "right", ""},
        {"fps_position", "top", "Posição do HUD inválida"},
        {"fps_metric", "temperature", ""},
        {"fps_metric", "temp", "Métrica do HUD inválida"},
    };
    for (const auto& c : cases) {
        Settings before = live();
        Reply r = text(c.key, c.value);
        if (c.refusal.empty()) {
            ASSERT_TRUE(r.ok) << c.key << "=" << c.value << ": " << r.value.dump();
            auto idx = settings_key_index(c.key);
            EXPECT_EQ(live().*(settings_fields()[*idx].text), c.value);
        } else {
            EXPECT_FALSE(r.ok) << c.key << "=" << c.value;
            EXPECT_EQ(r.value, Json(c.refusal)) << c.key;
            EXPECT_EQ(live(), before);
        }
    }
}

// Only these three keys' refusals are translated; expand_mode answers in Portuguese even with the
// interface in English. TearDown puts the language back.
TEST_F(SettingsCommandsTest, ThreeRefusalsFollowTheInterfaceLanguage) {
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(text("fps_position", "top").value, Json("Invalid HUD position"));
    EXPECT_EQ(text("fps_activation", "x").value, Json("Invalid activation mode"));
    EXPECT_EQ(text("expand_mode", "x").value, Json("Modo de expansão inválido"));
    set_ui_language(UiLanguage::Spanish);
    EXPECT_EQ(text("fps_metric", "x").value, Json("Métrica del HUD no válida"));
}

// Anything but an exact supported code is stored as auto: upper case, a region suffix, an empty
// value and a leading space all become auto, while en is kept.
TEST_F(SettingsCommandsTest, LanguageIsNormalisedAndAppliedAtOnce) {
    for (auto [given, stored] : std::vector<std::pair<std::string, std::string>>{
             {"PT", "auto"}, {"pt-BR", "auto"}, {"", "auto"}, {" en", "auto"}, {"en", "en"}}) {
        ASSERT_TRUE(text("language", given).ok) << given;
        EXPECT_EQ(live().language, stored) << given;
    }
    reset_observations();
    Settings want = live();
    want.language = "es";
    expect_accepted(text("language", "es"), want);
    // The interface language is switched as soon as the value is stored.
    EXPECT_EQ(ui_language(), UiLanguage::Spanish);
    // The tray is rebuilt in the new language after the save, before the event.
    EXPECT_EQ(calls, (std::vector<std::string>{"tray es", "note"}));
}

// Trimming removes Unicode spaces too (no-break, ideographic, em space and newline), and an
// all-space value becomes empty. The 80-character limit counts characters after trimming, not
// bytes: 80 copies of é are 160 bytes and pass even with a space on each side, while 81 characters
// are refused.
TEST_F(SettingsCommandsTest, WeatherLocationIsTrimmedAndCountedInCharacters) {
    ASSERT_TRUE(text("weather_location", "  Lisboa  ").ok);
    EXPECT_EQ(live().weather_location, "Lisboa");
    ASSERT_TRUE(text("weather_location", "\u00a0\u3000Porto Alegre\u2003\n").ok);
    EXPECT_EQ(live().weather_location, "Porto Alegre");
    ASSERT_TRUE(text("weather_location", "   ").ok);
    EXPECT_EQ(live().weather_location, "");

    std::string eighty;
    for (int i = 0; i < 80; ++i) eighty += "\u00e9";  // 160 bytes
    ASSERT_TRUE(text("weather_location", " " + eighty + " ").ok);
    EXPECT_EQ(live().weather_location, eighty);
    Settings before = live();
    Reply r = text("weather_location", eighty + "a");
    EXPECT_EQ(r.value, Json("Nome da região muito longo"));
    EXPECT_EQ(live(), before);
}

// Shortcut text is parsed with modifiers in any order and case and with spaces around the plus
// signs, then stored in one fixed form: shift + ctrl + a becomes Ctrl+Shift+A. The spotlight hook
// receives the whole record, so changing spotlight_scope reapplies the shortcut with the new
// scope.
TEST_F(SettingsCommandsTest, ShortcutsAreStoredInCanonicalFormAndApplied) {
    Settings want;
    want.spotlight_shortcut = "Ctrl+Shift+A";
    expect_accepted(text("spotlight_shortcut", "shift + ctrl + a"), want);
    EXPECT_EQ(calls, (std::vector<std::string>{"spotlight_shortcut Ctrl+Shift+A on everywhere", "note"}));

    reset_observations();
    want.fps_shortcut = "Alt+Shift+F";
    expect_accepted(text("fps_shortcut", "shift+alt+f"), want);
    EXPECT_EQ(calls, (std::vector<std::string>{"fps_shortcut Alt+Shift+F", "note"}));

    reset_observations();
    want.spotlight_scope = "desktop";
    expect_accepted(text("spotlight_scope", "desktop"), want);
    EXPECT_EQ(calls.front(), "spotlight_shortcut Ctrl+Shift+A on desktop");

    reset_observations();
    std::error_code ec;
    // Removed so both refusals can be checked for saving nothing; a reserved combination and a
    // shortcut made of a modifier alone get their own texts.
    fs::remove(file, ec);
    expect_refused(text("spotlight_shortcut", "Win+L"), "Win + L é reservado pelo sistema", want);
    expect_refused(text("fps_shortcut", "Ctrl"), "Falta a tecla do atalho", want);
}

// A folder where the file goes makes the save fail with the system's error code in the reply, yet
// the record in memory keeps the change, as get_settings shows afterwards. No event is sent and no
// hook runs, not even the note.
TEST_F(SettingsCommandsTest, FailedSaveKeepsTheChangeInMemoryAndSendsNothing) {
    fs::create_directories(file);  // a folder where the file goes
    Reply r = flag("auto_hide", false);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.value.get<std::string>().find("(os error 21)"), std::string::npos) << r.value.dump();
    EXPECT_TRUE(shell.events_named("settings_changed").empty());
    EXPECT_TRUE(calls.empty());
    Reply g = call("get_settings");
    ASSERT_TRUE(g.ok);
    EXPECT_FALSE(g.value["auto_hide"].get<bool>());

    // Text setter: the language has changed already, the tray has not.
    Reply t = text("language", "en");
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(ui_language(), UiLanguage::English);
    EXPECT_TRUE(calls.empty());
}

// Every setter and get_settings answer the poisoned-lock text, while get_language still answers
// with the default preference auto; nothing is saved.
TEST_F(SettingsCommandsTest, PoisonedLockFailsEverySetterButNotGetLanguage) {
    state->live.poison_for_test();
    for (const Reply& r : {call("get_settings"), flag("auto_hide", true), number("clip_limit", 50),
                           text("theme", "light")}) {
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value, Json("poisoned lock: another task failed inside"));
    }
    Reply lang = call("get_language");
    ASSERT_TRUE(lang.ok);
    EXPECT_EQ(lang.value["pref"], "auto");
    EXPECT_FALSE(fs::exists(file));
}

// pref is the stored preference, except that an unknown one such as weird is reported as auto;
// lang is the resolved code.
TEST_F(SettingsCommandsTest, GetLanguageAnswersPreferenceAndResolvedCode) {
    state->live.with([](Settings& s) { s.language = "en"; });
    Reply en = call("get_language");
    ASSERT_TRUE(en.ok);
    EXPECT_EQ(en.value.dump(), R"({"lang":"en","pref":"en"})");

    state->live.with([](Settings& s) { s.language = "weird"; });
    // "auto" resolves from the environment; French then Portuguese gives pt.
    test::ScopedEnv env;
    env.set("LANGUAGE", "fr_FR:pt_BR");
    Reply a = call("get_language");
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.value.dump(), R"({"lang":"pt","pref":"auto"})");
}

// The reply holds every field, so the defaults of the untouched fields are compared too.
TEST_F(SettingsCommandsTest, GetSettingsAnswersTheWholeRecord) {
    state->live.with([](Settings& s) { s.clip_limit = 321; });
    Reply r = call("get_settings");
    ASSERT_TRUE(r.ok);
    Settings want;
    want.clip_limit = 321;
    EXPECT_EQ(dump_compact(r.value), settings_to_json(want));
}

// A registry holding only the settings state, with no hooks and no autostart: turning spotlight
// off must still succeed and send its event. The fixture's table and file path are reused, but not
// its shell or registry.
TEST_F(SettingsCommandsTest, WorksWithoutAnyHooksRegistered) {
    test::FakeShell other_shell;
    other_shell.windows["main"] = {};
    StateRegistry bare;
    bare.manage(std::make_unique<SettingsState>(Settings{}, file));
    App bare_app{other_shell, bare};
    Reply r;
    Invocation inv{"set_setting", {{"key", "spotlight"}, {"enabled", false}}, false, "settings",
                   [&](bool ok, const Json& v) { r = {ok, v}; }};
    ASSERT_TRUE(dispatch_command(table, bare_app, std::move(inv)));
    EXPECT_TRUE(r.ok) << r.value.dump();
    EXPECT_EQ(other_shell.events_named("settings_changed").size(), 1u);
}

}  // namespace
}  // namespace dz
