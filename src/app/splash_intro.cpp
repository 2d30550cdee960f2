#include "app/splash_intro.h"

#include "core/desktop_flags.h"
#include "desktop/windows.h"
#include "settings/settings_state.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace dz {

using std::chrono::milliseconds;

IntroClock real_intro_clock() {
    return IntroClock{
        [] {
            return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
        },
        [](milliseconds d) { std::this_thread::sleep_for(d); },
    };
}

namespace {

long long whole_seconds(milliseconds d) { return std::chrono::duration_cast<std::chrono::seconds>(d).count(); }

// side_morvek and not always_on_top; false when the settings lock is poisoned.
bool side_wanted(App& app) {
    try {
        return app.states.get<SettingsState>().live.with(
            [](const Settings& s) { return s.side_morvek && !s.always_on_top; });
    } catch (const PoisonedLock&) {
        return false;
    }
}

}  // namespace

void run_splash_intro(App& app, const IntroDeps& deps) {
    ShellApi& shell = app.shell;
    const IntroClock& clock = deps.clock;
    DesktopFlags& flags = desktop_flags();

    // Showing.
    bool splash = shell.window_exists("splash");
    if (splash) {
        (void)shell.center_window("splash");
        (void)shell.show_window("splash");
    }

    // Waiting for the splash page to report its card opening. Runs even
    // without a splash window, so the morvek page gets the same head start.
    milliseconds start = clock.now();
    while (!flags.splash_shown.load() && whole_seconds(clock.now() - start) <= kSplashShownLimitSecs)
        clock.sleep(kSplashShownPoll);

    // Holding: at least the minimum, then until the morvek page is ready.
    start = clock.now();
    for (;;) {
        if (clock.now() - start < kSplashMinHold) {
            clock.sleep(kSplashHoldPoll);
            continue;
        }
        if (flags.main_ready.load()) break;
        if (whole_seconds(clock.now() - start) >= kMainReadyLimitSecs) break;
        clock.sleep(kSplashHoldPoll);
    }

    // Fading: the page animates out before the window goes away.
    if (splash) {
        shell.emit_to("splash", "splash_close", Json(nullptr));
        clock.sleep(kSplashFade);
        (void)shell.close_window("splash");
    }

    // Revealing.
    if (shell.window_exists("main")) {
        (void)place_main_window(app);
        (void)shell.show_window("main");
        clock.sleep(kIntroDelay);
        // Set first: a page that reports ready from now on hears the
        // introduction either way (see main_ready).
        flags.intro_sent.store(true);
        shell.emit_to("main", "morvek_intro", Json(nullptr));
    }

    // Finishing.
    set_side_window_enabled(app, side_wanted(app));
    clock.sleep(kPrewarmDelay);
    if (deps.prewarm_spotlight) deps.prewarm_spotlight(app);
}

void spawn_intro_thread(App& app, IntroDeps deps) {
    try {
        std::thread([&app, deps = std::move(deps)] { run_splash_intro(app, deps); }).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "cannot start the introduction thread: %s\n", e.what());
        std::abort();
    }
}

}  // namespace dz
