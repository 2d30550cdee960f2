// A measurement session in virtual time with a fake capture, fake sensors
// and a fake process: what the HUD is sent pass by pass, the status texts,
// the hotkey's panel, and how each way of ending tears down and reports.

#include "game/fps_hotkey.h"
#include "game/game_commands.h"
#include "game/game_detection.h"
#include "game/game_session.h"
#include "game/game_state.h"
#include "game/hud_payload.h"
#include "core/language.h"
#include "desktop_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dz {
namespace {

using std::chrono::milliseconds;

// Shared record of one capture's life, kept in the fixture so the test can still read it after the
// session has destroyed the FakeCapture it handed out. By default, frames returns an empty
// snapshot at every time. snapshots_after_stop counts the snapshot() calls made after stop().
// source is what present_source() reports and what the HUD payload shows as "source".
struct CaptureLog {
    std::function<FrameSnapshot(milliseconds)> frames = [](milliseconds) { return FrameSnapshot{}; };
    bool stopped = false;
    int snapshots_after_stop = 0;
    uint32_t source = 1;
};

// Holds references to the fixture's log and clock, so every snapshot is computed for the current
// virtual time and every call after stop() is counted.
struct FakeCapture : SessionCapture {
    CaptureLog& log;
    test::VirtualTime& vt;
    FakeCapture(CaptureLog& l, test::VirtualTime& t) : log(l), vt(t) {}
    FrameSnapshot snapshot() override {
        if (log.stopped) ++log.snapshots_after_stop;
        return log.frames(vt.now);
    }
    uint32_t present_source() override { return log.source; }
    void stop() override { log.stopped = true; }
};

// Appends the virtual time of every sample() call to the fixture's list, which lets a test check
// the sampling rhythm. It then returns the fixture's reading for that time. The three sample()
// arguments are ignored.
struct FakeSampler : HardwareSampler {
    std::vector<milliseconds>& calls;
    test::VirtualTime& vt;
    std::function<HardwareReading(milliseconds)> reading;
    FakeSampler(std::vector<milliseconds>& c, test::VirtualTime& t, std::function<HardwareReading(milliseconds)> r)
        : calls(c), vt(t), reading(std::move(r)) {}
    HardwareReading sample(bool, bool, uint32_t) override {
        calls.push_back(vt.now);
        return reading(vt.now);
    }
};

// Reads the fixture's game_running through a reference, so a callback scheduled with vt.at that
// clears the flag makes alive() false at the session's next check.
struct FakeWatch : ProcessWatch {
    bool& running;
    explicit FakeWatch(bool& r) : running(r) {}
    bool alive() override { return running; }
};

// Steady figures derived from one fps value: for example, 100 fps gives a 10 ms frame, low1 90 and
// low01 80, which are the values the first session test asserts in the payload and the report.
FrameSnapshot steady(float fps) {
    FrameSnapshot s;
    s.fps = fps;
    s.frame_ms = 1000.0f / fps;
    s.low1 = fps - 10;
    s.low01 = fps - 20;
    s.frame_count = 6000;
    s.stutters = 2;
    return s;
}

// Drives run_fps_session or a detection pass entirely in virtual time. Every service the session
// uses is a lambda over this fixture's fields, so a test changes behaviour by assigning those
// fields, either before run() or from vt.at callbacks.
struct GameSessionTest : test::DesktopTest {
    test::VirtualTime vt;
    CaptureLog capture;
    bool capture_fails = false;
    bool game_running = true;
    std::optional<GameCandidate> front;
    std::vector<milliseconds> samples;
    std::function<HardwareReading(milliseconds)> reading = [](milliseconds) { return HardwareReading{}; };
    std::vector<SessionSummary> reports;
    std::vector<std::pair<milliseconds, std::string>> statuses;  // the status at every sleep
    GameCandidate game;
    GameServices services;
    // now() is base plus vt.now, so any interval the session measures on this clock equals the
    // virtual time that passed.
    const MonoTime base = MonoTime{} + std::chrono::hours(1000);
    // Wall times in reports are wall_base plus virtual time: a session whose window appeared at
    // 300 ms reports started_at 1'765'000'000'300.
    const WallTime wall_base = WallTime{} + std::chrono::milliseconds(1'765'000'000'000);

