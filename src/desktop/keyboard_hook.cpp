/*
 * The launcher shortcut's hook procedure and its small helpers. keyboard_hook_proc updates the
 * shared atomics and reaches everything else through KeyboardHookEnv. Each event goes through
 * these steps in order: swallowed modifier releases, the swallowed-key rule, then either record
 * mode or the configured shortcut, and last the neutral key for Win and Alt releases.
 */
#include "desktop/keyboard_hook.h"

#include "desktop/desktop_state.h"

namespace dz {

namespace {

constexpr int64_t kRecordGraceMs = 400;
constexpr int64_t kSwallowRepeatsMs = 5000;

// Clamps to 0 when the clock reads earlier than `since`, so a step back in time never makes a
// window look expired.
int64_t elapsed(int64_t now, int64_t since) {
    return now > since ? now - since : 0;
}

}  // namespace

LauncherShortcutState& launcher_shortcut_state() {
    static LauncherShortcutState state;
    return state;
}

std::atomic<uint64_t>& shortcut_thread_id() {
    static std::atomic<uint64_t> id{0};
    return id;
}

void post_to_shortcut_thread(uint32_t message, uint64_t wparam, int64_t lparam) {
    (void)post_thread_message(shortcut_thread_id().load(), ThreadMessage{message, wparam, lparam});
}

ModifierMask current_modifier_mask(KeyInput& input) {
    return input.current_modifier_mask();
}

// try_with gives false when the lock is busy, and any exception is also turned into false, so the
// hook neither blocks nor throws here.
bool foreground_over_app(StateRegistry& states) {
    auto* snap = states.try_get<ForegroundSnapshot>();
    if (!snap) return false;
    bool over = false;
    try {
        if (!snap->state.try_with([&](const ForegroundState& s) { over = s.over_app; })) return false;
    } catch (...) {
        return false;
    }
    return over;
}

void inject_neutral_key(KeyInput& input) {
    (void)input.send_keys({{NEUTRAL_VK, true}, {NEUTRAL_VK, false}});
}

bool force_foreground(KeyInput& input, uint64_t window) {
    return input.force_foreground(window);
}

bool is_modifier_vk(uint32_t vk) {
    return (vk >= 16 && vk <= 18) || vk == 91 || vk == 92 || (vk >= 160 && vk <= 165);
}

bool is_win_or_alt_vk(uint32_t vk) {
    return vk == 18 || vk == 91 || vk == 92 || vk == 164 || vk == 165;
}

// Left and right keys get separate bits, so releasing one side keeps the other held. The generic
// codes 17, 18 and 16 share the bits of 162, 164 and 160.
uint32_t held_side_bit(uint32_t vk) {
    switch (vk) {
        case 91: return 1;
        case 92: return 2;
        case 162: case 17: return 4;
        case 163: return 8;
        case 164: case 18: return 16;
        case 165: return 32;
        case 160: case 16: return 64;
        case 161: return 128;
        default: return 0;
    }
}

// For example, sides 1 | 64 give kModWin | kModShift.
ModifierMask mask_of_held_sides(uint32_t sides) {
    ModifierMask m = 0;
    if (sides & (1 | 2)) m |= kModWin;
    if (sides & (4 | 8)) m |= kModCtrl;
    if (sides & (16 | 32)) m |= kModAlt;
    if (sides & (64 | 128)) m |= kModShift;
    return m;
}

HookVerdict keyboard_hook_proc(LauncherShortcutState& st, const HookKeyEvent& ev, int64_t now_ms,
                               KeyboardHookEnv& env) {
    if (!ev.action) return HookVerdict::Pass;
    if (ev.ours) return HookVerdict::Pass;

    const uint32_t vk = ev.vk;
    const bool modifier = is_modifier_vk(vk);
    if (is_win_or_alt_vk(vk)) st.modifiers_late.store(ev.late);

    // Releases of modifiers whose press record mode swallowed stay swallowed,
    // also after record mode ended.
    if (modifier && !ev.down) {
        const uint32_t bit = held_side_bit(vk);
        // fetch_and clears the bit and returns the old bits in one step. While recording, the
        // preview shows what is still held.
        const uint32_t before = st.held_sides.fetch_and(~bit);
        if (before & bit) {
            if (st.recording.load()) env.post(SHORTCUT_PREVIEW, mask_of_held_sides(before & ~bit), 0);
            return HookVerdict::Swallow;
        }
    }

    // Repeats and the release of the key that record mode consumed.
    if (vk != 0 && st.swallow_vk.load() == vk) {
        if (!ev.down) {
            st.swallow_vk.store(0);
            return HookVerdict::Swallow;
        }
        // Repeats within 5000 ms of the taken press are swallowed. After that the rule is dropped
        // and the event is handled normally.
        if (elapsed(now_ms, st.swallow_since_ms.load()) <= kSwallowRepeatsMs) return HookVerdict::Swallow;
        st.swallow_vk.store(0);
    }

    if (st.recording.load()) {
        if (modifier) {
            if (!ev.down) return HookVerdict::Pass;
            const uint32_t bit = held_side_bit(vk);
            const uint32_t before = st.held_sides.fetch_or(bit);
            // A held modifier repeats its press; only the first press, whose bit was clear, posts
            // a preview.
            if (!(before & bit)) env.post(SHORTCUT_PREVIEW, mask_of_held_sides(before | bit), 0);
            return HookVerdict::Swallow;
        }
        if (ev.down) {
            const ModifierMask m = mask_of_held_sides(st.held_sides.load());
            // Every non-modifier press is taken here, so its repeats and release are swallowed,
            // even when it is rejected or is the page's own Enter.
            st.swallow_vk.store(vk);
            st.swallow_since_ms.store(now_ms);
            if (m == 0 && (vk == kVkEnter || vk == kVkSpace) &&
                elapsed(now_ms, st.record_started_ms.load()) <= kRecordGraceMs) {
                // The Enter or Space that started record mode on the page.
                return HookVerdict::Swallow;
            }
            if (m == 0 && vk == kVkEscape) {
                st.recording.store(false);
                env.post(SHORTCUT_RECORDED, 0, kVkEscape);
                return HookVerdict::Swallow;
            }
            // A truthy result posts the press as rejected and recording stays on. Otherwise the
            // shortcut is posted and recording ends.
            if (validate_shortcut(m, vk)) {
                env.post(SHORTCUT_REJECTED, m, vk);
            } else {
                st.recording.store(false);
                env.post(SHORTCUT_RECORDED, m, vk);
            }
            return HookVerdict::Swallow;
        }
        // Any other key up: passed on below.
    } else if (st.enabled.load() && vk == st.vk.load()) {
        const ModifierMask mask = st.mask.load();
        if (ev.down) {
            // Exact match: Win+Shift+Space is not Win+Space.
            if (env.current_modifier_mask() != mask) return HookVerdict::Pass;
            // Repeats arrive with `pressed` already true and are swallowed without firing again.
            // When desktop_only is set and the foreground is over the app, the key passes
            // untouched.
            if (!st.pressed.load()) {
                if (st.desktop_only.load() && env.foreground_over_app()) return HookVerdict::Pass;
                st.pressed.store(true);
                env.post(SHORTCUT_FIRED, 0, 0);
            }
            if (mask & (kModWin | kModAlt)) st.neutral_pending.store(true);
            return HookVerdict::Swallow;
        }
        // exchange clears `pressed`, so only one release is swallowed. The release of a press that
        // was passed on falls through to the steps below.
        if (st.pressed.exchange(false)) {
            // A Win or Alt release that the hook only sees afterwards would
            // get the neutral key too late: send it now, while it is held.
            if (st.modifiers_late.load() && (env.current_modifier_mask() & mask & (kModWin | kModAlt)) &&
                st.neutral_pending.exchange(false))
                env.inject_neutral_key();
            return HookVerdict::Swallow;
        }
    }

    // A neutral key after a release that already reached the windows would
    // only be a stray key.
    if (!ev.down && is_win_or_alt_vk(vk) && st.neutral_pending.exchange(false) && !ev.late)
        env.inject_neutral_key();
    return HookVerdict::Pass;
}

}  // namespace dz
