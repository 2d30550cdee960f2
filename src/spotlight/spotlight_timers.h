#pragma once
// The launcher's pending timers: added by the launcher page, kept in memory
// only, fired by a thread that opens the launcher in alert mode, tells the
// page and plays the alert sound four times.

#include "core/app.h"
#include "util/guarded.h"
#include "util/json.h"
#include "util/status.h"
#include "util/wake_signal.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

inline constexpr size_t TIMERS_MAX = 20;
inline constexpr size_t kTimerLabelMax = 60;  // scalar values
inline constexpr const char* kTimerInPast = "O horário já passou";
inline constexpr const char* kTimersFull = "Limite de 20 timers ativos";
inline constexpr std::chrono::milliseconds kTimerTick{500};
// With no timer pending the thread sleeps until one is added, looking at
// the list at least this often.
inline constexpr std::chrono::milliseconds kTimerRestGuard{60000};
inline constexpr int kAlarmBeeps = 4;
inline constexpr std::chrono::milliseconds kAlarmGap{700};

struct SpotlightTimer {
    std::string label;
    uint64_t id = 0;
    uint64_t due = 0;  // unix ms
};

struct SpotlightTimers {
    Guarded<std::vector<SpotlightTimer>> list;  // in order of addition
    std::atomic<uint64_t> ids{0};
    WakeSignal added;  // posted by every add
};

SpotlightTimers& spotlight_timers();
void reset_spotlight_timers_for_test();

// The new timer's id. An id taken by an add that then fails is not reused.
Result<uint64_t> add_spotlight_timer(SpotlightTimers& t, std::string_view label, uint64_t due, int64_t now);
// [{"due","id","label"}] by due, earliest first (stable); [] when poisoned.
Json list_spotlight_timers(SpotlightTimers& t);
// Removes every timer with the id; nothing when poisoned.
void cancel_spotlight_timer(SpotlightTimers& t, uint64_t id);
// Takes the timers due at `now` out of the list, in list order.
std::vector<SpotlightTimer> take_due_timers(SpotlightTimers& t, int64_t now);

// Opens the launcher in alert mode, sends spotlight_timer_done and starts
// the alarm. The alert is also kept until the launcher page takes it: a
// page that the show has just created may not listen yet.
void fire_spotlight_timer(App& app, const SpotlightTimer& timer);
// The kept alert, {"label": ...}, given once; null when there is none.
Json take_timer_alert();
// Forgets the kept alert (the launcher was closed).
void drop_timer_alert();
// The alert sound four times, 700 ms apart.
void play_timer_alarm(App& app);

// The thread body: every 500 ms fires what is due; with nothing pending it
// rests until a timer is added. `now` and `keep_running` are for tests; the
// ticks' sleeps go through LauncherThreads.
void run_spotlight_timers(App& app, const std::function<int64_t()>& now = nullptr,
                          const std::function<bool()>& keep_running = nullptr);

}  // namespace dz
