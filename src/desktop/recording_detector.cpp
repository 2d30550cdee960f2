/*
 * Decides once a tick whether the screen is being recorded and tells the page when that verdict
 * changes. recording_tick collects CaptureSession entries from the consent keys through
 * collect_capture_consents and from the recorder's log through obs_recording_since. It then passes
 * them to recording_verdict, which needs captures on two consecutive ticks before it reports one.
 * The dumped verdict is compared with RecordingDetector::last_json, so the snapshot store and the
 * screen_rec emit happen only on a change. watch_screen_recording loops forever, sleeping one poll
 * interval or resting on the sources until a change or the wake signal.
 */
#include "desktop/recording_detector.h"

#include "core/desktop_flags.h"
#include "desktop/desktop_state.h"
#include "settings/settings_state.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <exception>

namespace dz {

namespace {

// One second after 1970 began, as a file time.
constexpr uint64_t kFileTimeOfUnixEpochPlus1s = 116444736010000000ull;
// File times count 100 ns units, so dividing by 10,000,000 and subtracting this offset gives Unix
// seconds.
constexpr uint64_t kFileTimeUnixOffsetSecs = 11644473600ull;

std::optional<int> decimal(std::string_view s) {
    // At most nine digits, so the value stays below 1,000,000,000 and cannot overflow an int; an
    // empty string or any non-digit gives none.
    if (s.empty() || s.size() > 9) return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool settings_allow(App& app) {
    try {
        return app.states.get<SettingsState>().live.with(
            [](const Settings& s) { return s.dynamic_morvek && s.rec_indicator; });
    } catch (const PoisonedLock&) {
        // A poisoned settings lock leaves detection on rather than silencing it.
        return true;
    }
}

}  // namespace

// Takes the part after the last '#', cuts it at the first '_' and strips any number of trailing
// ".exe": "a#foo.exe.exe" gives "foo", and a name with no '#' is used whole. One package name maps
// to a fixed display name.
std::string capture_app_name(std::string_view key_name) {
    size_t hash = key_name.rfind('#');
    std::string_view tail = hash == std::string_view::npos ? key_name : key_name.substr(hash + 1);
    size_t underscore = tail.find('_');
    if (underscore != std::string_view::npos) tail = tail.substr(0, underscore);
    if (tail == "Microsoft.ScreenSketch") return "Ferramenta de Captura";
    constexpr std::string_view exe = ".exe";
    while (tail.size() >= exe.size() && tail.substr(tail.size() - exe.size()) == exe) tail.remove_suffix(exe.size());
    return std::string(tail);
}

void collect_capture_consents(const ConsentKey& key, std::string_view key_name, uint64_t boot_time,
                              std::vector<CaptureSession>& out) {
    // Walked with a stack of our own: a deep tree never deepens ours.
    struct Item {
        const ConsentKey* key;
        std::string_view name;
    };
    std::vector<Item> todo{{&key, key_name}};
    while (!todo.empty()) {
        Item it = todo.back();
        todo.pop_back();
        const ConsentKey& k = *it.key;
        // In use means a stop time present and zero and a start at least one second after 1970, so
        // the subtraction below cannot wrap below zero.
        if (k.last_used_stop && *k.last_used_stop == 0 && k.last_used_start &&
            *k.last_used_start >= kFileTimeOfUnixEpochPlus1s) {
            uint64_t start = *k.last_used_start / 10000000ull - kFileTimeUnixOffsetSecs;
            // Only starts from the boot on count, with five seconds of slack: a start 3 s before
            // the computed boot time counts, one 6 s before does not, so a zero stop left from
            // before the boot is ignored.
            if (start + 5 >= boot_time) out.push_back(CaptureSession{capture_app_name(it.name), start});
        }
        // Pushed in reverse so the pops visit subkeys in their stored order: the key first, then
        // each subkey's whole tree.
        for (auto sub = k.subkeys.rbegin(); sub != k.subkeys.rend(); ++sub) todo.push_back({&*sub, sub->name});
    }
}

bool is_obs_process(std::string_view name) {
    std::string lower = lower_ascii(name);
    for (std::string_view n : OBS_PROCESS_NAMES)
        if (lower == n) return true;
    return false;
}

std::optional<uint64_t> obs_recording_since(std::string_view log, const std::function<bool()>& obs_running,
                                            LocalTimeOfDay now_local, int64_t now_unix) {
    size_t start = log.rfind("==== Recording Start");
    if (start == std::string_view::npos) return std::nullopt;
    // Only the last start marker matters; a stop marker anywhere after it means that recording
    // ended.
    if (log.find("==== Recording Stop", start) != std::string_view::npos) return std::nullopt;
    // Asked only once the log says a recording is on, so the process list is read only then.
    if (!obs_running()) return std::nullopt;
    size_t line = log.rfind('\n', start);
    line = line == std::string_view::npos ? 0 : line + 1;
    // The start marker's line must begin with eight characters holding the time of day as h:m:s
    // with exactly two colons.
    if (log.size() - line < 8) return std::nullopt;
    std::string_view hms = log.substr(line, 8);
    size_t c1 = hms.find(':');
    if (c1 == std::string_view::npos) return std::nullopt;
    size_t c2 = hms.find(':', c1 + 1);
    if (c2 == std::string_view::npos || hms.find(':', c2 + 1) != std::string_view::npos) return std::nullopt;
    auto h = decimal(hms.substr(0, c1)), m = decimal(hms.substr(c1 + 1, c2 - c1 - 1)), s = decimal(hms.substr(c2 + 1));
    if (!h || !m || !s || now_unix < 0) return std::nullopt;
    // Local time minus the logged time, wrapped into one day: at 00:00:10 with a start logged at
    // 23:59:50, -82800 - 3540 - 40 + 86400 gives 20 seconds.
    int64_t elapsed = (static_cast<int64_t>(now_local.hour - *h) * 3600 + static_cast<int64_t>(now_local.minute - *m) * 60 +
                       (now_local.second - *s) + 86400) %
                      86400;
    // The remainder keeps the sign of the dividend; logged fields above their usual range can
    // leave it negative, and this lifts it by a day.
    if (elapsed < 0) elapsed += 86400;
    int64_t since = now_unix - elapsed;
    // A start before 1970 is clamped to 0.
    return static_cast<uint64_t>(since < 0 ? 0 : since);
}

Json recording_verdict(RecordingDetector& d, const std::vector<CaptureSession>& captures) {
    Json v = Json::object();
    if (captures.empty()) {
        // Any tick without captures resets the count, so the two-tick rule starts over.
        d.seen_seconds = 0;
        v["recording"] = false;
        return v;
    }
    // Saturates at the top instead of wrapping back to zero.
    if (d.seen_seconds < UINT32_MAX) ++d.seen_seconds;
    // The earliest start names the app and gives the since time; on a tie the first in the list is
    // kept.
    const CaptureSession* first = &captures.front();
    for (const CaptureSession& c : captures)
        if (c.start < first->start) first = &c;
    // Captures seen on only one tick are not yet reported, so a single stray reading shows no dot.
    if (d.seen_seconds < 2) {
        v["recording"] = false;
        return v;
    }
    v["app"] = first->name;
    v["recording"] = true;
    v["since"] = first->start;
    return v;
}

bool recording_tick(App& app, RecordingSources& sources, RecordingDetector& d, WallTime now) {
    std::vector<CaptureSession> captures;
    if (settings_allow(app)) {
        // One reading of the clock gives both the Unix time and the local
        // time of day, so the two cannot straddle a second.
        int64_t now_unix = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
        int64_t up = std::chrono::duration_cast<std::chrono::seconds>(sources.uptime()).count();
        // Boot time is now minus uptime, or 0 if the uptime reaches back past the Unix epoch.
        uint64_t boot = now_unix > up ? static_cast<uint64_t>(now_unix - up) : 0;

        for (std::string_view cap : CAPTURE_CAPABILITIES)
            if (auto key = sources.consent_key(cap)) collect_capture_consents(*key, cap, boot, captures);

        if (auto log = sources.obs_log_tail(kObsLogTailBytes)) {
            std::time_t t = std::chrono::system_clock::to_time_t(now);
            std::tm local{};
            // If the local time cannot be read, the log is skipped for this tick.
            if (localtime_r(&t, &local)) {
                LocalTimeOfDay tod{local.tm_hour, local.tm_min, local.tm_sec};
                std::function<bool()> running = [&] {
                    auto names = sources.process_names();
                    if (!names) return false;
                    for (const std::string& n : *names)
                        if (is_obs_process(n)) return true;
                    return false;
                };
                if (auto since = obs_recording_since(*log, running, tod, now_unix)) {
                    // Consent entries whose name starts with "obs" in any case are dropped, so the
                    // recorder appears once, with the log's start time.
                    std::erase_if(captures, [](const CaptureSession& c) { return lower_ascii(c.name).rfind("obs", 0) == 0; });
                    captures.push_back(CaptureSession{"OBS Studio", *since});
                }
            }
        }
    }

    // Taken before the change test so the tick reports rest even when it returns early with
    // nothing emitted.
    const bool rest = captures.empty();
    Json verdict = recording_verdict(d, captures);
    std::string text = verdict.dump();
    // An unchanged verdict stores and emits nothing; last_json starts empty and a dumped object
    // never is, so the first verdict always goes out.
    if (text == d.last_json) return rest;
    d.last_json = text;
    // With no snapshot state, the verdict is only emitted.
    if (auto* snap = app.states.try_get<RecordingSnapshot>()) {
        try {
            snap->json.with([&](std::string& s) { s = text; });
        } catch (const PoisonedLock&) {
            // The command then answers "not recording"; the page still hears it.
        }
    }
    app.shell.emit_to("main", "screen_rec", verdict);
    return rest;
}

void watch_screen_recording(App& app, RecordingSources& sources, const WatcherClock& clock) {
    RecordingDetector d;
    bool reported = false;
    bool rest = false;
    WakeSignal& wake = desktop_flags().recording_wake;
    for (;;) {
        // A recording counts its seconds and asks whether OBS still runs,
        // so it is looked at every second; with none, a changed log or
        // setting wakes the detector.
        if (!rest || !sources.wait_for_change(kRecordingRestGuard, wake.fd())) clock.sleep(kRecordingPollInterval);
        // Posts from here on wake the next rest.
        wake.drain();
        // Cleared before the tick so a tick that throws is followed by a one-second sleep, not a
        // rest.
        rest = false;
        try {
            rest = recording_tick(app, sources, d, clock.wall());
        } catch (const std::exception& e) {
            // Only the first failure is printed; the loop keeps going after every one.
            if (!reported) std::fprintf(stderr, "screen-recording detector: %s; going on\n", e.what());
            reported = true;
        }
    }
}

}  // namespace dz