    void SetUp() override {
        DesktopTest::SetUp();
        // Game state and the last HUD payload are reached through free functions rather than
        // through the fixture, so they are reset here and again in TearDown to keep one test from
        // seeing another's leftovers.
        reset_game_state_for_test();
        reset_hud_payload_for_test();
        // Every expected status text below is in Portuguese, so the UI language is fixed before
        // any text is produced.
        set_ui_language(UiLanguage::Portuguese);
        // The shell stamps its timeline with this virtual clock, which is why the timeline times
        // compared below are in virtual milliseconds.
        shell.clock = &vt;
        game.name = "cs2";
        game.pid = 777;
        game.monitor = EdgeRect{0, 0, 1920, 1080};
        game.refresh_hz = 144;
        game.covers_monitor = true;
        // The probe returns the same game that is running, so by default the session never sees
        // the foreground change.
        front = game;
        services.probe = [this] { return front; };
        services.watch_process = [this](uint32_t pid) -> std::unique_ptr<ProcessWatch> {
            EXPECT_EQ(pid, 777u);
            return std::make_unique<FakeWatch>(game_running);
        };
        services.start_capture = [this](const GameCandidate& g) -> Result<std::unique_ptr<SessionCapture>> {
            EXPECT_EQ(g.pid, 777u);
            // With capture_fails set, the session gets a failed capture and has to run on sensors
            // alone.
            if (capture_fails) return Result<std::unique_ptr<SessionCapture>>::fail("no Present");
            return std::unique_ptr<SessionCapture>(std::make_unique<FakeCapture>(capture, vt));
        };
        services.open_sampler = [this]() -> std::unique_ptr<HardwareSampler> {
            return std::make_unique<FakeSampler>(samples, vt, [this](milliseconds t) { return reading(t); });
        };
        services.write_report = [this](App&, const SessionSummary& s) { reports.push_back(s); };
        services.clock.now = [this] { return base + vt.now; };
        services.clock.wall = [this] { return wall_base + vt.now; };
        // The status is recorded before time advances, so a status that a pass writes is first
        // seen at the following sleep.
        services.clock.sleep = [this](milliseconds d) {
            statuses.emplace_back(vt.now, fps_status_snapshot().status);
            vt.sleep(d);
        };
        // run() calls the session directly without a detection pass, so the flag that detection
        // would otherwise set is set here.
        game_flags().session_active = true;
    }
    void TearDown() override {
        reset_game_state_for_test();
        reset_hud_payload_for_test();
        // The hotkey test leaves the panel state changed, so it is reset along with the rest.
        reset_fps_hotkey_for_test();
        DesktopTest::TearDown();
    }

    // Runs one whole session on the fixture's game synchronously; it returns only once the session
    // has ended and torn down.
    void run() { run_fps_session(app, game, services, fps_stop_count()); }

