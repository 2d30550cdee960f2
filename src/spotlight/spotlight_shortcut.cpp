/*
 * Runs the launcher shortcut's thread and the commands that steer it. Settings and the record
 * button write LauncherShortcutState, then post SHORTCUT_RELOAD. The thread's loop pumps the hook
 * host, drains its queue through handle_shortcut_message, and on each refresh tick removes and
 * reinstalls the hook through sync_keyboard_hook. ShortcutHookSlot remembers which combination is
 * installed, so that a changed one is taken out and put back. Record mode is tied to the window
 * label kept in recording_owner, so that the page's window going away can end it.
 */
#include "spotlight/spotlight_shortcut.h"

#include "core/clock.h"
#include "spotlight/launcher_threads.h"
#include "spotlight/spotlight_log.h"
#include "spotlight/spotlight_window.h"

#include <algorithm>
#include <mutex>
#include <string>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace dz {

namespace {

// The hook procedure's reach: this thread's queue, the foreground watcher's
// state and the thread's own key input.
class LauncherHookEnv : public KeyboardHookEnv {
public:
    LauncherHookEnv(App& app, KeyInput* input) : app_(app), input_(input) {}
    // Without key input the hook sees no modifiers held (mask 0), and inject_neutral_key does
    // nothing.
    ModifierMask current_modifier_mask() override { return input_ ? dz::current_modifier_mask(*input_) : 0; }
    bool foreground_over_app() override { return dz::foreground_over_app(app_.states); }
    // Posts to this thread's own queue, so what the hook reports is handled by
    // handle_shortcut_message after pump returns, not inside the hook procedure.
    void post(uint32_t message, uint64_t wparam, int64_t lparam) override {
        post_to_shortcut_thread(message, wparam, lparam);
    }
    void inject_neutral_key() override {
        if (input_) dz::inject_neutral_key(*input_);
    }

private:
    App& app_;
    KeyInput* input_;
};

// Puts sep only between parts, e.g. {"a","b"} with "+" gives "a+b"; an empty vector gives an empty
// string.
std::string joined(const std::vector<std::string>& parts, const char* sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

// The label of the window whose page started record mode; empty when none.
std::mutex& recording_owner_mutex() {
    static std::mutex m;
    return m;
}
// Read or written only while recording_owner_mutex() is held, since the commands and the closing
// of a page may run on different threads.
std::string& recording_owner() {
    static std::string owner;
    return owner;
}

// Every key press of the desktop passes through this thread; a refusal
// (an unprivileged user cannot raise it) is ignored.
void raise_priority() {
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), -10);
}

}  // namespace

// Fallback order: the settings text, then "Win+Space" parsed, then the built-in kModWin with
// kVkSpace. The scope is desktop-only only when the text is exactly "desktop". All stores come
// before the post, so the woken thread's sync reads the new values.
void apply_spotlight_shortcut(const Settings& s) {
    LauncherShortcutState& st = launcher_shortcut_state();
    Shortcut sc{kModWin, kVkSpace};
    if (auto parsed = parse_shortcut(s.spotlight_shortcut)) {
        sc = *parsed;
    } else if (auto fallback = parse_shortcut("Win+Space")) {
        sc = *fallback;
    }
    st.mask.store(sc.mods);
    st.vk.store(sc.key);
    st.enabled.store(s.spotlight);
    st.desktop_only.store(s.spotlight_scope == "desktop");
    // Clearing pressed drops a latch left by the old shortcut; while it is set, the timer tick
    // skips its reinstall.
    st.pressed.store(false);
    post_to_shortcut_thread(SHORTCUT_RELOAD, 0, 0);
}

// The owner is set on start and cleared on end, under the lock. swallow_vk is reset either way,
// held_sides and the start time only on start, and recording is stored after them before the
// thread is woken to widen or narrow the hook.
void spotlight_record_shortcut(bool start, int64_t now, std::string_view window) {
    LauncherShortcutState& st = launcher_shortcut_state();
    {
        std::lock_guard<std::mutex> lk(recording_owner_mutex());
        recording_owner() = start ? std::string(window) : std::string();
    }
    st.swallow_vk.store(0);
    if (start) {
        st.held_sides.store(0);
        st.record_started_ms.store(now);
    }
    st.recording.store(start);
    post_to_shortcut_thread(SHORTCUT_RELOAD, 0, 0);
}

// Returns at once when window is empty or is not the owner, so a page that never started recording
// cannot end another page's.
void end_shortcut_recording_of(std::string_view window, int64_t now) {
    {
        std::lock_guard<std::mutex> lk(recording_owner_mutex());
        if (window.empty() || recording_owner() != window) return;
    }
    // A recording that ended on its own leaves the owner behind: ending it
    // again only clears it.
    if (!launcher_shortcut_state().recording.load()) {
        std::lock_guard<std::mutex> lk(recording_owner_mutex());
        recording_owner().clear();
        return;
    }
    // Ends through the same path as the button, which also clears the owner.
    spotlight_record_shortcut(false, now);
}

