// The launcher shortcut's keyboard hook: firing, exact matches, the desktop
// scope, record mode and its swallowed keys, the neutral key, and the
// program's own injected events, over a fake clock.

#include "desktop/keyboard_hook.h"

#include "desktop/desktop_state.h"
#include "platform/injected_keys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <string>
#include <vector>

namespace dz {
namespace {

// Keys as the user's keyboard has them down; the hook's view of the
// modifiers follows them.
struct FakeEnv : KeyboardHookEnv {
    // Virtual-key codes the user is holding. run updates it before each hook call, so a key counts
    // as held when the hook sees its own press: at Ctrl's press the mask already has Ctrl, which
    // is why recording posts "PREVIEW 2" on that very step.
    std::set<uint32_t> down;
    bool over_app = false;
    // Every post and every neutral-key injection, in the order they happened, so a case can check
    // that the neutral key comes after FIRED.
    std::vector<std::string> out;

    // Builds the mask the hook reads by ORing the mask of each held key's side bit; once a key is
    // released it no longer contributes.
    ModifierMask current_modifier_mask() override {
        ModifierMask m = 0;
        for (uint32_t vk : down) m |= mask_of_held_sides(held_side_bit(vk));
        return m;
    }
    bool foreground_over_app() override { return over_app; }
    void post(uint32_t message, uint64_t w, int64_t l) override {
        static const char* names[] = {"RELOAD", "FIRED", "RECORDED", "PREVIEW", "REJECTED"};
        // Indexing by message - kWmApp ties this table to the messages being numbered one after
        // another from kWmApp in exactly this order.
        std::string s = names[message - kWmApp];
        // Recorded and rejected shortcuts carry the mask in w and the key in l, so "RECORDED 10
        // 75" reads Ctrl (2) plus Shift (8) with K (75); a preview carries only the mask held so
        // far.
        if (message == SHORTCUT_RECORDED || message == SHORTCUT_REJECTED)
            s += " " + std::to_string(w) + " " + std::to_string(l);
        else if (message == SHORTCUT_PREVIEW)
            s += " " + std::to_string(w);
        out.push_back(s);
    }
    void inject_neutral_key() override { out.push_back("neutral"); }
};

enum V { P, S };  // pass, swallow

struct Step {
    int64_t t;
    uint32_t vk;
    bool down;
    V expect;
    // Marks an event the program injected itself; such events must pass without posting or
    // recording anything.
    bool ours = false;
    bool late = false;  // the hook sees it after its window did
};

// One scenario: the shortcut setup, the key steps with the verdict expected for each, and the
// posts and recording flag expected at the end.
struct Case {
    const char* name;
    // Launcher shortcut (mask, key); enabled unless `off`.
    ModifierMask mask = kModWin;
    uint32_t key = kVkSpace;
    bool off = false;
    bool desktop_only = false;
    bool over_app = false;
    // Record mode started at this time; -1 for not recording.
    int64_t recording_since = -1;
    std::vector<Step> steps;
    std::vector<std::string> out;
    bool recording_after = false;
};

// Windows virtual-key codes; the modifiers use their side-specific codes.
constexpr uint32_t LWIN = 91, LCTRL = 162, RCTRL = 163, LALT = 164, LSHIFT = 160, SPACE = 32, ENTER = 13,
                   ESC = 27, K = 75, A = 65, L = 76, F13 = 124, X = 88;

// Sets up the shortcut state and the fake environment from the case, feeds each step through
// keyboard_hook_proc with its time as the clock, and checks every verdict, then the posts and
// whether recording is still on.
void run(const Case& c) {
    LauncherShortcutState st;
    st.mask = c.mask;
    st.vk = c.key;
    st.enabled = !c.off;
    st.desktop_only = c.desktop_only;
    if (c.recording_since >= 0) {
        st.recording = true;
        st.record_started_ms = c.recording_since;
    }
    FakeEnv env;
    env.over_app = c.over_app;
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        // The held set changes before the call, matching a keyboard where the key is already down
        // or up when the hook runs.
        if (s.down) env.down.insert(s.vk);
        else env.down.erase(s.vk);
        // The first field is true for a key event; the notification test passes false there.
        HookKeyEvent ev{true, s.vk, s.down, s.ours, s.late};
        HookVerdict v = keyboard_hook_proc(st, ev, s.t, env);
        EXPECT_EQ(v == HookVerdict::Swallow ? S : P, s.expect) << c.name << ", step " << i;
    }
    EXPECT_EQ(env.out, c.out) << c.name;
    EXPECT_EQ(st.recording.load(), c.recording_after) << c.name;
}

TEST(KeyboardHook, StateMachine) {
    // While the shortcut's modifiers are held, its key is swallowed on press, every auto-repeat
    // and release, and FIRED is posted once per fresh press; Win and Alt shortcuts get one neutral
    // key, on the modifier's release, or on the key's release while a late-seen modifier is still
    // held. In record mode each modifier press posts a preview, Enter and Space are ignored up to
    // 400 ms after the start (1000 to 1400) and Space is refused at 1401, Escape alone ends
    // recording as RECORDED 0 27, and the recorded key's repeats stay swallowed for 5000 ms (700
    // to 5700).
    const std::vector<Case> cases = {
        {.name = "Win+Space held with auto-repeat fires once; Win release gets the neutral key",
         .steps = {{0, LWIN, true, P}, {10, SPACE, true, S}, {40, SPACE, true, S}, {70, SPACE, true, S},
                   {90, SPACE, false, S}, {100, LWIN, false, P}},
         .out = {"FIRED", "neutral"}},
        {.name = "a second press after the release fires again",
         .steps = {{0, LWIN, true, P}, {10, SPACE, true, S}, {20, SPACE, false, S}, {30, SPACE, true, S},
                   {40, SPACE, false, S}, {50, LWIN, false, P}},
         .out = {"FIRED", "FIRED", "neutral"}},
        {.name = "the match is exact: Ctrl+Shift+Space is not Ctrl+Space",
         .mask = kModCtrl,
         .steps = {{0, LCTRL, true, P}, {5, LSHIFT, true, P}, {10, SPACE, true, P}, {20, SPACE, false, P},
                   {30, LSHIFT, false, P}, {40, LCTRL, false, P}},
         .out = {}},
        {.name = "Space alone is not Win+Space",
         .steps = {{0, SPACE, true, P}, {10, SPACE, false, P}},
         .out = {}},
        {.name = "Win seen late: the neutral key goes with the Space release, while Win is held",
         .steps = {{0, LWIN, true, P, false, true}, {10, SPACE, true, S}, {20, SPACE, false, S}},
         .out = {"FIRED", "neutral"}},
        {.name = "Win seen late: its later release gets no second neutral key",
         .steps = {{0, LWIN, true, P, false, true}, {10, SPACE, true, S}, {20, SPACE, false, S},
                   {30, LWIN, false, P, false, true}},
         .out = {"FIRED", "neutral"}},
        {.name = "Win seen late, released first while Space is held: its release gets the neutral key",
         .steps = {{0, LWIN, true, P, false, true}, {10, SPACE, true, S}, {20, LWIN, false, P},
                   {30, SPACE, false, S}},
         .out = {"FIRED", "neutral"}},
        {.name = "Alt seen late: the neutral key goes with the K release",
         .mask = kModAlt, .key = K,
         .steps = {{0, LALT, true, P, false, true}, {10, K, true, S}, {20, K, false, S}},
         .out = {"FIRED", "neutral"}},
        {.name = "a shortcut without Win or Alt injects no neutral key",
         .mask = kModCtrl,
         .steps = {{0, RCTRL, true, P}, {10, SPACE, true, S}, {20, SPACE, false, S}, {30, RCTRL, false, P}},
         .out = {"FIRED"}},
        {.name = "Alt shortcut: the Alt release gets the neutral key",
         .mask = kModAlt, .key = K,
         .steps = {{0, LALT, true, P}, {10, K, true, S}, {20, K, false, S}, {30, LALT, false, P}},
         .out = {"FIRED", "neutral"}},
        {.name = "switched off: nothing fires",
         .off = true,
         .steps = {{0, LWIN, true, P}, {10, SPACE, true, P}, {20, SPACE, false, P}, {30, LWIN, false, P}},
         .out = {}},
        {.name = "desktop only with an application in front: passed on",
         .desktop_only = true, .over_app = true,
         .steps = {{0, LWIN, true, P}, {10, SPACE, true, P}, {20, SPACE, false, P}, {30, LWIN, false, P}},
         .out = {}},
        {.name = "desktop only with the desktop in front: fires",
         .desktop_only = true, .over_app = false,
         .steps = {{0, LWIN, true, P}, {10, SPACE, true, S}, {20, SPACE, false, S}, {30, LWIN, false, P}},
         .out = {"FIRED", "neutral"}},
        {.name = "the program's own injected keys pass untouched",
         .steps = {{0, LWIN, true, P, true}, {10, SPACE, true, P, true}, {20, SPACE, false, P, true},
                   {30, LWIN, false, P, true}},
         .out = {}},
        {.name = "own keys never record or get swallowed",
         .recording_since = 0,
         .steps = {{500, LCTRL, true, P, true}, {510, K, true, P, true}, {520, K, false, P, true},
                   {530, LCTRL, false, P, true}},
         .out = {}, .recording_after = true},
        {.name = "recording Ctrl, Shift, K: previews, recorded, every release swallowed",
         .recording_since = 0,
         .steps = {{1000, LCTRL, true, S}, {1030, LCTRL, true, S}, {1100, LSHIFT, true, S}, {1200, K, true, S},
                   {1250, K, true, S}, {1300, K, false, S}, {1400, LCTRL, false, S}, {1500, LSHIFT, false, S}},
         .out = {"PREVIEW 2", "PREVIEW 10", "RECORDED 10 75"}},
        {.name = "Enter within 400 ms of the start is ignored; Escape alone cancels",
         .recording_since = 1000,
         .steps = {{1100, ENTER, true, S}, {1150, ENTER, false, S}, {1400, SPACE, true, S}, {1410, SPACE, false, S},
                   {3000, ESC, true, S}, {3050, ESC, false, S}},
         .out = {"RECORDED 0 27"}},
        {.name = "Space after 400 ms is refused and recording goes on",
         .recording_since = 1000,
         .steps = {{1401, SPACE, true, S}, {1450, SPACE, false, S}},
         .out = {"REJECTED 0 32"}, .recording_after = true},
        {.name = "A alone is refused; F13 alone is recorded",
         .recording_since = 0,
         .steps = {{600, A, true, S}, {650, A, false, S}, {700, F13, true, S}, {750, F13, false, S}},
         .out = {"REJECTED 0 65", "RECORDED 0 124"}},
        {.name = "Ctrl+Escape is a shortcut",
         .recording_since = 0,
         .steps = {{600, LCTRL, true, S}, {700, ESC, true, S}, {750, ESC, false, S}, {800, LCTRL, false, S}},
         .out = {"PREVIEW 2", "RECORDED 2 27"}},
        {.name = "Win+L is refused with its modifiers shown",
         .recording_since = 0,
         .steps = {{600, LWIN, true, S}, {700, L, true, S}, {750, L, false, S}, {800, LWIN, false, S}},
         .out = {"PREVIEW 1", "REJECTED 1 76", "PREVIEW 0"}, .recording_after = true},
        {.name = "repeats of the recorded key are swallowed for 5 s, later ones pass",
         .recording_since = 0,
         .steps = {{600, LALT, true, S}, {700, X, true, S}, {5700, X, true, S}, {5701, X, true, P},
                   {5800, X, false, P}, {5900, LALT, false, S}},
         .out = {"PREVIEW 4", "RECORDED 4 88"}},
        {.name = "a key held from before recording passes its release",
         .recording_since = 0,
         .steps = {{600, K, false, P}, {700, LSHIFT, false, P}},
         .out = {}, .recording_after = true},
        {.name = "the recorded shortcut key's release is swallowed, not fired",
         .mask = kModWin, .key = K,
         .recording_since = 0,
         .steps = {{600, LWIN, true, S}, {700, K, true, S}, {750, K, false, S}, {800, LWIN, false, S}},
         .out = {"PREVIEW 1", "RECORDED 1 75"}},
    };
    // Each case starts from a fresh state and a fresh environment.
    for (const Case& c : cases) run(c);
}

// A notification event (first field false) passes even in record mode, posts nothing and leaves
// swallow_vk at 0.
TEST(KeyboardHook, NotificationsPassUntouched) {
    LauncherShortcutState st;
    st.enabled = true;
    st.recording = true;
    FakeEnv env;
    EXPECT_EQ(keyboard_hook_proc(st, HookKeyEvent{false, SPACE, true, false}, 0, env), HookVerdict::Pass);
    EXPECT_TRUE(env.out.empty());
    EXPECT_EQ(st.swallow_vk.load(), 0u);
}

// Side bits map onto the four flags: 2 gives Win, 8 and 64 give Ctrl and Shift, and all eight bits
// give 15, the sum of the flags Win 1, Ctrl 2, Alt 4 and Shift 8 seen in the previews above.
TEST(KeyboardHook, ModifierMasksOfHeldSides) {
    EXPECT_EQ(mask_of_held_sides(0), 0u);
    EXPECT_EQ(mask_of_held_sides(2), kModWin);
    EXPECT_EQ(mask_of_held_sides(8 | 64), kModCtrl | kModShift);
    EXPECT_EQ(mask_of_held_sides(255), 15u);
    // Both the generic and the side-specific modifier codes count as modifiers and have a side
    // bit; the codes next to them do not count.
    for (uint32_t vk : {16u, 17u, 18u, 91u, 92u, 160u, 161u, 162u, 163u, 164u, 165u}) {
        EXPECT_TRUE(is_modifier_vk(vk)) << vk;
        EXPECT_NE(held_side_bit(vk), 0u) << vk;
    }
    for (uint32_t vk : {15u, 19u, 90u, 93u, 159u, 166u, 232u}) EXPECT_FALSE(is_modifier_vk(vk)) << vk;
}

// shortcut_thread_id() hands back a reference the test sets; while it is 0 a post is dropped, and
// once a queue's id is published the message arrives with its wparam and lparam intact.
TEST(KeyboardHook, PostsNothingBeforeTheShortcutThreadPublishedItsId) {
    shortcut_thread_id() = 0;
    post_to_shortcut_thread(SHORTCUT_FIRED, 0, 0);  // dropped, no crash
    ThreadMessageQueue q;
    shortcut_thread_id() = q.id();
    post_to_shortcut_thread(SHORTCUT_RECORDED, 10, 75);
    auto m = q.take();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->message, SHORTCUT_RECORDED);
    EXPECT_EQ(m->wparam, 10u);
    EXPECT_EQ(m->lparam, 75);
    // Exactly one message was queued: the one posted while the id was 0 never arrived.
    EXPECT_FALSE(q.take());
    // Cleared so later tests start with no published thread.
    shortcut_thread_id() = 0;
}