    // Every fps_hud payload with the virtual time it went out at.
    std::vector<std::pair<milliseconds, Json>> huds() const {
        std::vector<std::pair<milliseconds, Json>> out;
        // Walks shell.events once, in order. The nth "emit hud fps_hud" entry of the timeline is
        // matched with the nth fps_hud event, and any events with other names are skipped over.
        size_t i = 0;
        for (const auto& [t, step] : shell.timeline) {
            if (step != "emit hud fps_hud") continue;
            while (i < shell.events.size() && shell.events[i].event != "fps_hud") ++i;
            out.emplace_back(t, shell.events[i].payload);
            ++i;
        }
        return out;
    }
    std::vector<std::string> status_texts() const {
        std::vector<std::string> out;
        for (const auto& [t, s] : statuses)
            if (out.empty() || out.back() != s) out.push_back(s);
        // The status left after the run is appended even if it equals the last one seen at a
        // sleep, so a session that ends without changing the status shows that text twice.
        out.push_back(fps_status_snapshot().status);
        return out;
    }
};

// A nonzero first argument wins as it stands (240 or 30). With zero, the refresh rate is used
// (144, 61, 60), and a refresh rate of zero falls back to 60.
TEST(SessionRules, TargetTable) {
    EXPECT_EQ(hud_target(0, 144), 144u);
    EXPECT_EQ(hud_target(0, 61), 61u);
    EXPECT_EQ(hud_target(0, 60), 60u);
    EXPECT_EQ(hud_target(0, 0), 60u);
    EXPECT_EQ(hud_target(240, 60), 240u);
    EXPECT_EQ(hud_target(30, 144), 30u);
}

// A missing or NaN reading never replaces the other value; only when both are missing or NaN is
// the result NaN.
TEST(SessionRules, MaximumTemperatureIgnoresNaN) {
    const float nan = std::nanf("");
    EXPECT_EQ(max_temperature(std::nullopt, 70), 70);
    EXPECT_EQ(max_temperature(80.0f, 70), 80);
    EXPECT_EQ(max_temperature(60.0f, 70), 70);
    EXPECT_EQ(max_temperature(nan, 70), 70);
    EXPECT_EQ(max_temperature(65.0f, nan), 65);
    EXPECT_TRUE(std::isnan(max_temperature(std::nullopt, nan)));
}

// Passes fall at 800, 1300 and so on. The game's exit at 3100 is first noticed by the pass at
// 3300, which sets ended_at, the fade and the close.
TEST_F(GameSessionTest, AGameThatPresentsUntilItExitsIsShownAndReported) {
    capture.frames = [](milliseconds) { return steady(100); };
    reading = [](milliseconds t) {
        HardwareReading r;
        // The temperature drops after the first two samples, so the report's maximum (71) must
        // come from an earlier sample rather than the last one.
        r.gpu_temp = t < milliseconds(2000) ? 71.0f : 64.0f;
        r.gpu_usage = 55;
        r.cpu_usage = 20;
        // 3 GiB plus a few bytes must come out as exactly 3072 MB, so the leftover bytes below one
        // MB are dropped.
        r.vram_used = (uint64_t{3} << 30) + 12345;
        r.vram_total = uint64_t{8} << 30;
        return r;
    };
    vt.at(milliseconds(3100), [this] { game_running = false; });
    run();

    // First payload before the window, main hidden, the window 300 ms later.
    ASSERT_GE(shell.timeline.size(), 3u);
    EXPECT_EQ(shell.timeline[0], std::make_pair(milliseconds(0), std::string("emit hud fps_hud")));
    EXPECT_EQ(shell.timeline[1], std::make_pair(milliseconds(0), std::string("emit main fps_mode_transition")));
    EXPECT_EQ(shell.events_named("fps_mode_transition")[0].payload, "hide");
    auto all = huds();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[0].second["ready"], false);
    EXPECT_EQ(all[0].second["fps"], 0.0);
    EXPECT_TRUE(all[0].second["gpu_temp"].is_null());
    EXPECT_EQ(all[0].second["target"], 144);
    EXPECT_EQ(shell.time_of("show hud"), milliseconds(300));

    // Passes every 500 ms after the window: steady figures and sensors.
    const Json& p = all[1].second;
    EXPECT_EQ(all[1].first, milliseconds(800));
    EXPECT_EQ(p["fps"], 100.0);
    EXPECT_EQ(p["avg_fps"], 100.0);
    EXPECT_EQ(p["frame_ms"], 10.0);
    EXPECT_EQ(p["low1"], 90.0);
    EXPECT_EQ(p["low01"], 80.0);
    EXPECT_EQ(p["ready"], true);
    EXPECT_EQ(p["gpu_temp"], 71.0);
    EXPECT_EQ(p["vram_used_mb"], 3072);
    EXPECT_EQ(p["vram_total_mb"], 8192);
    EXPECT_TRUE(p["cpu_temp"].is_null());
    EXPECT_EQ(p["source"], 1);
    // The payload carries exactly 24 fields; adding or removing one changes this count.
    EXPECT_EQ(p.size(), 24u);
    // Sensors once per elapsed whole second.
    EXPECT_EQ(samples, (std::vector<milliseconds>{milliseconds(800), milliseconds(1800), milliseconds(2800)}));

    // The game ended: capture stopped before the last figures were taken.
    EXPECT_TRUE(capture.stopped);
    // Exactly one snapshot follows stop(): the final figures for the report are read from a
    // capture that has already stopped.
    EXPECT_EQ(capture.snapshots_after_stop, 1);
    ASSERT_EQ(reports.size(), 1u);
    const SessionSummary& r = reports[0];
    EXPECT_EQ(r.game, "cs2");
    EXPECT_EQ(r.pid, 777u);
    EXPECT_EQ(r.started_at, 1'765'000'000'300u);
    EXPECT_EQ(r.ended_at, 1'765'000'003'300u);
    EXPECT_EQ(r.fps, 100.0f);
    EXPECT_EQ(r.low1, 90.0f);
    EXPECT_EQ(r.low01, 80.0f);
    EXPECT_EQ(r.stutters, 2u);
    EXPECT_EQ(r.max_gpu_temp, 71.0f);
    EXPECT_FALSE(r.still_running);
    EXPECT_FALSE(r.exit_code.has_value());

