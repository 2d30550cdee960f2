/*
 * Closes the launcher window when it loses focus or never gets it. While the window is hidden,
 * watch_spotlight_focus polls at the idle interval. While it is shown, the loop waits a check gap,
 * reads the window state into a FocusReading and lets spotlight_focus_step decide. `lost` carries
 * over between rounds, so a window that had focus gets one more round before it closes.
 * note_spotlight_focus records that focus was gained, and wakes the loop early when focus is lost.
 */
#include "spotlight/spotlight_focus.h"

#include "core/clock.h"
#include "spotlight/spotlight_log.h"
#include "spotlight/spotlight_window.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace dz {

namespace {

struct Waker {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
};

Waker& waker() {
    static Waker w;
    return w;
}

void wait_or_wake(std::chrono::milliseconds d) {
    Waker& w = waker();
    std::unique_lock<std::mutex> lk(w.mutex);
    // Waits up to `d` and returns early when woken. The flag is cleared afterwards, so one wake
    // ends only one wait.
    w.cv.wait_for(lk, d, [&] { return w.woken; });
    w.woken = false;
}

}  // namespace

FocusVerdict spotlight_focus_step(bool& lost, const FocusReading& r) {
    if (r.foreground) {
        lost = false;
        return FocusVerdict::Focused;
    }
    if (r.alert) {
        lost = false;
        return FocusVerdict::Stay;
    }
    // Example: in round 1 the window is not foreground, so lost becomes true and the verdict is
    // Stay. If round 2 is still not foreground, the verdict is CloseLost. Focus or an alert in
    // between resets lost.
    if (r.had_focus) {
        if (!lost) {
            lost = true;
            return FocusVerdict::Stay;
        }
        lost = false;
        return FocusVerdict::CloseLost;
    }
    // A clock reading earlier than shown_at counts as age 0, so the window stays.
    const uint64_t age = r.now > r.shown_at ? r.now - r.shown_at : 0;
    return age > kNeverFocusedLimitMs ? FocusVerdict::CloseNever : FocusVerdict::Stay;
}

void wake_spotlight_focus_watcher() {
    Waker& w = waker();
    {
        std::lock_guard<std::mutex> lk(w.mutex);
        w.woken = true;
    }
    w.cv.notify_all();
}

void note_spotlight_focus(bool in) {
    SpotlightWindowState& st = spotlight_window_state();
    if (in) {
        if (st.shown.load()) st.had_focus.store(true);
    } else {
        wake_spotlight_focus_watcher();
    }
}

void watch_spotlight_focus(App& app, const std::function<void(std::chrono::milliseconds)>& wait,
                           const std::function<uint64_t()>& now, const std::function<bool()>& keep_running) {
    auto pause = wait ? wait : wait_or_wake;
    // The default clock clamps a negative now_ms to 0.
    auto clock = now ? now : [] { return uint64_t(std::max<int64_t>(0, now_ms())); };
    SpotlightWindowState& st = spotlight_window_state();
    bool lost = false;
    while (!keep_running || keep_running()) {
        if (!st.shown.load()) {
            lost = false;
            pause(kFocusIdlePoll);
            continue;
        }
        pause(kFocusCheckGap);
        // The state is checked again because the window may have been hidden during the pause.
        if (!st.shown.load()) continue;
        FocusReading r;
        r.foreground = is_spotlight_foreground(app);
        r.alert = st.alert.load();
        r.had_focus = st.had_focus.load();
        r.now = clock();
        r.shown_at = st.shown_at.load();
        switch (spotlight_focus_step(lost, r)) {
            // Marking had_focus means a later loss takes the two-round CloseLost path instead of
            // the never-focused age limit.
            case FocusVerdict::Focused: st.had_focus.store(true); break;
            case FocusVerdict::Stay: break;
            case FocusVerdict::CloseLost:
                spotlight_log("fecha: outra janela ficou ativa (" + foreground_window_class(app) + ")");
                hide_spotlight(app);
                break;
            case FocusVerdict::CloseNever:
                spotlight_log("fecha: nunca recebeu o foco");
                hide_spotlight(app);
                break;
        }
    }
}

}  // namespace dz
