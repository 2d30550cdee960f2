/*
 * Tests the launcher's global shortcut. apply_spotlight_shortcut copies settings into the
 * process-wide launcher_shortcut_state. handle_shortcut_message turns reload, timer, fired and
 * recording messages into calls on a KeyboardHookHost and into window events. run_shortcut_thread
 * opens the host, pumps key events through its procedure and removes the hook when it stops. The
 * fakes record every host call and feed key events the test queues. The shared state is reset
 * before and after each test. spotlight_shortcut_label, which turns a shortcut into localized
 * display text, is checked at the end.
 */
#include "launcher_fixture.h"

#include "spotlight/shortcut_key_label.h"
#include "spotlight/spotlight_shortcut.h"

#include <deque>

namespace dz::test {
namespace {

// A hook host that records what the thread asks of it and hands the
// procedure the key events a test queues.
class FakeHookHost : public KeyboardHookHost {
public:
    // accept sets what install returns, calls logs every request in order, keys queues events for
    // pump, and verdicts collects the procedure's answers.
    bool accept = true;
    bool is_alive = true;
    std::vector<std::string> calls;
    std::deque<HookKeyEvent> keys;
    std::vector<HookVerdict> verdicts;

    // Logs the mask and key as numbers, so Win+Space shows up as "install 1+32".
    bool install(ModifierMask mask, uint32_t vk) override {
        calls.push_back("install " + std::to_string(mask) + "+" + std::to_string(vk));
        return accept;
    }
    void remove() override { calls.push_back("remove"); }
    // Logs only real changes, so asking for the same mode twice adds no entry.
    bool set_recording(bool on) override {
        if (on != recording_) calls.push_back(on ? "grab keyboard" : "ungrab keyboard");
        recording_ = on;
        return true;
    }
    // Ignores fd and timeout and drains every queued event in a single call, in queue order.
    void pump(int, int, const HookProc& proc) override {
        while (!keys.empty()) {
            HookKeyEvent ev = keys.front();
            keys.pop_front();
            verdicts.push_back(proc(ev));
        }
    }
    bool alive() override { return is_alive; }

private:
    bool recording_ = false;
};

// Hands the thread a host the test keeps after the thread has ended.
class BorrowedHost : public KeyboardHookHost {
public:
    // Holds only a reference, so the wrapped host must outlive this object. The fixture's host
    // does.
    explicit BorrowedHost(KeyboardHookHost& h) : h_(h) {}
    bool install(ModifierMask mask, uint32_t vk) override { return h_.install(mask, vk); }
    void remove() override { h_.remove(); }
    bool set_recording(bool on) override { return h_.set_recording(on); }
    void pump(int fd, int timeout, const HookProc& proc) override { h_.pump(fd, timeout, proc); }
    bool alive() override { return h_.alive(); }

private:
    KeyboardHookHost& h_;
};

// Gives a character for three keys only. 192 maps to a control character, which the label code
// must not show. Every other key has none.
class FakeLayout : public KeyLayout {
public:
    std::optional<char32_t> key_char(uint32_t vk) override {
        if (vk == 186) return U'Ç';
        if (vk == 191) return U';';
        if (vk == 192) return char32_t(0x7F);  // a control character
        return std::nullopt;
    }
};

class ShortcutThreadTest : public LauncherTest {
protected:
    void SetUp() override {
        LauncherTest::SetUp();
        reset_state();
    }
    void TearDown() override {
        reset_state();
        LauncherTest::TearDown();
    }
    // Puts the shared state back to disabled Win+Space, with nothing pressed, held, swallowed or
    // recording, and the thread id at 0. Without this, one test's state would carry into the next
    // through the process-wide object.
    static void reset_state() {
        auto& st = launcher_shortcut_state();
        st.enabled = false;
        st.mask = kModWin;
        st.vk = kVkSpace;
        st.desktop_only = false;
        st.pressed = false;
        st.neutral_pending = false;
        st.recording = false;
        st.held_sides = 0;
        st.swallow_vk = 0;
        shortcut_thread_id() = 0;
    }
    void handle(uint32_t message, uint64_t wparam = 0, int64_t lparam = 0) {
        handle_shortcut_message(app, slot, &host, ThreadMessage{message, wparam, lparam});
    }
    // Starts from the default settings and changes only the three fields these tests vary.
    Settings with(bool on, const std::string& shortcut, const std::string& scope) {
        Settings s = make_default_settings();
        s.spotlight = on;
        s.spotlight_shortcut = shortcut;
        s.spotlight_scope = scope;
        return s;
    }