// foreground_over_app answers false rather than wait whenever it cannot read the snapshot: not
// registered yet, locked by another thread, or poisoned.
TEST(KeyboardHook, ForegroundOverAppNeverWaits) {
    StateRegistry states;
    EXPECT_FALSE(foreground_over_app(states));  // no watcher state yet
    register_desktop_state(states);
    auto& snap = states.get<ForegroundSnapshot>();
    EXPECT_FALSE(foreground_over_app(states));
    snap.state.with([](ForegroundState& s) { s.over_app = true; });
    EXPECT_TRUE(foreground_over_app(states));
    // Held by another thread: answered false at once.
    std::atomic<bool> held{false}, release{false};
    // The holder takes the lock and spins until released; the main thread waits for held, so the
    // next query runs while the lock is taken.
    std::thread holder([&] {
        snap.state.with([&](ForegroundState&) {
            held = true;
            while (!release) std::this_thread::yield();
        });
    });
    while (!held) std::this_thread::yield();
    EXPECT_FALSE(foreground_over_app(states));
    release = true;
    holder.join();
    EXPECT_TRUE(foreground_over_app(states));
    snap.state.poison_for_test();
    EXPECT_FALSE(foreground_over_app(states));
}

// Key input that reports Ctrl and Shift held and keeps every stroke sent.
struct RecordingInput : KeyInput {
    std::vector<KeyStroke> sent;
    ModifierMask current_modifier_mask() override { return kModCtrl | kModShift; }
    bool send_keys(const std::vector<KeyStroke>& k) override {
        sent.insert(sent.end(), k.begin(), k.end());
        return true;
    }
    bool force_foreground(uint64_t) override { return true; }
};