    // Fade, then the window goes and main comes back.
    EXPECT_EQ(shell.time_of("emit hud fps_hud_closing"), milliseconds(3300));
    EXPECT_EQ(shell.time_of("close hud"), milliseconds(3600));
    EXPECT_EQ(shell.events_named("fps_mode_transition").back().payload, "show");
    EXPECT_FALSE(shell.window_exists("hud"));
    EXPECT_FALSE(last_hud_payload().has_value());
    EXPECT_EQ(status_texts(), (std::vector<std::string>{"", "Ativo: cs2", "Aguardando outro jogo em tela cheia."}));
}

// The presses at 1000, 2000 and 2500 ms are first reflected in the payloads at 1300, 2300 and
// 2800, and each press also emits fps_hud_expanded to the hud window.
TEST_F(GameSessionTest, TheHotkeyOpensAndClosesThePanelAndTheNextSessionStartsClosed) {
    capture.frames = [](milliseconds) { return steady(60); };
    vt.at(milliseconds(1000), [this] { on_fps_hotkey_press(app); });
    vt.at(milliseconds(2000), [this] { on_fps_hotkey_press(app); });
    vt.at(milliseconds(2500), [this] { on_fps_hotkey_press(app); });
    vt.at(milliseconds(3000), [this] { game_running = false; });
    run();
    auto expanded = shell.events_named("fps_hud_expanded");
    ASSERT_EQ(expanded.size(), 3u);
    EXPECT_EQ(expanded[0].payload, true);
    EXPECT_EQ(expanded[1].payload, false);
    EXPECT_EQ(expanded[2].payload, true);
    EXPECT_EQ(expanded[0].target, "hud");
    std::vector<bool> seen;
    for (const auto& [t, p] : huds()) seen.push_back(p["expanded"].get<bool>());
    EXPECT_EQ(seen, (std::vector<bool>{false, false, true, true, false, true, true}));
    // The session closes the panel and clears any request when it ends, so the next session starts
    // with the panel closed.
    EXPECT_FALSE(game_flags().hud_expanded.load());
    EXPECT_FALSE(game_flags().manual_request.load());

    // Outside a session a press asks for one and closes the panel.
    game_flags().session_active = false;
    game_flags().hud_expanded = true;
    on_fps_hotkey_press(app);
    EXPECT_TRUE(game_flags().manual_request.load());
    EXPECT_FALSE(game_flags().hud_expanded.load());
    // Outside a session the press emits no fps_hud_expanded, so the count stays at the three sent
    // during the session.
    EXPECT_EQ(shell.events_named("fps_hud_expanded").size(), 3u);
}

// Frames stop after 1500 ms, so the last fresh figure is the one read at 1300.
TEST_F(GameSessionTest, AGameThatStopsPresentingIsHeldForTwoSecondsThenShowsZeros) {
    capture.frames = [](milliseconds t) { return t < milliseconds(1500) ? steady(120) : FrameSnapshot{}; };
    vt.at(milliseconds(5000), [this] { game_running = false; });
    run();
    std::vector<std::pair<long, double>> fps;
    for (const auto& [t, p] : huds()) {
        fps.emplace_back(static_cast<long>(t.count()), p["fps"].get<double>());
        // Readiness and the average survive the gap: only the instantaneous fps is held and then
        // dropped.
        if (t > milliseconds(0)) { EXPECT_EQ(p["ready"], true) << t.count(); }
        if (t > milliseconds(0)) { EXPECT_EQ(p["avg_fps"], 120.0) << t.count(); }
    }
    // Fresh at 800 and 1300; held until 3300 (exactly 2 s); zero at 3800.
    EXPECT_EQ(fps, (std::vector<std::pair<long, double>>{{0, 0},
                                                         {800, 120},
                                                         {1300, 120},
                                                         {1800, 120},
                                                         {2300, 120},
                                                         {2800, 120},
                                                         {3300, 120},
                                                         {3800, 0},
                                                         {4300, 0},
                                                         {4800, 0},
                                                         {5300, 0}}));
    ASSERT_EQ(reports.size(), 1u);
    // The report takes the final figure, which is the zero shown after the hold ran out, not the
    // earlier 120.
    EXPECT_EQ(reports[0].fps, 0.0f);
}

// One counted frame is enough for ready, even though the average is still zero.
TEST_F(GameSessionTest, ASingleFrameIntervalMakesItReady) {
    capture.frames = [](milliseconds) {
        FrameSnapshot s;
        s.fps = 1;
        s.frame_count = 1;
        return s;
    };
    vt.at(milliseconds(1000), [this] { game_running = false; });
    run();
    EXPECT_EQ(huds().back().second["ready"], true);
    EXPECT_EQ(huds().back().second["avg_fps"], 0.0);
    EXPECT_EQ(reports.size(), 1u);
}

