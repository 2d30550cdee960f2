// Game detection: which foreground window counts as a game, what one pass
// of the detection loop decides and how long it sleeps, and the status
// texts of the commands.

#include "game/game_candidate.h"
#include "game/game_commands.h"
#include "game/game_detection.h"
#include "game/game_state.h"
#include "game/hud_payload.h"
#include "core/language.h"
#include "desktop_fixture.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

// Passed as the caller's own pid, so a foreground window of that pid is rejected.
constexpr long kOwnPid = 4242;

// A reading that qualifies: a visible window whose rectangle equals its monitor's. Each case in
// the table changes one field of it.
GameWindowReading full_screen_game() {
    GameWindowReading r;
    r.exists = true;
    r.window = 0x3a00007;
    r.pid = 1234;
    r.visible = true;
    r.class_name = "Cs2";
    r.stem = "cs2";
    r.monitor = EdgeRect{1920, 0, 4480, 1440};
    r.window_rect = EdgeRect{1920, 0, 4480, 1440};
    r.refresh_hz = 144;
    return r;
}

TEST(GameCandidateFrom, Table) {
    struct Case {
        const char* what;
        std::function<void(GameWindowReading&)> change;
        bool candidate;
        bool covers;
    };
    // Covering means reaching every monitor edge; going past them still counts. A full-screen
    // state covers even when the rectangle is stale. An unreadable rectangle keeps the candidate
    // but not the cover. The rejections need a window, visibility, no minimising, a foreign pid, a
    // non-shell window, a stem and a monitor.
    const Case cases[] = {
        {"a borderless window exactly the size of its monitor", [](GameWindowReading&) {}, true, true},
        {"a window larger than its monitor", [](GameWindowReading& r) { r.window_rect = EdgeRect{1900, -20, 4500, 1460}; },
         true, true},
        {"a maximised window stopping at a panel",
         [](GameWindowReading& r) { r.window_rect = EdgeRect{1920, 0, 4480, 1400}; }, true, false},
        {"full-screen state with a rectangle not yet updated",
         [](GameWindowReading& r) {
             r.window_rect = EdgeRect{2000, 100, 2800, 700};
             r.fullscreen_state = true;
         },
         true, true},
        {"a window whose rectangle cannot be read", [](GameWindowReading& r) { r.window_rect.reset(); }, true, false},
        {"no foreground window", [](GameWindowReading& r) { r.exists = false; }, false, false},
        {"hidden", [](GameWindowReading& r) { r.visible = false; }, false, false},
        {"minimised", [](GameWindowReading& r) { r.minimized = true; }, false, false},
        {"no process", [](GameWindowReading& r) { r.pid = 0; }, false, false},
        {"our own process", [](GameWindowReading& r) { r.pid = kOwnPid; }, false, false},
        {"a desktop or dock window", [](GameWindowReading& r) { r.shell_type = true; }, false, false},
        {"a Windows shell class", [](GameWindowReading& r) { r.class_name = "Shell_TrayWnd"; }, false, false},
        {"no executable stem", [](GameWindowReading& r) { r.stem.reset(); }, false, false},
        {"no monitor", [](GameWindowReading& r) { r.monitor.reset(); }, false, false},
    };
    for (const auto& c : cases) {
        // A new baseline per case keeps the changes from adding up.
        GameWindowReading r = full_screen_game();
        c.change(r);
        auto got = game_candidate_from(r, kOwnPid);
        ASSERT_EQ(got.has_value(), c.candidate) << c.what;
        // A rejected case has nothing more to compare.
        if (!got) continue;
        EXPECT_EQ(got->covers_monitor, c.covers) << c.what;
        EXPECT_EQ(got->name, "cs2") << c.what;
        EXPECT_EQ(got->pid, 1234u) << c.what;
        EXPECT_EQ(got->refresh_hz, 144u) << c.what;
        EXPECT_EQ(got->window, 0x3a00007u) << c.what;
        EXPECT_EQ(got->monitor, (EdgeRect{1920, 0, 4480, 1440})) << c.what;
    }
}

TEST(GameExclusion, ListsAreComparedAfterAsciiLowerCasing) {
    struct Case {
        const char* name;
        bool excluded;
    };
    const Case cases[] = {
        {"Chrome", true},       {"OBS64", true},     {"firefox-esr", true}, {"nautilus", true},
        {"devoduzor", true},    {"morvek", true},    {"soffice", true},     {"cs2", false},
        {"dz_test_window", false}, {"obs64x", false}, {"chrome ", false},   {"", false},
    };
    // Only the case is folded: "obs64x" and "chrome " do not match, so the match is on the whole
    // name, not a prefix. An empty name is never excluded.
    for (const auto& c : cases) EXPECT_EQ(excluded_from_games(c.name), c.excluded) << c.name;
    // Each list entry must already be lower case, or a lowered name could never equal it.
    for (auto n : NON_GAME_PROCESSES) EXPECT_EQ(ascii_lower(n), std::string(n)) << n;
}

