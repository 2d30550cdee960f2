/*
 * Keeps the launcher's timers in a lock-guarded in-memory list and fires them from a polling
 * thread. An add appends under the lock and posts the added signal; run_spotlight_timers rests on
 * that signal while the list is empty and otherwise ticks, moving due timers out with
 * take_due_timers before firing each. Firing stores the label as a kept alert before the launcher
 * is shown, so a page that loads late can still take it once; hiding the launcher drops it. A
 * poisoned list lock is caught in each list operation and turned into a failure, an empty result
 * or nothing.
 */
#include "spotlight/spotlight_timers.h"

#include "core/clock.h"
#include "platform/alert_sound.h"
#include "spotlight/launcher_threads.h"
#include "spotlight/scalar_prefix.h"
#include "spotlight/spotlight_window.h"

#include <algorithm>
#include <mutex>
#include <optional>

namespace dz {

SpotlightTimers& spotlight_timers() {
    static SpotlightTimers timers;
    return timers;
}

namespace {

struct KeptAlert {
    std::mutex lock;
    std::optional<std::string> label;
};

KeptAlert& kept_alert() {
    static KeptAlert k;
    return k;
}

}  // namespace

void reset_spotlight_timers_for_test() {
    auto& t = spotlight_timers();
    // with_even_poisoned clears even a poisoned list; with ids at 0 the next add gets id 1 again.
    t.list.with_even_poisoned([](std::vector<SpotlightTimer>& l) { l.clear(); });
    t.ids = 0;
    t.added.drain();
    drop_timer_alert();
}

// Reads and clears under one lock, so only one caller ever gets a given alert.
Json take_timer_alert() {
    KeptAlert& k = kept_alert();
    std::lock_guard<std::mutex> hold(k.lock);
    if (!k.label) return Json(nullptr);
    Json payload = Json::object();
    payload["label"] = *k.label;
    k.label.reset();
    return payload;
}

void drop_timer_alert() {
    KeptAlert& k = kept_alert();
    std::lock_guard<std::mutex> hold(k.lock);
    k.label.reset();
}

Result<uint64_t> add_spotlight_timer(SpotlightTimers& t, std::string_view label, uint64_t due, int64_t now) {
    // A negative now skips this check. Example: now 1000, due 1000 fails and due 1001 passes, so
    // due must be strictly later.
    if (now >= 0 && due <= uint64_t(now)) return Result<uint64_t>::fail(kTimerInPast);
    const uint64_t id = t.ids.fetch_add(1) + 1;
    try {
        bool full = false;
        t.list.with([&](std::vector<SpotlightTimer>& l) {
            if (l.size() >= TIMERS_MAX) {
                full = true;
                return;
            }
            // The label is cut by first_scalars to kTimerLabelMax.
            l.push_back(SpotlightTimer{first_scalars(label, kTimerLabelMax), id, due});
        });
        if (full) return Result<uint64_t>::fail(kTimersFull);
    } catch (const PoisonedLock&) {
        return Result<uint64_t>::fail(kPoisonedLock);
    }
    // Posted only after a successful add, waking a run loop that rests on an empty list.
    t.added.notify();
    return id;
}

Json list_spotlight_timers(SpotlightTimers& t) {
    std::vector<SpotlightTimer> copy;
    try {
        // Copied out under the lock; sorting and JSON building happen outside it.
        copy = t.list.with([](std::vector<SpotlightTimer>& l) { return l; });
    } catch (const PoisonedLock&) {
        return Json::array();
    }
    std::stable_sort(copy.begin(), copy.end(),
                     [](const SpotlightTimer& a, const SpotlightTimer& b) { return a.due < b.due; });
    Json out = Json::array();
    for (const auto& timer : copy) {
        Json o = Json::object();
        o["due"] = timer.due;
        o["id"] = timer.id;
        o["label"] = timer.label;
        out.push_back(std::move(o));
    }
    return out;
}

void cancel_spotlight_timer(SpotlightTimers& t, uint64_t id) {
    try {
        t.list.with([&](std::vector<SpotlightTimer>& l) {
            std::erase_if(l, [&](const SpotlightTimer& x) { return x.id == id; });
        });
    } catch (const PoisonedLock&) {
    }
}

std::vector<SpotlightTimer> take_due_timers(SpotlightTimers& t, int64_t now) {
    std::vector<SpotlightTimer> due;
    try {
        // One locked pass splits the list into due and kept, so each timer is either returned or
        // kept. Example: dues 900 and 1500 at now 1000 return the first and keep the second; a
        // negative now keeps all. On poison any partial result is dropped.
        t.list.with([&](std::vector<SpotlightTimer>& l) {
            std::vector<SpotlightTimer> keep;
            for (auto& timer : l) {
                if (now >= 0 && timer.due <= uint64_t(now)) due.push_back(std::move(timer));
                else keep.push_back(std::move(timer));
            }
            l = std::move(keep);
        });
    } catch (const PoisonedLock&) {
        due.clear();
    }
    return due;
}

namespace {

// A poisoned list counts as pending: the thread keeps its ticks.
bool no_pending_timers(SpotlightTimers& t) {
    try {
        return t.list.with([](std::vector<SpotlightTimer>& l) { return l.empty(); });
    } catch (const PoisonedLock&) {
        return false;
    }
}

}  // namespace

void play_timer_alarm(App& app) {
    LauncherThreads threads = launcher_threads(app);
    // Sleeps kAlarmGap after each beep, the last included, so a call blocks for about 2.8 s;
    // without AlertSound it only sleeps.
    for (int i = 0; i < kAlarmBeeps; ++i) {
        // The sound is started on the main thread, as the page's own.
        if (auto* sound = app.states.try_get<AlertSound>()) app.shell.post_main([sound] { sound->play(); });
        threads.sleep(kAlarmGap);
    }
}

void fire_spotlight_timer(App& app, const SpotlightTimer& timer) {
    // Kept before the show, which may create the window and load its page.
    {
        KeptAlert& k = kept_alert();
        std::lock_guard<std::mutex> hold(k.lock);
        k.label = timer.label;
    }
    show_spotlight(app, true);
    Json payload = Json::object();
    payload["label"] = timer.label;
    app.shell.emit_to(kSpotlightLabel, "spotlight_timer_done", payload);
    // Spawned so that firing the next due timer does not wait for the alarm.
    launcher_threads(app).spawn("play_timer_alarm", [app]() mutable { play_timer_alarm(app); });
}

void run_spotlight_timers(App& app, const std::function<int64_t()>& now, const std::function<bool()>& keep_running) {
    LauncherThreads threads = launcher_threads(app);
    SpotlightTimers& timers = spotlight_timers();
    while (!keep_running || keep_running()) {
        // A poisoned list counts as pending, so the loop keeps ticking instead of resting.
        if (no_pending_timers(timers)) timers.added.wait(kTimerRestGuard);
        threads.sleep(kTimerTick);
        const int64_t t = now ? now() : now_ms();
        // Timers fire in list order; one added while these fire waits for the next tick.
        for (const SpotlightTimer& timer : take_due_timers(timers, t)) fire_spotlight_timer(app, timer);
    }
}

}  // namespace dz