    FakeHookHost host;
    ShortcutHookSlot slot;
};

// pressed is set before each apply to show that apply clears it. An unparsable or empty shortcut
// falls back to Win+Space. desktop_only is set only by the exact text "desktop".
TEST_F(ShortcutThreadTest, ApplyCopiesTheSettingsAndFallsBackToWinSpace) {
    struct Case {
        bool on;
        std::string shortcut, scope;
        ModifierMask mask;
        uint32_t vk;
        bool desktop_only;
    };
    const Case cases[] = {
        {true, "Win+Space", "everywhere", kModWin, 32, false},
        {true, "Ctrl+Alt+K", "desktop", kModCtrl | kModAlt, 'K', true},
        {false, "nada disso", "Desktop", kModWin, 32, false},  // the scope is compared byte for byte
        {true, "", "desktop", kModWin, 32, true},
    };
    for (const auto& c : cases) {
        launcher_shortcut_state().pressed = true;
        apply_spotlight_shortcut(with(c.on, c.shortcut, c.scope));
        auto& st = launcher_shortcut_state();
        EXPECT_EQ(st.enabled.load(), c.on) << c.shortcut;
        EXPECT_EQ(st.mask.load(), c.mask) << c.shortcut;
        EXPECT_EQ(st.vk.load(), c.vk) << c.shortcut;
        EXPECT_EQ(st.desktop_only.load(), c.desktop_only) << c.shortcut;
        EXPECT_FALSE(st.pressed.load());
    }
}

// Each step's change runs before calls are cleared, so only what handle asks of the host is
// compared. A reload with nothing new does nothing. A changed key is removed and installed again.
// Every timer tick reinstalls unless the shortcut is held. Switching off removes the hook. Record
// mode installs with mask and key 0 and grabs the keyboard, and leaving it releases the keyboard
// first, then removes the hook.
TEST_F(ShortcutThreadTest, TheHookFollowsTheSwitchTheShortcutAndRecordMode) {
    auto& st = launcher_shortcut_state();
    struct Step {
        std::function<void()> change;
        uint32_t message;
        std::vector<std::string> want_calls;
    };
    const Step steps[] = {
        {[&] { apply_spotlight_shortcut(with(true, "Win+Space", "everywhere")); }, SHORTCUT_RELOAD, {"install 1+32"}},
        {[] {}, SHORTCUT_RELOAD, {}},                                                    // nothing changed
        {[&] { apply_spotlight_shortcut(with(true, "Alt+Space", "everywhere")); }, SHORTCUT_RELOAD,
         {"remove", "install 4+32"}},                                                    // a new key grab
        {[] {}, kWmTimer, {"remove", "install 4+32"}},                                   // afresh every tick
        {[&] { st.pressed = true; }, kWmTimer, {}},                                      // not while held
        {[&] { st.pressed = false; apply_spotlight_shortcut(with(false, "Alt+Space", "everywhere")); },
         SHORTCUT_RELOAD, {"remove"}},
        {[] {}, kWmTimer, {}},
        {[&] { spotlight_record_shortcut(true, 5); }, SHORTCUT_RELOAD, {"install 0+0", "grab keyboard"}},
        {[&] { spotlight_record_shortcut(false, 6); }, SHORTCUT_RELOAD, {"ungrab keyboard", "remove"}},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        steps[i].change();
        host.calls.clear();
        handle(steps[i].message);
        EXPECT_EQ(host.calls, steps[i].want_calls) << "step " << i;
    }
    EXPECT_EQ(log_lines(), std::vector<std::string>{"hook instalado: true"});  // only the first success
}

// The failed install is logged once. The next timer tick tries again and succeeds, so
// install_count is 2.
TEST_F(ShortcutThreadTest, AFailedInstallIsLoggedAndTriedAgainOnTheNextTick) {
    apply_spotlight_shortcut(with(true, "Win+Space", "everywhere"));
    host.accept = false;
    handle(SHORTCUT_RELOAD);
    EXPECT_FALSE(slot.installed);
    host.accept = true;
    handle(kWmTimer);
    EXPECT_TRUE(slot.installed);
    EXPECT_EQ(slot.install_count, 2u);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"hook instalado: false"}));
}