// The status goes from the capture failure, to active without FPS, to waiting. The sensor value
// still reaches the HUD, while ready stays false and source is 0.
TEST_F(GameSessionTest, WithoutCaptureTheSensorsRunAndNothingIsReported) {
    capture_fails = true;
    reading = [](milliseconds) {
        HardwareReading r;
        r.cpu_usage = 12.5f;
        return r;
    };
    vt.at(milliseconds(2000), [this] { game_running = false; });
    run();
    EXPECT_EQ(status_texts(),
              (std::vector<std::string>{"O servidor X não entregou os quadros do jogo; monitorando o hardware.",
                                        "Ativo: cs2 \u2014 FPS indisponível; hardware monitorado.",
                                        "Aguardando outro jogo em tela cheia."}));
    EXPECT_EQ(huds().back().second["cpu_usage"], 12.5);
    EXPECT_EQ(huds().back().second["ready"], false);
    EXPECT_EQ(huds().back().second["source"], 0);
    // Without a capture there are no frame figures, so no report is written.
    EXPECT_TRUE(reports.empty());
}

// The capture starts but every snapshot is empty, since the default frames function is kept.
TEST_F(GameSessionTest, CaptureWithoutFramesDetectsForEightSecondsThenGivesUp) {
    vt.at(milliseconds(10000), [this] { game_running = false; });
    run();
    std::vector<std::pair<long, std::string>> seen;
    for (const auto& [t, s] : statuses)
        if (seen.empty() || seen.back().second != s) seen.emplace_back(static_cast<long>(t.count()), s);
    // The status a pass writes is seen at the next sleep. The pass at 8300 ms
    // is exactly 8.0 s after the start and still detects.
    EXPECT_EQ(seen, (std::vector<std::pair<long, std::string>>{
                        {0, ""},
                        {800, "Detectando quadros de cs2\u2026"},
                        {8800, "Ativo: cs2 \u2014 FPS indisponível; hardware monitorado."},
                    }));
    // Giving up on frames also means no report, as in the case with no capture at all.
    EXPECT_TRUE(reports.empty());
}

TEST_F(GameSessionTest, EndsAndWhatEachLeaves) {
    // Each case makes one change at 1200 ms, and then the same teardown checks run on what the
    // session left behind.
    struct Case {
        const char* what;
        std::function<void(GameSessionTest&)> at_1200;
        const char* final_status;
        bool still_running;
    };
    const Case cases[] = {
        {"the game left the foreground",
         [](GameSessionTest& t) {
             GameCandidate other = t.game;
             other.pid = 778;
             t.front = other;
         },
         "Aguardando outro jogo em tela cheia.", true},
        {"its window vanished", [](GameSessionTest& t) { t.front.reset(); }, "Aguardando outro jogo em tela cheia.",
         true},
        {"it no longer covers its monitor", [](GameSessionTest& t) { t.front->covers_monitor = false; },
         "Aguardando outro jogo em tela cheia.", true},
        {"game mode switched off", [](GameSessionTest& t) { t.set_settings([](Settings& s) { s.fps_mode = false; }); },
         "Aguardando outro jogo em tela cheia.", true},
        {"fps_stop",
         [](GameSessionTest& t) {
             stop_fps_mode("Modo FPS encerrado.");
         },
         "Modo FPS encerrado.", true},
        // Last: the lock stays poisoned.
        {"settings lock poisoned", [](GameSessionTest& t) { t.settings->live.poison_for_test(); },
         "Aguardando outro jogo em tela cheia.", true},
    };
    for (const auto& c : cases) {
        GameSessionTest& t = *this;
        t.reports.clear();
        t.statuses.clear();
        t.shell.events.clear();
        t.shell.timeline.clear();
        // Each case starts on a fresh virtual clock at zero, so its change lands at 1200 ms into
        // its own session.
        t.vt = test::VirtualTime{};
        t.front = t.game;
        t.capture = CaptureLog{};
        t.capture.frames = [](milliseconds) { return steady(60); };
        // A previous case may have switched game mode off, so it is switched back on before each
        // run.
        t.set_settings([](Settings& s) { s.fps_mode = true; });
        game_flags().session_active = true;
        // c and t are captured by reference; this holds only because run() returns before the loop
        // moves on.
        t.vt.at(milliseconds(1200), [&] { c.at_1200(t); });
        run();
        EXPECT_TRUE(t.capture.stopped) << c.what;
        ASSERT_EQ(t.reports.size(), 1u) << c.what;
        // In every case the game process is still alive when the session ends, so each report must
        // say still_running.
        EXPECT_EQ(t.reports[0].still_running, c.still_running) << c.what;
        EXPECT_EQ(fps_status_snapshot().status, c.final_status) << c.what;
        EXPECT_FALSE(t.shell.window_exists("hud")) << c.what;
        EXPECT_EQ(t.shell.events_named("fps_mode_transition").back().payload, "show") << c.what;
        // Only this case also shows an intermediate status at some sleep before the final one.
        if (std::string(c.what) == "the game left the foreground") {
            EXPECT_NE(std::find_if(t.statuses.begin(), t.statuses.end(),
                                   [](const auto& s) { return s.second == "Jogo saiu do primeiro plano."; }),
                      t.statuses.end());
        }
    }
}