// Starts from the default settings and applies one change.
Settings with(const std::function<void(Settings&)>& fn) {
    Settings s = make_default_settings();
    fn(s);
    return s;
}

TEST(DetectionPeriod, FollowsTheModeAndTheActivation) {
    using std::chrono::milliseconds;
    // Unreadable settings poll every 1000 ms, FPS mode off every 2000 ms, and the defaults every
    // 750 ms. "Auto" with a capital gets the same 1200 ms as "hotkey", not the defaults' period.
    EXPECT_EQ(detection_period(std::nullopt), milliseconds(1000));
    EXPECT_EQ(detection_period(with([](Settings& s) { s.fps_mode = false; })), milliseconds(2000));
    EXPECT_EQ(detection_period(with([](Settings&) {})), milliseconds(750));
    EXPECT_EQ(detection_period(with([](Settings& s) { s.fps_activation = "hotkey"; })), milliseconds(1200));
    EXPECT_EQ(detection_period(with([](Settings& s) { s.fps_activation = "Auto"; })), milliseconds(1200));
}

struct DetectionPassTest : ::testing::Test {
    // Both sides set Portuguese, which the expected texts use, so the English set in a test does
    // not leak out.
    void SetUp() override { set_ui_language(UiLanguage::Portuguese); }
    void TearDown() override { set_ui_language(UiLanguage::Portuguese); }
};

TEST_F(DetectionPassTest, Table) {
    GameCandidate game = *game_candidate_from(full_screen_game(), kOwnPid);
    GameCandidate windowed = game;
    windowed.covers_monitor = false;
    GameCandidate browser = game;
    browser.name = "chrome";
    using K = DetectionVerdict::Kind;
    struct Case {
        const char* what;
        std::optional<Settings> settings;
        bool request;
        std::optional<GameCandidate> front;
        K kind;
        const char* status;
        bool takes_request;
        bool probes;
    };
    const Settings hotkey = with([](Settings& s) { s.fps_activation = "hotkey"; });
    const Settings off = with([](Settings& s) { s.fps_mode = false; });
    const Settings autom = with([](Settings&) {});
    // The flags show how far each pass gets. Unreadable settings call neither function. With the
    // mode off, the request is not taken, so it waits. Hotkey mode takes the request but looks at
    // the foreground only when one is pending. The default mode always takes the request and
    // looks. An excluded name gets the same text as a window that does not cover its monitor.
    const Case cases[] = {
        {"poisoned settings decide nothing", std::nullopt, true, game, K::Nothing, "", false, false},
        {"off: the request waits", off, true, game, K::Status, "Modo FPS está desligado nas Configurações.", false,
         false},
        {"hotkey mode without a request", hotkey, false, game, K::Nothing, "", true, false},
        {"hotkey mode with a request", hotkey, true, game, K::Start, "Iniciando monitoramento de cs2\u2026", true,
         true},
        {"auto uses up a pending request", autom, true, game, K::Start, "Iniciando monitoramento de cs2\u2026", true,
         true},
        {"auto without a foreground window", autom, false, std::nullopt, K::Status,
         "Aguardando um jogo em primeiro plano.", true, true},
        {"a window that does not cover its monitor", autom, false, windowed, K::Status,
         "Aguardando um jogo em tela cheia ou sem bordas.", true, true},
        {"a browser covering its monitor", autom, false, browser, K::Status,
         "Aguardando um jogo em tela cheia ou sem bordas.", true, true},
    };
    for (const auto& c : cases) {
        bool took = false, probed = false;
        DetectionVerdict v = detection_pass(
            c.settings,
            [&] {
                took = true;
                return c.request;
            },
            [&] {
                probed = true;
                return c.front;
            });
        EXPECT_EQ(v.kind, c.kind) << c.what;
        EXPECT_EQ(v.status, c.status) << c.what;
        EXPECT_EQ(took, c.takes_request) << c.what;
        EXPECT_EQ(probed, c.probes) << c.what;
        // A game is attached only to a Start verdict.
        EXPECT_EQ(v.game.has_value(), c.kind == K::Start) << c.what;
    }
}

TEST_F(DetectionPassTest, TheNameIsFilledInAfterTranslating) {
    set_ui_language(UiLanguage::English);
    GameWindowReading r = full_screen_game();
    // The stem is itself a placeholder. The status keeps it as written, because the name is put in
    // once, after the translation is chosen.
    r.stem = "{name}";
    DetectionVerdict v = detection_pass(
        with([](Settings&) {}), [] { return false; }, [&] { return game_candidate_from(r, kOwnPid); });
    EXPECT_EQ(v.status, "Starting monitoring for {name}\u2026");
}