// inject_neutral_key sends a press then a release of NEUTRAL_VK, in that order, and the free
// current_modifier_mask passes the input's mask through unchanged.
TEST(KeyboardHook, NeutralKeyIsOnePressAndRelease) {
    RecordingInput in;
    inject_neutral_key(in);
    ASSERT_EQ(in.sent.size(), 2u);
    EXPECT_EQ(in.sent[0].vk, NEUTRAL_VK);
    EXPECT_TRUE(in.sent[0].down);
    EXPECT_EQ(in.sent[1].vk, NEUTRAL_VK);
    EXPECT_FALSE(in.sent[1].down);
    EXPECT_EQ(current_modifier_mask(in), kModCtrl | kModShift);
}

// note records a press or release with its time; take consumes one matching record, so an injected
// event is recognised only once, and only within a second of being noted.
TEST(InjectedKeys, EachInjectedEventIsRecognisedOnceWhileFresh) {
    InjectedKeys rec;
    rec.note(232, true, 1000);
    rec.note(232, false, 1000);
    rec.note(18, true, 1000);
    EXPECT_FALSE(rec.take(232, false, 1001) && rec.take(232, false, 1001));  // one release noted: one taken
    EXPECT_TRUE(rec.take(232, true, 1002));
    EXPECT_FALSE(rec.take(232, true, 1003));  // the user's own press after ours
    EXPECT_FALSE(rec.take(18, true, 2001));   // forgotten after a second
    rec.note(65, true, 5000);
    EXPECT_FALSE(rec.take(65, false, 5001));  // a release is not the press
    // The failed release take left the noted press in place.
    EXPECT_TRUE(rec.take(65, true, 5001));
}

}  // namespace
}  // namespace dz