// With the lock poisoned before the start, the capture is still stopped, but nothing at all
// reaches the shell and no report is written.
TEST_F(GameSessionTest, PoisonedSettingsAtTheStartPreventTheSession) {
    settings->live.poison_for_test();
    run();
    EXPECT_TRUE(capture.stopped);
    EXPECT_TRUE(shell.events.empty());
    EXPECT_TRUE(shell.ops.empty());
    EXPECT_TRUE(reports.empty());
}

TEST_F(GameSessionTest, AWindowThatCannotBeMadeEndsAtTheStartAndKeepsTheFirstPayload) {
    // Only "main" is known to the shell, so the hud window cannot be created.
    shell.known_labels = {"main"};
    set_fps_status_text("Iniciando monitoramento de cs2\u2026");
    run();
    EXPECT_TRUE(capture.stopped);
    // Exactly two transitions happen: main is hidden and then shown again. There is no fade and no
    // report, and the first payload and the status set beforehand stay in place.
    EXPECT_EQ(shell.events_named("fps_mode_transition").size(), 2u);
    EXPECT_EQ(shell.events_named("fps_mode_transition").back().payload, "show");
    EXPECT_TRUE(shell.events_named("fps_hud_closing").empty());
    ASSERT_TRUE(last_hud_payload().has_value());
    EXPECT_FALSE(last_hud_payload()->ready);
    EXPECT_EQ(fps_status_snapshot().status, "Iniciando monitoramento de cs2\u2026");
}

TEST_F(GameSessionTest, TheWindowIsPlacedAgainOnAChangeAndEveryFourSeconds) {
    capture.frames = [](milliseconds) { return steady(60); };
    vt.at(milliseconds(5500), [this] { set_settings([](Settings& s) { s.fps_position = "right"; }); });
    vt.at(milliseconds(6500), [this] { set_settings([](Settings& s) { s.fps_hide_from_capture = false; }); });
    vt.at(milliseconds(9000), [this] { game_running = false; });
    run();
    std::vector<long> moves;
    for (size_t i = 0; i < shell.ops.size(); ++i)
        if (shell.ops[i] == "move hud") moves.push_back(static_cast<long>(i));
    // At the start (300), at 4800 (more than 3 whole seconds after 300), on
    // the position change (5800) and the capture change (6800).
    EXPECT_EQ(moves.size(), 4u);
    // The hud window is gone once the session has ended.
    EXPECT_EQ(shell.windows.count("hud"), 0u);
    std::vector<std::string> positions;
    for (const auto& [t, p] : huds()) positions.push_back(p["position"]);
    // The first and last payloads confirm that the position change reached the HUD.
    EXPECT_EQ(positions.front(), "left");
    EXPECT_EQ(positions.back(), "right");
}

// Same fixture plus a command table, for tests that go through the detection pass and the fps_stop
// command.
struct FakeGameProbeServices : GameSessionTest {
    CommandTable table;
    // Calls fps_stop as the pages do; its answer.
    std::string stop() {
        std::string out;
        Invocation inv;
        inv.command = "fps_stop";
        inv.args = Json::object();
        inv.window = "settings";
        // out stays empty unless the reply runs before dispatch_command returns; the tests compare
        // it right after stop().
        inv.reply = [&](bool ok, const Json& v) { out = (ok ? "ok " : "err ") + v.dump(); };
        EXPECT_TRUE(dispatch_command(table, app, std::move(inv)));
        return out;
    }
};

