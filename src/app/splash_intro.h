#pragma once
// The splash-to-morvek introduction: show the splash, wait for its page and
// for the morvek page, fade the splash out, show main, start its opening
// animation, then bring up the side pill and prepare the launcher.

#include "core/app.h"

#include <chrono>
#include <functional>

namespace dz {

// A monotonic clock and a sleeper, replaceable so that tests run in virtual
// time. The defaults are the steady clock and this_thread::sleep_for.
struct IntroClock {
    std::function<std::chrono::milliseconds()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
};
IntroClock real_intro_clock();

struct IntroDeps {
    IntroClock clock = real_intro_clock();
    // Prepares the launcher window off screen; nothing when empty.
    std::function<void(App&)> prewarm_spotlight;
};

// Timings of the sequence.
inline constexpr std::chrono::milliseconds kSplashShownPoll{30};
inline constexpr int kSplashShownLimitSecs = 3;    // whole seconds: gives up at 4 s
inline constexpr std::chrono::milliseconds kSplashMinHold{3700};
inline constexpr std::chrono::milliseconds kSplashHoldPoll{50};
inline constexpr int kMainReadyLimitSecs = 15;     // gives up once 15 whole seconds passed
inline constexpr std::chrono::milliseconds kSplashFade{650};
inline constexpr std::chrono::milliseconds kIntroDelay{80};
inline constexpr std::chrono::milliseconds kPrewarmDelay{1500};

// The sequence itself, on the calling thread; window errors are dropped.
void run_splash_intro(App& app, const IntroDeps& deps);

// Runs the sequence on its own detached thread and returns at once.
void spawn_intro_thread(App& app, IntroDeps deps = {});

}  // namespace dz