// Registers the game commands into a fresh table and clears the game flags and the HUD payload
// around each test.
struct GameCommandsTest : test::DesktopTest {
    CommandTable table;
    void SetUp() override {
        DesktopTest::SetUp();
        reset_game_state_for_test();
        reset_hud_payload_for_test();
        set_ui_language(UiLanguage::Portuguese);
        register_game_commands(table);
    }
    void TearDown() override {
        reset_game_state_for_test();
        reset_hud_payload_for_test();
        set_ui_language(UiLanguage::Portuguese);
        DesktopTest::TearDown();
    }
    // `out` is read right after dispatch, so each command must reply before dispatch returns;
    // without a reply the result is empty. The caller is the "settings" window.
    std::string call(const std::string& name) {
        std::string out;
        Invocation inv;
        inv.command = name;
        inv.args = Json::object();
        inv.window = "settings";
        inv.reply = [&](bool ok, const Json& v) { out = (ok ? "ok " : "err ") + v.dump(); };
        EXPECT_TRUE(dispatch_command(table, app, std::move(inv)));
        return out;
    }
};

TEST_F(GameCommandsTest, StatusStartAndStop) {
    EXPECT_EQ(call("fps_status"), R"(ok {"active":false,"status":""})");
    // fps_start only raises the request. It reports inactive with a waiting text.
    EXPECT_EQ(call("fps_start"), R"(ok {"active":false,"status":"Atalho recebido; aguardando um jogo em tela cheia."})");
    EXPECT_TRUE(game_flags().manual_request.load());

    game_flags().session_active = true;
    game_flags().hud_expanded = true;
    // Stop clears the request and the panel and reports inactive even though a session was active.
    // It sends fps_hud_closing to "hud" with a null payload.
    EXPECT_EQ(call("fps_stop"), R"(ok {"active":false,"status":"Modo FPS encerrado."})");
    EXPECT_FALSE(game_flags().manual_request.load());
    EXPECT_FALSE(game_flags().hud_expanded.load());
    ASSERT_EQ(shell.events_named("fps_hud_closing").size(), 1u);
    EXPECT_EQ(shell.events_named("fps_hud_closing")[0].target, "hud");
    EXPECT_TRUE(shell.events_named("fps_hud_closing")[0].payload.is_null());

    // Without a session the closing event still goes out.
    EXPECT_EQ(call("fps_stop"), R"(ok {"active":false,"status":"Modo FPS encerrado."})");
    EXPECT_EQ(shell.events_named("fps_hud_closing").size(), 2u);
}

TEST_F(GameCommandsTest, TextsFollowTheLanguageInForceWhenSet) {
    set_ui_language(UiLanguage::English);
    // The status text is fixed in the language in force when it is set. After switching to
    // Spanish, fps_status still returns the English text from fps_start, while fps_stop writes its
    // text in Spanish.
    EXPECT_EQ(call("fps_start"), R"(ok {"active":false,"status":"Shortcut received; waiting for a full-screen game."})");
    set_ui_language(UiLanguage::Spanish);
    EXPECT_EQ(call("fps_status"), R"(ok {"active":false,"status":"Shortcut received; waiting for a full-screen game."})");
    EXPECT_EQ(call("fps_stop"), R"(ok {"active":false,"status":"Modo FPS cerrado."})");
}

TEST_F(GameCommandsTest, StatusWithAQuoteIsEscapedAndAPoisonedStatusReadsEmpty) {
    set_fps_status_text("Ativo: \"x\"\n");
    // The quote and the newline come back escaped by the JSON dump.
    EXPECT_EQ(call("fps_status"), R"(ok {"active":false,"status":"Ativo: \"x\"\n"})");
    poison_fps_status_for_test();
    // Once poisoned, the setter's text is dropped and the status reads empty.
    set_fps_status_text("dropped");
    EXPECT_EQ(call("fps_status"), R"(ok {"active":false,"status":""})");
}

TEST_F(GameCommandsTest, HudStateIsNullUntilAPayloadIsPublished) {
    EXPECT_EQ(call("fps_hud_state"), "ok null");
    HudPayload p;
    p.position = "left";
    p.name = "cs2";
    publish_hud_payload(app, p);
    // rfind at position 0 checks a prefix: the payload starts with "position", then "name".
    EXPECT_EQ(call("fps_hud_state").rfind("ok {\"position\":\"left\",\"name\":\"cs2\"", 0), 0u);
    clear_last_hud_payload();
    EXPECT_EQ(call("fps_hud_state"), "ok null");
    publish_hud_payload(app, p);
    poison_hud_payload_for_test();
    // A poisoned payload reads as null even right after a publish.
    EXPECT_EQ(call("fps_hud_state"), "ok null");
}

}  // namespace
}  // namespace dz