// The detection pass itself starts the session, so the flag is cleared here and must be cleared
// again once the pass returns.
TEST_F(FakeGameProbeServices, DetectionRunsTheSessionAndClearsTheFlagAfterIt) {
    game_flags().session_active = false;
    capture.frames = [](milliseconds) { return steady(60); };
    vt.at(milliseconds(2000), [this] { game_running = false; });
    game_detection_iteration(app, services);
    EXPECT_FALSE(game_flags().session_active.load());
    EXPECT_EQ(reports.size(), 1u);
    // The starting text appears only at the second sleep: it is written after the first sleep had
    // already recorded the empty status.
    EXPECT_EQ(statuses.front().second, "");
    EXPECT_EQ(statuses[1].second, "Iniciando monitoramento de cs2\u2026");
    EXPECT_EQ(fps_status_snapshot().status, "Aguardando outro jogo em tela cheia.");
}

TEST_F(FakeGameProbeServices, WithNoGameInFrontAutoDetectionWaitsForTheForegroundToChange) {
    game_flags().session_active = false;
    front.reset();
    int probes = 0;
    services.probe = [&]() -> std::optional<GameCandidate> {
        ++probes;
        return front;
    };
    std::vector<milliseconds> waits;
    bool can_wait = true;
    // This fake never advances virtual time, so a pass that waits leaves vt.now unchanged. The
    // return value says whether the wait could be used at all.
    services.wait_for_change = [&](milliseconds max, int wake_fd) {
        EXPECT_GE(wake_fd, 0);
        waits.push_back(max);
        return can_wait;
    };
    // The first pass has not looked yet: it sleeps its 750 ms. The next ones
    // wait for a change instead of looking again every 750 ms.
    for (int i = 0; i < 3; ++i) game_detection_iteration(app, services);
    EXPECT_EQ(probes, 3);
    // Only the first pass slept; the other two waited without advancing virtual time.
    EXPECT_EQ(vt.now, milliseconds(750));
    EXPECT_EQ(waits, (std::vector<milliseconds>{kDetectionRestGuard, kDetectionRestGuard}));
    EXPECT_EQ(fps_status_snapshot().status, "Aguardando um jogo em primeiro plano.");

    struct Case {
        const char* what;
        std::function<void()> change;
        milliseconds slept;  // before the next pass
        size_t waits;        // wait_for_change calls before it
    };
    const Case cases[] = {
        {"a foreground that cannot be waited for is polled", [&] { can_wait = false; }, milliseconds(750), 1},
        {"the manual activation polls its request", [&] { set_settings([](Settings& s) { s.fps_activation = "hotkey"; }); },
         milliseconds(1200), 0},
        {"a game mode switched off polls its setting", [&] { set_settings([](Settings& s) { s.fps_mode = false; }); },
         milliseconds(2000), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case may have changed these settings, so they are put back to auto with
        // game mode on.
        set_settings([](Settings& s) {
            s.fps_mode = true;
            s.fps_activation = "auto";
        });
        can_wait = true;
        game_detection_iteration(app, services);  // a pass that found nothing
        c.change();
        waits.clear();
        const milliseconds before = vt.now;
        game_detection_iteration(app, services);
        EXPECT_EQ(vt.now - before, c.slept);
        EXPECT_EQ(waits.size(), c.waits);
    }
}

// fps_stop answers at once, whatever the detection thread is doing: a stop
// that lands in the middle of a pass or of a session's step is never
// undone by what that pass or step found before it, and never followed by
// a session it decided on.
TEST_F(FakeGameProbeServices, AStopOutweighsThePassOrStepItLandsIn) {
    // The reply fps_stop must give in every case: inactive, with the stop status.
    constexpr const char* kStopped = R"(ok {"active":false,"status":"Modo FPS encerrado."})";
    register_game_commands(table);
    struct Case {
        const char* what;
        const char* activation;
        int probe;         // stop during this probe (1: the detection's own), or 0
        bool at_capture;   // stop while the capture starts, which then fails
        int sample;        // stop during this hardware sample, or 0
        bool session;      // a session was started before the stop
    };
    const Case cases[] = {
        {"between the detection's verdict and the session's start", "auto", 1, false, 0, false},
        {"after the detection took the request", "hotkey", 1, false, 0, false},
        {"while the capture starts", "auto", 0, true, 0, true},
        {"during the session's probe", "auto", 2, false, 0, true},
        {"during the first hardware sample", "auto", 0, false, 1, true},
        {"during a later probe, with frames shown", "auto", 5, false, 0, true},
        {"during a later hardware sample", "auto", 0, false, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_game_state_for_test();
        reset_hud_payload_for_test();
        shell.events.clear();
        shell.timeline.clear();
        shell.windows.erase("hud");
        statuses.clear();
        reports.clear();
        vt = test::VirtualTime{};
        capture = CaptureLog{};
        capture.frames = [](milliseconds) { return steady(60); };
        capture_fails = false;
        set_settings([&](Settings& s) {
            s.fps_mode = true;
            s.fps_activation = c.activation;
        });
        // In hotkey mode the pass only looks for a game once a request is pending.
        if (std::string(c.activation) == "hotkey") game_flags().manual_request = true;

        std::string answer;
        size_t stopped_at = 0;  // statuses seen before the stop
        // Records the reply, plus how many statuses had been seen, so that every status recorded
        // after the stop can be checked.
        auto stop_here = [&] {
            answer = stop();
            stopped_at = statuses.size();
        };
        int probes = 0, captures = 0, sampled = 0;
        services.probe = [&]() -> std::optional<GameCandidate> {
            if (++probes == c.probe) stop_here();
            return front;
        };
        services.start_capture = [&](const GameCandidate&) -> Result<std::unique_ptr<SessionCapture>> {
            ++captures;
            if (c.at_capture) {
                stop_here();
                return Result<std::unique_ptr<SessionCapture>>::fail("no Present");
            }
            return std::unique_ptr<SessionCapture>(std::make_unique<FakeCapture>(capture, vt));
        };
        reading = [&](milliseconds) {
            if (++sampled == c.sample) stop_here();
            return HardwareReading{};
        };
        // Whatever the case, the game ends in time for the pass to return.
        game_running = true;
        vt.at(milliseconds(20000), [this] { game_running = false; });

        game_detection_iteration(app, services);

        EXPECT_EQ(answer, kStopped);
        EXPECT_EQ(fps_status_snapshot().status, "Modo FPS encerrado.");
        EXPECT_FALSE(game_flags().session_active.load());
        EXPECT_FALSE(game_flags().manual_request.load());
        // No pass or step that was already under way may overwrite the stop text afterwards.
        for (size_t i = stopped_at; i < statuses.size(); ++i)
            EXPECT_EQ(statuses[i].second, "Modo FPS encerrado.") << "at " << statuses[i].first.count() << " ms";
        // The capture is started once only in cases where a session had begun before the stop;
        // otherwise it is never started.
        EXPECT_EQ(captures, c.session ? 1 : 0);
        EXPECT_FALSE(shell.window_exists("hud"));
        if (!c.session) {
            EXPECT_TRUE(shell.events_named("fps_hud").empty());
            EXPECT_TRUE(shell.events_named("fps_mode_transition").empty());
        } else {
            // The stop ends the session at the step it landed in.
            EXPECT_LT(vt.now, milliseconds(5000));
            EXPECT_EQ(shell.events_named("fps_mode_transition").back().payload, "show");
        }
    }

    // A request made after the stop is not lost to the pass the stop
    // spoilt: the next pass takes it and starts the session.
    reset_game_state_for_test();
    set_settings([](Settings& s) { s.fps_activation = "hotkey"; });
    game_flags().manual_request = true;
    int probes = 0;
    services.probe = [&]() -> std::optional<GameCandidate> {
        if (++probes == 1) {
            EXPECT_EQ(stop(), kStopped);
            game_flags().manual_request = true;  // fps_start's request
        }
        return front;
    };
    services.start_capture = [&](const GameCandidate&) -> Result<std::unique_ptr<SessionCapture>> {
        return std::unique_ptr<SessionCapture>(std::make_unique<FakeCapture>(capture, vt));
    };
    reports.clear();
    game_running = true;
    // This pass is spoilt by the stop, so it ends with the stop status but leaves the new request
    // pending.
    game_detection_iteration(app, services);
    EXPECT_EQ(fps_status_snapshot().status, "Modo FPS encerrado.");
    EXPECT_TRUE(game_flags().manual_request.load());
    // The virtual clock was not reset, so the exit is scheduled relative to the current time.
    vt.at(vt.now + milliseconds(3000), [this] { game_running = false; });
    game_detection_iteration(app, services);
    EXPECT_FALSE(game_flags().manual_request.load());
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(fps_status_snapshot().status, "Aguardando outro jogo em tela cheia.");
}

}  // namespace
}  // namespace dz
