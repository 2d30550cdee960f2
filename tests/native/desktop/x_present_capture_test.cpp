// Frame capture on the test session's display, against a stand-in game of
// the test's own that shows a known number of frames through X Present, or
// through plain XPutImage for the damage fallback; and the time stamps of a
// real screen's completions, which Xvfb's vblank cannot give.

#include "platform/linux/x_present_capture.h"

#include "game/frame_capture.h"
#include "game/frame_stats.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#undef Status

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace dz {
namespace {

// The stand-in game, talking over its standard input and output.
class Game {
public:
    explicit Game(std::vector<std::string> args) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            std::string exe = std::string(DZ_BINARY_DIR) + "/dz_present_game";
            std::vector<char*> argv{exe.data()};
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~Game() {
        if (to_ >= 0) close(to_);
        if (from_ >= 0) close(from_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        // The server drops the window in its own time; until then its
        // going could still expose the next game's window.
        if (Display* d = window_ ? XOpenDisplay(nullptr) : nullptr) {
            XErrorHandler old = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
            XWindowAttributes a;
            for (int i = 0; i < 500 && XGetWindowAttributes(d, window_, &a); ++i) usleep(10'000);
            XSetErrorHandler(old);
            XCloseDisplay(d);
        }
    }

    // Its window, from its first line.
    unsigned long window() {
        std::string l = line();
        window_ = l.rfind("mapped ", 0) == 0 ? std::stoul(l.substr(7)) : 0;
        return window_;
    }

    // The next line it printed; empty when it ended or said nothing in 20 s.
    std::string line() {
        for (;;) {
            auto nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string l = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return l;
            }
            pollfd p{from_, POLLIN, 0};
            if (poll(&p, 1, 20'000) <= 0) return "";
            char c[256];
            ssize_t n = read(from_, c, sizeof c);
            if (n <= 0) return "";
            buf_.append(c, static_cast<size_t>(n));
        }
    }
    void go() { (void)!write(to_, "go\n", 3); }

private:
    pid_t pid_ = -1;
    unsigned long window_ = 0;
    int to_ = -1, from_ = -1;
    std::string buf_;
};

// What the capture handed over, from its own thread.
struct Seen {
    std::mutex m;
    std::condition_variable cv;
    std::vector<PresentEvent> events;

    PresentSink sink() {
        return [this](const PresentEvent& e) {
            std::lock_guard<std::mutex> lk(m);
            events.push_back(e);
            cv.notify_all();
        };
    }
    size_t count(PresentKind kind, unsigned long not_window = 0, int64_t since = 0) {
        size_t n = 0;
        for (const PresentEvent& e : events) n += e.kind == kind && e.window != not_window && e.ts >= since;
        return n;
    }
    // Waits for n events of a kind (not on `not_window`, from `since` on);
    // the deadline only guards against a hang.
    void wait_for(size_t n, PresentKind kind, unsigned long not_window = 0, int64_t since = 0) {
        std::unique_lock<std::mutex> lk(m);
        cv.wait_for(lk, std::chrono::seconds(20), [&] { return count(kind, not_window, since) >= n; });
    }
};

struct XPresentCaptureTest : ::testing::Test {
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    }
};

TEST_F(XPresentCaptureTest, FramesOfAGameAreSeen) {
    constexpr size_t kFrames = 40;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        PresentKind kind;
        bool skips;  // presents may be skipped (waiting for a blank of a slower screen)
    } cases[] = {
        {"presents", {"--rate", "200"}, PresentKind::Present, false},
        {"presents faster than the screen's refresh", {"--rate", "200", "--vsync"}, PresentKind::Present, true},
        {"plain drawing", {"--rate", "200", "--draw"}, PresentKind::Damage, false},
        {"plain drawing in bands", {"--rate", "200", "--draw", "--strips", "4"}, PresentKind::Damage, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--frames", std::to_string(kFrames), "--wait"});
        Game game(args);
        unsigned long win = game.window();
        ASSERT_NE(win, 0u) << c.name;

        Seen seen;
        XPresentCaptureProvider provider;
        auto started = provider.start({0, win}, seen.sink());
        ASSERT_TRUE(started) << c.name << ": " << started.message();
        const int64_t before = qpc_now();
        game.go();
        ASSERT_EQ(game.line(), "presented " + std::to_string(kFrames)) << c.name;
        seen.wait_for(kFrames, c.kind, 0, before);
        started.value()->stop();
        const int64_t after = qpc_now();
        std::vector<PresentEvent> got = seen.events;

        // The copy of a present damages the window before its completion
        // arrives, so damage frames may come before the first shown
        // present, never after.
        std::vector<PresentEvent> frames;
        bool shown = false;
        for (const PresentEvent& e : got) {
            if (e.kind == c.kind) {
                frames.push_back(e);
                shown = shown || e.mode != PresentMode::Skip;
            } else {
                EXPECT_TRUE(c.kind == PresentKind::Present && !shown) << c.name;
            }
        }
        if (c.kind == PresentKind::Present) {
            ASSERT_EQ(frames.size(), kFrames) << c.name;
        } else {
            // Damage is not a frame count: the window manager may expose
            // the window around the game's drawing, which ends a frame too.
            // A frame counted at each band would make several times as many.
            while (!frames.empty() && frames[0].ts < before) frames.erase(frames.begin());
            ASSERT_GE(frames.size(), kFrames - 2) << c.name;
            ASSERT_LE(frames.size(), kFrames + 2) << c.name;
        }
        int64_t last_shown = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].window, win) << c.name << " #" << i;
            if (frames[i].mode == PresentMode::Skip) {
                EXPECT_TRUE(c.skips) << c.name << " #" << i;
                continue;
            }
            // Times of the monotonic clock in microseconds, as the statistics read it.
            EXPECT_GE(frames[i].ts, before) << c.name << " #" << i;
            EXPECT_LE(frames[i].ts, after) << c.name << " #" << i;
            // Present times come from the server; damage is timed when it
            // is read, so a batch read at once shares one time.
            if (c.kind == PresentKind::Present) EXPECT_GT(frames[i].ts, last_shown) << c.name << " #" << i;
            else EXPECT_GE(frames[i].ts, last_shown) << c.name << " #" << i;
            last_shown = frames[i].ts;
        }
        EXPECT_NE(last_shown, 0) << c.name;  // the last present is never skipped
    }
}

// The server answers a new damage object on a window that is on screen
// with a report of the whole window: what it showed before the capture,
// not a frame. Counted, it ended a "frame" that spanned the wait for the
// game's first drawing.
TEST_F(XPresentCaptureTest, WhatTheWindowShowedBeforeTheCaptureIsNoFrame) {
    constexpr size_t kFrames = 5;
    Game game({"--rate", "200", "--draw", "--frames", std::to_string(kFrames), "--wait"});
    unsigned long win = game.window();
    ASSERT_NE(win, 0u);
    Seen seen;
    XPresentCaptureProvider provider;
    auto started = provider.start({0, win}, seen.sink());
    ASSERT_TRUE(started) << started.message();
    const int64_t before = qpc_now();
    game.go();
    ASSERT_EQ(game.line(), "presented " + std::to_string(kFrames));
    seen.wait_for(kFrames, PresentKind::Damage);
    started.value()->stop();
    // The game's frames and nothing else, each after it began drawing.
    EXPECT_EQ(seen.events.size(), kFrames);
    for (const PresentEvent& e : seen.events) EXPECT_GE(e.ts, before);
}

TEST_F(XPresentCaptureTest, PresentsIntoAChildMadeLaterAreSeen) {
    Game game({"--rate", "200", "--child", "--wait"});
    unsigned long win = game.window();
    ASSERT_NE(win, 0u);
    Seen seen;
    XPresentCaptureProvider provider;
    auto started = provider.start({0, win}, seen.sink());
    ASSERT_TRUE(started) << started.message();
    game.go();
    seen.wait_for(20, PresentKind::Present, win);
    started.value()->stop();
    EXPECT_GE(seen.count(PresentKind::Present, win), 20u);  // from the child
}

TEST_F(XPresentCaptureTest, AWindowThatIsNotThereCannotBeCaptured) {
    Seen seen;
    XPresentCaptureProvider provider;
    auto started = provider.start({0, 0x7ffffff0}, seen.sink());
    ASSERT_FALSE(started);
    EXPECT_EQ(started.message(), "present_select:3");  // BadWindow
}

int client_count(Display* d) {
    int n = 0;
    XResClient* clients = nullptr;
    XResQueryClients(d, &n, &clients);
    if (clients) XFree(clients);
    return n;
}

// A consumer that cannot start must leave nothing selected: its connection,
// which holds the selections, is gone.
TEST_F(XPresentCaptureTest, AConsumerThatCannotStartLeavesNothingSelected) {
    Game game({"--rate", "100", "--frames", "5", "--wait"});
    unsigned long win = game.window();
    ASSERT_NE(win, 0u);
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const int clients = client_count(d);

    Seen seen;
    XPresentCaptureProvider provider([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    auto started = provider.start({0, win}, seen.sink());
    ASSERT_FALSE(started);
    EXPECT_EQ(started.message().rfind("present_thread: ", 0), 0u) << started.message();
    // The server notices the closed connection in its own time.
    for (int i = 0; i < 500 && client_count(d) != clients; ++i) usleep(10'000);
    EXPECT_EQ(client_count(d), clients);
    XCloseDisplay(d);

    game.go();
    EXPECT_EQ(game.line(), "presented 5");
    EXPECT_TRUE(seen.events.empty());
}

// A real screen gives every present completed within one refresh the `ust`
// of that refresh's vblank. Completions of a game presenting every
// `frame_us` on a screen refreshing every `refresh_us` go through the clock
// and the present handler into the statistics, as the capture hands them.
TEST(CompletionClock, EveryCompletionOfARealScreenIsAFrame) {
    struct Case {
        const char* name;
        int64_t refresh_us, frame_us;
        int read_late_every;  // every so many completions the reader stalls 20 ms
        double min_low1;      // share of the frame rate the 1 % low keeps
        bool keeps_ust;       // one completion per refresh: its `ust` is the stamp
    } cases[] = {
        {"300 fps on a 60 Hz screen", 16'667, 3'333, 0, 0.75, false},
        {"1000 fps on a 60 Hz screen", 16'667, 1'000, 0, 0.75, false},
        {"300 fps on a 144 Hz screen", 6'944, 3'333, 0, 0.75, false},
        {"300 fps read in bursts", 16'667, 3'333, 50, 0, false},
        {"held to a 60 Hz screen", 16'667, 16'667, 0, 0.95, true},
    };
    for (const Case& c : cases) {
        auto stats = std::make_shared<Guarded<FrameStats>>(FrameStats(kFrameClockHz));
        PresentHandlerContext handler{std::make_shared<PresentSource>(kSourceNone), stats};
        CompletionClock clock;
        const int64_t t0 = 5'000'000'017;
        const int completions = static_cast<int>(2'000'000 / c.frame_us);
        int64_t arrival = 0, last = 0;
        int kept_ust = 0, stalled = 0;
        for (int k = 0; k < completions; ++k) {
            int64_t done = t0 + k * c.frame_us;
            int64_t ust = t0 + (done - t0) / c.refresh_us * c.refresh_us;
            int64_t read = done + 150 + (c.read_late_every && k % c.read_late_every == 0 ? 20'000 : 0);
            arrival = std::max(arrival, read);
            int64_t ts = clock.stamp(ust, arrival);
            kept_ust += ts == ust;
            stalled += ts <= last;
            last = ts;
            count_present_event(handler, PresentEvent{PresentKind::Present, PresentMode::Copy, ts, 7});
        }
        EXPECT_EQ(stalled, 0) << c.name;  // stamps always advance
        if (c.keeps_ust) {
            EXPECT_EQ(kept_ust, completions) << c.name;
        }
        stats->with([&](FrameStats& s) {
            EXPECT_EQ(s.samples.size(), static_cast<size_t>(completions - 1)) << c.name;
            StatsSnapshot snap = snapshot_frame_stats(s, arrival);
            double fps = 1e6 / static_cast<double>(c.frame_us);
            EXPECT_NEAR(snap.fps, fps, fps * 0.02) << c.name;
            EXPECT_NEAR(snap.frame_ms, c.frame_us / 1000.0, c.frame_us / 1000.0 * 0.02) << c.name;
            EXPECT_GE(snap.low1, fps * c.min_low1) << c.name;
        });
    }
}

TEST(CompletionClock, OnceAUstRepeatsCompletionsAreTimedByArrival) {
    CompletionClock clock;
    EXPECT_EQ(clock.stamp(1'000, 1'200), 1'000);     // its ust while none repeats
    EXPECT_EQ(clock.stamp(17'667, 17'900), 17'667);
    EXPECT_EQ(clock.stamp(17'667, 21'000), 21'000);  // same refresh: its arrival
    EXPECT_EQ(clock.stamp(17'667, 21'000), 21'001);  // read at once with the last
    EXPECT_EQ(clock.stamp(34'334, 34'500), 34'500);  // a new refresh, still by arrival
    EXPECT_EQ(clock.stamp(51'001, 51'100), 51'100);

    const int64_t max = std::numeric_limits<int64_t>::max();
    CompletionClock end;
    EXPECT_EQ(end.stamp(max, max), max);
    EXPECT_EQ(end.stamp(max, max), max);  // saturates rather than wrap
}

}  // namespace
}  // namespace dz