void sync_keyboard_hook(ShortcutHookSlot& slot, KeyboardHookHost* host, LauncherShortcutState& st) {
    const bool enabled = st.enabled.load();
    const bool recording = st.recording.load();
    if (enabled || recording) {
        // An X key grab is for one combination: a changed shortcut takes
        // the hook out and back in with the new one.
        const ModifierMask mask = enabled ? st.mask.load() : 0;
        const uint32_t vk = enabled ? st.vk.load() : 0;
        if (slot.installed && (slot.mask != mask || slot.vk != vk)) {
            if (host) host->remove();
            slot.installed = false;
        }
        if (!slot.installed) {
            const bool ok = host && host->install(mask, vk);
            slot.install_count += 1;
            // Only the first install attempt and each failed one are logged, so the reinstall
            // every tick does not fill the log.
            if (!ok || slot.install_count == 1) spotlight_log(std::string("hook instalado: ") + (ok ? "true" : "false"));
            // The pair is stored even on failure; installed stays false, so the next sync tries
            // again.
            slot.installed = ok;
            slot.mask = mask;
            slot.vk = vk;
        }
        // Set on every sync while either is active, so record mode turning on or off reaches the
        // host even when the pair is unchanged and nothing is reinstalled.
        if (host) (void)host->set_recording(recording);
    } else {
        // With both off, recording is turned off before the hook is removed.
        if (host) (void)host->set_recording(false);
        if (slot.installed) {
            if (host) host->remove();
            slot.installed = false;
        }
    }
}

void handle_shortcut_message(App& app, ShortcutHookSlot& slot, KeyboardHookHost* host, const ThreadMessage& m) {
    LauncherShortcutState& st = launcher_shortcut_state();
    switch (m.message) {
        case kWmTimer:
            // Not while the shortcut is held: its key's grab is in use.
            if ((st.enabled.load() || st.recording.load()) && !st.pressed.load()) {
                // Forces a full remove and install on each tick while the hook is wanted.
                if (slot.installed && host) host->remove();
                slot.installed = false;
                sync_keyboard_hook(slot, host, st);
            }
            break;
        case SHORTCUT_RELOAD: sync_keyboard_hook(slot, host, st); break;
        case SHORTCUT_FIRED:
            // The toggle runs on a spawned launcher thread so this thread goes back to pumping
            // keys at once; a fire after the launcher was switched off is only logged.
            spotlight_log("atalho acionado");
            if (st.enabled.load())
                launcher_threads(app).spawn("toggle_spotlight_thread", [app]() mutable { toggle_spotlight(app); });
            break;
        case SHORTCUT_RECORDED: {
            // Recording ends before the sync below, so the hook narrows back to the shortcut or is
            // removed. wparam carries the mask and lparam the key; Escape with no modifiers, or a
            // pair with no label, is sent as a cancel.
            st.recording.store(false);
            const auto mask = ModifierMask(m.wparam);
            const auto key = uint32_t(m.lparam);
            std::optional<std::string> label = shortcut_label(mask, key);
            Json payload = Json::object();
            if (!label || (mask == 0 && key == kVkEscape)) payload["cancel"] = true;
            else payload["text"] = *label;
            app.shell.emit("spotlight_shortcut_recorded", payload);
            sync_keyboard_hook(slot, host, st);
            break;
        }
        case SHORTCUT_PREVIEW: {
            Json payload = Json::object();
            // Live preview of the modifiers held so far, their names joined with "+".
            payload["text"] = joined(modifier_names(ModifierMask(m.wparam)), "+");
            app.shell.emit("spotlight_shortcut_preview", payload);
            break;
        }
        case SHORTCUT_REJECTED: {
            Json payload = Json::object();
            // validate_shortcut's reason for the pair, or kShortcutInvalid when it gives none.
            payload["message"] =
                validate_shortcut(ModifierMask(m.wparam), uint32_t(m.lparam)).value_or(kShortcutInvalid);
            app.shell.emit("spotlight_shortcut_error", payload);
            break;
        }
        default: break;
    }
}

void run_shortcut_thread(App& app, const ShortcutThreadDeps& deps) {
    ThreadMessageQueue queue;
    // Published first so that post_to_shortcut_thread reaches this queue.
    shortcut_thread_id().store(queue.id());
    raise_priority();

    // Either dep may be missing; with no host the loop only waits on the queue until a tick opens
    // one.
    std::unique_ptr<KeyboardHookHost> host = deps.open_hook ? deps.open_hook() : nullptr;
    std::unique_ptr<KeyInput> input = deps.open_key_input ? deps.open_key_input() : nullptr;
    LauncherHookEnv env(app, input.get());
    LauncherShortcutState& st = launcher_shortcut_state();
    // proc captures st and env by reference; it is only called from host->pump within this
    // function, while both are alive.
    const HookProc proc = [&](const HookKeyEvent& ev) { return keyboard_hook_proc(st, ev, now_ms(), env); };

    ShortcutHookSlot slot;
    sync_keyboard_hook(slot, host.get(), st);

    using clock = std::chrono::steady_clock;
    // next_tick is a fixed point, so messages that wake the loop early do not push the tick back.
    // Example: refresh 3000 ms, woken after 1200 ms, the next wait is 1800 ms; an overdue tick
    // gives a timeout of 0.
    auto next_tick = clock::now() + deps.refresh;
    while (!deps.keep_running || deps.keep_running()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_tick - clock::now());
        const int timeout = int(std::max<int64_t>(0, left.count()));
        if (host) host->pump(queue.wait_fd(), timeout, proc);
        else queue.wait(timeout);

        while (auto m = queue.take()) handle_shortcut_message(app, slot, host.get(), *m);

        // A dead host is dropped and the slot marked uninstalled, so the next tick opens a new
        // host and installs afresh.
        if (host && !host->alive()) {
            host.reset();
            slot.installed = false;
        }
        if (clock::now() >= next_tick) {
            next_tick = clock::now() + deps.refresh;
            if (!host && deps.open_hook) {
                host = deps.open_hook();
                slot.installed = false;
            }
            // The tick goes through the same path as a queued kWmTimer message.
            handle_shortcut_message(app, slot, host.get(), ThreadMessage{kWmTimer, 1, 0});
        }
    }
    // Cleared on exit so that later posts are no longer addressed to this queue.
    shortcut_thread_id().store(0);
    if (host) host->remove();
}

}  // namespace dz