// A fire opens the launcher through a thread named toggle_spotlight_thread, and a second fire
// closes it. Every fire logs "atalho acionado", even while switched off, which gives 3. No thread
// is spawned while the shortcut is off.
TEST_F(ShortcutThreadTest, AFiredShortcutTogglesTheLauncherOnAThreadOfItsOwn) {
    set_launcher(true);
    apply_spotlight_shortcut(with(true, "Win+Space", "everywhere"));
    handle(SHORTCUT_FIRED);
    EXPECT_EQ(threads.names(), std::vector<std::string>{"toggle_spotlight_thread"});
    threads.run_all();
    EXPECT_TRUE(spotlight_window_state().shown);
    handle(SHORTCUT_FIRED);
    threads.run_all();
    EXPECT_FALSE(spotlight_window_state().shown);  // a second press closes it

    // Switched off in between: logged, nothing else.
    apply_spotlight_shortcut(with(false, "Win+Space", "everywhere"));
    handle(SHORTCUT_FIRED);
    EXPECT_TRUE(threads.spawned.empty());
    auto lines = log_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "atalho acionado"), 3);
}

// Each case enters record mode again, because a RECORDED message ends it while previews and
// rejections keep it running. The empty target sends the event to every window. Escape with no
// modifier, or a key without a name such as 255, gives cancel. A preview with key 0 shows only the
// modifiers.
TEST_F(ShortcutThreadTest, RecordingMessagesBecomeEventsForEveryWindow) {
    struct Case {
        uint32_t message;
        uint64_t wparam;
        int64_t lparam;
        std::string event;
        std::string payload;
    };
    const Case cases[] = {
        {SHORTCUT_RECORDED, kModWin, 'K', "spotlight_shortcut_recorded", R"({"text":"Win+K"})"},
        {SHORTCUT_RECORDED, 0, 27, "spotlight_shortcut_recorded", R"({"cancel":true})"},
        {SHORTCUT_RECORDED, kModCtrl, 255, "spotlight_shortcut_recorded", R"({"cancel":true})"},  // no name
        {SHORTCUT_PREVIEW, kModCtrl | kModShift, 0, "spotlight_shortcut_preview", R"({"text":"Ctrl+Shift"})"},
        {SHORTCUT_PREVIEW, 0, 0, "spotlight_shortcut_preview", R"({"text":""})"},
        {SHORTCUT_REJECTED, kModWin, 'L', "spotlight_shortcut_error", R"({"message":"Win + L é reservado pelo sistema"})"},
        {SHORTCUT_REJECTED, 0, 'A', "spotlight_shortcut_error",
         R"({"message":"Inclua ao menos um modificador: Win, Ctrl, Alt ou Shift"})"},
    };
    for (const auto& c : cases) {
        spotlight_record_shortcut(true, 1);
        shell.events.clear();
        handle(c.message, c.wparam, c.lparam);
        ASSERT_EQ(shell.events.size(), 1u);
        EXPECT_EQ(shell.events[0].target, "");
        EXPECT_EQ(shell.events[0].event, c.event);
        EXPECT_EQ(dump_compact(shell.events[0].payload), c.payload);
        EXPECT_EQ(launcher_shortcut_state().recording.load(), c.message != SHORTCUT_RECORDED);
    }
}

// Starting clears held_sides and swallow_vk and stores the start time. Stopping clears only
// swallow_vk, and leaves held_sides and the start time as they were.
TEST_F(ShortcutThreadTest, RecordModeStartsCleanAndEitherValueForgetsTheSwallowedKey) {
    auto& st = launcher_shortcut_state();
    st.held_sides = 5;
    st.swallow_vk = 65;
    spotlight_record_shortcut(true, 777);
    EXPECT_TRUE(st.recording);
    EXPECT_EQ(st.held_sides.load(), 0u);
    EXPECT_EQ(st.record_started_ms.load(), 777);
    EXPECT_EQ(st.swallow_vk.load(), 0u);
    st.held_sides = 5;
    st.swallow_vk = 66;
    spotlight_record_shortcut(false, 900);
    EXPECT_FALSE(st.recording);
    EXPECT_EQ(st.held_sides.load(), 5u);
    EXPECT_EQ(st.record_started_ms.load(), 777);
    EXPECT_EQ(st.swallow_vk.load(), 0u);
}

// end_shortcut_recording_of ends a recording only for the page that started it. After the settings
// recording ends on its own, main starts a new one, and settings' late end call must leave main's
// running. The last call turns recording off so TearDown starts clean.
TEST_F(ShortcutThreadTest, RecordModeEndsWithThePageThatStartedIt) {
    auto& st = launcher_shortcut_state();
    spotlight_record_shortcut(true, 10, "settings");
    end_shortcut_recording_of("main", 20);  // another window's page: no matter
    EXPECT_TRUE(st.recording);
    end_shortcut_recording_of("settings", 30);
    EXPECT_FALSE(st.recording);

    // A recording that ended on its own is not ended again for the next one.
    spotlight_record_shortcut(true, 40, "settings");
    st.recording = false;  // recorded
    end_shortcut_recording_of("settings", 50);
    spotlight_record_shortcut(true, 60, "main");
    end_shortcut_recording_of("settings", 70);
    EXPECT_TRUE(st.recording);
    spotlight_record_shortcut(false, 80);
}

