#include "clipboard/clipboard_watcher.h"

#include "clipboard/own_write.h"
#include "core/clock.h"
#include "settings/settings_state.h"

#include <thread>

namespace dz {

bool marked_secret(ClipboardAccess& clip, const CaptureDeps& deps) {
    for (int attempt = 0; attempt < CAPTURE_ATTEMPTS; ++attempt) {
        if (attempt > 0 && deps.sleep) deps.sleep(CAPTURE_RETRY_PAUSE);
        auto mark = clip.excluded_from_monitoring();
        if (mark.content) return *mark.content;
    }
    return true;  // never readable: keep nothing
}

std::optional<Json> clip_poll(ClipWatcher& w, ClipboardAccess& clip, const ClipPollInputs& in,
                              const CaptureDeps& deps) {
    uint64_t seq = clip.sequence_number();
    if (seq == w.last_seen) return std::nullopt;
    w.last_seen = seq;
    if (in.capture_on && !in.capture_on()) return std::nullopt;
    if (inside_own_write_guard(in.now_ms, in.last_own_write)) return std::nullopt;
    auto capture = [&]() -> std::optional<Json> {
        if (marked_secret(clip, deps)) return std::nullopt;
        return capture_clipboard(clip, deps);
    }();
    clip.forget_reads();
    return capture;
}

bool clip_capture_enabled(App& app) {
    auto* settings = app.states.try_get<SettingsState>();
    if (!settings) return true;
    try {
        return settings->live.with([](const Settings& s) { return s.clip_capture; });
    } catch (const PoisonedLock&) {
        return true;
    }
}

void watch_clipboard(App& app, ClipboardAccess& clip, MimeLookup mime_for_extension,
                     std::function<void(std::chrono::milliseconds)> sleep) {
    if (!sleep) sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    CaptureDeps deps{std::move(mime_for_extension), sleep};
    ClipWatcher w;
    w.last_seen = clip.sequence_number();
    for (;;) {
        // Woken by the owner change itself; the poll is the fallback.
        if (!clip.wait_for_change(w.last_seen, CLIP_REST_GUARD)) sleep(CLIP_POLL_INTERVAL);
        ClipPollInputs in;
        in.capture_on = [&app] { return clip_capture_enabled(app); };
        in.now_ms = now_ms();
        in.last_own_write = LAST_OWN_CLIPBOARD_WRITE.load(std::memory_order_relaxed);
        try {
            if (auto capture = clip_poll(w, clip, in, deps)) app.shell.emit_to("main", "clip_copied", *capture);
        } catch (const std::exception&) {
            // A capture that cannot be sent is dropped; the watcher goes on.
        }
    }
}

}  // namespace dz