// The queued events use keys 91 and 32. The Space events are swallowed and the Win events are
// passed. Key input reports Win as held. keep_running allows three rounds. Each std::move in
// open_hook and open_key_input hands its object over once. When the thread stops, the last host
// call is remove and the thread id is back to 0.
TEST_F(ShortcutThreadTest, TheThreadPumpsTheHookAndOpensTheLauncherOnThePress) {
    set_launcher(true);
    apply_spotlight_shortcut(with(true, "Win+Space", "everywhere"));
    FakeHookHost* fake = &host;
    fake->keys = {{true, 91, true, false}, {true, 32, true, false}, {true, 32, false, false}, {true, 91, false, false}};
    std::unique_ptr<KeyboardHookHost> handed = std::make_unique<BorrowedHost>(host);
    auto keys = std::make_unique<FakeKeyInput>(*desktop_fake);
    keys->held = kModWin;
    std::unique_ptr<KeyInput> handed_keys(std::move(keys));

    ShortcutThreadDeps d;
    d.open_hook = [&] { return std::move(handed); };
    d.open_key_input = [&] { return std::move(handed_keys); };
    int rounds = 0;
    d.keep_running = [&] { return rounds++ < 3; };
    run_shortcut_thread(app, d);

    EXPECT_EQ(fake->verdicts, (std::vector<HookVerdict>{HookVerdict::Pass, HookVerdict::Swallow,
                                                        HookVerdict::Swallow, HookVerdict::Pass}));
    EXPECT_EQ(fake->calls.front(), "install 1+32");
    EXPECT_EQ(fake->calls.back(), "remove");
    EXPECT_EQ(shortcut_thread_id().load(), 0u);
    ASSERT_EQ(threads.names(), std::vector<std::string>{"toggle_spotlight_thread"});
    threads.run_all();
    EXPECT_TRUE(spotlight_window_state().shown);
    EXPECT_EQ(desktop_fake->active, kSpotlightXid);
}

// Modifiers are joined with " + " and the key is named in the chosen language. The layout's
// character is used when it can be printed. Otherwise the label falls back to the localized "Key
// N", which also happens with no layout. Text that does not parse shows the default Win+Space.
TEST(ShortcutLabel, ModifiersAndAKeyLabelInTheNativeLanguage) {
    FakeLayout layout;
    struct Case {
        std::string text;
        UiLanguage lang;
        std::string want;
    };
    const Case cases[] = {
        {"Win+Space", UiLanguage::Portuguese, "Win + Espaço"},
        {"Win+Space", UiLanguage::English, "Win + Space"},
        {"Win+Space", UiLanguage::Spanish, "Win + Espacio"},
        {"Ctrl+Alt+ArrowUp", UiLanguage::Portuguese, "Ctrl + Alt + ↑"},
        {"Alt+Shift+F", UiLanguage::Portuguese, "Alt + Shift + F"},
        {"Ctrl+Numpad5", UiLanguage::Portuguese, "Ctrl + Num 5"},
        {"Ctrl+NumpadDecimal", UiLanguage::Portuguese, "Ctrl + Num ,"},
        {"Alt+PageDown", UiLanguage::English, "Alt + Page Down"},
        {"Ctrl+Escape", UiLanguage::English, "Ctrl + Esc"},
        {"Ctrl+F5", UiLanguage::English, "Ctrl + F5"},
        {"Ctrl+Semicolon", UiLanguage::Portuguese, "Ctrl + Ç"},     // the layout's character
        {"Ctrl+Slash", UiLanguage::Portuguese, "Ctrl + ;"},
        {"Ctrl+Backquote", UiLanguage::Portuguese, "Ctrl + Tecla 192"},  // a control character: fallback
        {"Ctrl+Quote", UiLanguage::English, "Ctrl + Key 222"},          // not on this layout
        {"Ctrl+Key94", UiLanguage::Spanish, "Ctrl + Tecla 94"},
        {"isto não é atalho", UiLanguage::Portuguese, "Win + Espaço"},
    };
    for (const auto& c : cases) EXPECT_EQ(spotlight_shortcut_label(c.text, c.lang, &layout), c.want) << c.text;
    EXPECT_EQ(spotlight_shortcut_label("Ctrl+Semicolon", UiLanguage::English, nullptr), "Ctrl + Key 186");
}

}  // namespace
}  // namespace dz::test
