// The typing tracker: key classes and press edges, shortcuts, password
// fields, where the text is (caret, control, click), how often the focused
// control is asked, and that no payload ever carries more than a class.

#include "desktop/typing_tracker.h"

#include "core/desktop_flags.h"
#include "desktop_fixture.h"
#include "fake_shell.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace dz {
namespace {

struct FakeDesktop : TypingDesktop {
    std::set<uint32_t> keys;
    PointerState ptr;
    std::optional<FocusedControl> focus;
    std::optional<DesktopPoint> caret_at;
    std::optional<DesktopPoint> origin = DesktopPoint{100, 10};
    int focus_queries = 0;
    int caret_queries = 0;

    std::bitset<256> keys_down() override {
        std::bitset<256> b;
        for (uint32_t k : keys) b[k] = true;
        return b;
    }
    PointerState pointer() override { return ptr; }
    std::optional<FocusedControl> focused_control() override {
        ++focus_queries;
        return focus;
    }
    std::optional<DesktopPoint> caret() override {
        ++caret_queries;
        return caret_at;
    }
    std::optional<DesktopPoint> main_origin() override { return origin; }
};

FocusedControl edit(std::optional<DesktopRect> r = std::nullopt) {
    return FocusedControl{false, true, r};
}

TEST(TypingTracker, KeyClasses) {
    struct Case {
        uint32_t vk;
        KeyClass c;
    };
    for (const Case& c : std::vector<Case>{
             {13, KeyClass::Enter}, {8, KeyClass::Bs},     {46, KeyClass::Bs},     {32, KeyClass::Char},
             {48, KeyClass::Char},  {65, KeyClass::Char},  {90, KeyClass::Char},   {96, KeyClass::Char},
             {111, KeyClass::Char}, {186, KeyClass::Char}, {192, KeyClass::Char},  {219, KeyClass::Char},
             {223, KeyClass::Char}, {226, KeyClass::Char}, {9, KeyClass::None},    {27, KeyClass::None},
             {37, KeyClass::None},  {47, KeyClass::None},  {91, KeyClass::None},   {112, KeyClass::None},
             {160, KeyClass::None}, {193, KeyClass::None}, {218, KeyClass::None},  {224, KeyClass::None},
             {225, KeyClass::None}, {227, KeyClass::None}, {17, KeyClass::None},
         })
        EXPECT_EQ(typing_key_class(c.vk), c.c) << c.vk;
}

// Runs ticks 20 ms apart, each with the keys held; returns the payloads as
// compact JSON ("" for a tick without an event).
std::vector<std::string> ticks(TypingTracker& t, FakeDesktop& d, const std::vector<std::set<uint32_t>>& held,
                               int64_t start = 0) {
    std::vector<std::string> out;
    int64_t now = start;
    for (const auto& k : held) {
        d.keys = k;
        auto p = typing_tick(t, d, now);
        out.push_back(p ? p->dump() : "");
        now += 20;
    }
    return out;
}

TEST(TypingTracker, PressEdgesAndPriorities) {
    struct Case {
        const char* name;
        std::vector<std::set<uint32_t>> held;
        std::vector<std::string> kinds;  // "" for no event
    };
    const std::vector<Case> cases = {
        {"holding a key gives one event", {{65}, {65}, {65}, {}}, {"char", "", "", ""}},
        {"A and Backspace in one tick give bs", {{65, 8}}, {"bs"}},
        {"Enter with other keys gives enter", {{65, 8, 13}}, {"enter"}},
        {"a second press after a release counts", {{32}, {}, {32}}, {"char", "", "char"}},
        {"a new press while another is held counts", {{65}, {65, 66}}, {"char", "char"}},
        {"Ctrl+C gives nothing", {{162}, {162, 67}}, {"", ""}},
        {"Alt+Tab and Alt+F give nothing", {{164}, {164, 9}, {164, 9, 70}}, {"", "", ""}},
        {"Win+E gives nothing", {{91}, {91, 69}}, {"", ""}},
        {"AltGr+Q gives nothing", {{165, 81}}, {""}},
        {"Shift+A is typing", {{160}, {160, 65}}, {"", "char"}},
        {"keys of no class give nothing", {{9}, {37}, {112}, {27}}, {"", "", "", ""}},
    };
    for (const Case& c : cases) {
        TypingTracker t;
        FakeDesktop d;
        d.focus = edit();
        auto out = ticks(t, d, c.held);
        ASSERT_EQ(out.size(), c.kinds.size()) << c.name;
        for (size_t i = 0; i < out.size(); ++i) {
            if (c.kinds[i].empty()) {
                EXPECT_EQ(out[i], "") << c.name << " tick " << i;
            } else {
                ASSERT_NE(out[i], "") << c.name << " tick " << i;
                EXPECT_EQ(Json::parse(out[i])["kind"], c.kinds[i]) << c.name << " tick " << i;
            }
        }
    }
}

TEST(TypingTracker, WhereTheTextIs) {
    const DesktopRect field{200, 300, 700, 340};
    struct Case {
        const char* name;
        std::optional<FocusedControl> focus;
        std::optional<DesktopPoint> caret;
        std::optional<DesktopPoint> click;
        bool main_missing = false;
        const char* payload;  // "" for no event
    };
    const std::vector<Case> cases = {
        {"the caret wins", edit(field), DesktopPoint{250, 320}, DesktopPoint{600, 310}, false,
         R"({"kind":"char","pw":false,"src":"caret","x":150,"y":310})"},
        {"a click inside the control", edit(field), std::nullopt, DesktopPoint{600, 310}, false,
         R"({"kind":"char","pw":false,"src":"guess","x":500,"y":300})"},
        {"a click on the control's edge counts as inside", edit(field), std::nullopt, DesktopPoint{700, 340}, false,
         R"({"kind":"char","pw":false,"src":"guess","x":600,"y":330})"},
        {"a click outside: two fifths across the control", edit(field), std::nullopt, DesktopPoint{10, 10}, false,
         R"({"kind":"char","pw":false,"src":"guess","x":300,"y":310})"},
        {"no click: the control", edit(field), std::nullopt, std::nullopt, false,
         R"({"kind":"char","pw":false,"src":"guess","x":300,"y":310})"},
        {"no rectangle: the click", edit(), std::nullopt, DesktopPoint{50, 60}, false,
         R"({"kind":"char","pw":false,"src":"guess","x":-50,"y":50})"},
        {"text-like with nothing known: no position", edit(), std::nullopt, std::nullopt, false,
         R"({"kind":"char","pw":false})"},
        {"a caret in a control that is not text-like", FocusedControl{false, false, field}, DesktopPoint{250, 320},
         std::nullopt, false, R"({"kind":"char","pw":false,"src":"caret","x":150,"y":310})"},
        {"a button or a list gives nothing", FocusedControl{false, false, field}, std::nullopt,
         DesktopPoint{250, 320}, false, ""},
        {"no focused control and no caret gives nothing", std::nullopt, std::nullopt, DesktopPoint{250, 320}, false,
         ""},
        {"a password field: no position, never the caret", FocusedControl{true, true, field},
         DesktopPoint{250, 320}, DesktopPoint{600, 310}, false, R"({"kind":"key","pw":true})"},
        {"main missing gives nothing", edit(field), DesktopPoint{250, 320}, std::nullopt, true, ""},
    };
    for (const Case& c : cases) {
        TypingTracker t;
        FakeDesktop d;
        d.focus = c.focus;
        d.caret_at = c.caret;
        if (c.main_missing) d.origin.reset();
        if (c.click) {
            d.ptr = {true, c.click};
            ticks(t, d, {{}});
            d.ptr = {false, DesktopPoint{1, 1}};
        }
        auto out = ticks(t, d, {{65}});
        EXPECT_EQ(out[0], c.payload) << c.name;
        if (c.focus && c.focus->password) {
            EXPECT_EQ(d.caret_queries, 0) << c.name;
        }
    }
}

TEST(TypingTracker, PasswordKinds) {
    TypingTracker t;
    FakeDesktop d;
    d.focus = FocusedControl{true, true, std::nullopt};
    auto out = ticks(t, d, {{65}, {}, {8}, {}, {13}});
    EXPECT_EQ(out, (std::vector<std::string>{R"({"kind":"key","pw":true})", "", R"({"kind":"key","pw":true})", "",
                                             R"({"kind":"enter","pw":true})"}));
}

TEST(TypingTracker, TheLastClickIsKeptAndReplacedOnlyByANewPress) {
    TypingTracker t;
    FakeDesktop d;
    d.focus = edit();
    d.ptr = {true, DesktopPoint{150, 50}};
    ticks(t, d, {{}});
    d.ptr = {true, DesktopPoint{900, 900}};  // still held: not a new click
    auto out = ticks(t, d, {{65}});
    EXPECT_EQ(Json::parse(out[0])["x"], 50);
    d.ptr = {false, std::nullopt};
    ticks(t, d, {{}});
    d.ptr = {true, std::nullopt};  // a press whose position cannot be read
    out = ticks(t, d, {{66}});
    EXPECT_EQ(Json::parse(out[0])["x"], 50);
}

TEST(TypingTracker, TheFocusedControlIsAskedAtMostEvery350ms) {
    TypingTracker t;
    FakeDesktop d;
    d.focus = edit();
    ticks(t, d, {{}, {}, {}}, 0);
    EXPECT_EQ(d.focus_queries, 0);  // only ticks with a new press ask
    ticks(t, d, {{65}, {}, {66}, {}}, 1000);
    EXPECT_EQ(d.focus_queries, 1);
    d.focus = FocusedControl{true, true, std::nullopt};
    auto out = ticks(t, d, {{67}}, 1349);
    EXPECT_EQ(d.focus_queries, 1);
    EXPECT_EQ(Json::parse(out[0])["pw"], false);  // the last answer still holds
    out = ticks(t, d, {{}, {68}}, 1350);
    EXPECT_EQ(d.focus_queries, 2);
    EXPECT_EQ(Json::parse(out[1])["pw"], true);
}

TEST(TypingTracker, IdleForgetsHeldKeys) {
    TypingTracker t;
    FakeDesktop d;
    d.focus = edit();
    ticks(t, d, {{65}});
    typing_idle(t);
    for (bool b : t.was_down) EXPECT_FALSE(b);
    auto out = ticks(t, d, {{65}});
    EXPECT_NE(out[0], "");  // held through the pause: a press again
}

TEST(TypingTracker, RestsOnlyWhenNothingMovedAndNothingFollowedIsHeld) {
    struct Reading {
        std::set<uint32_t> keys;
        bool button = false;
    };
    struct Case {
        const char* name;
        std::vector<Reading> readings;
        std::vector<bool> rest;  // after each tick
    };
    const std::vector<Case> cases = {
        {"nothing held from the start", {{}, {}}, {true, true}},
        {"a key: pressed, held, released, then quiet",
         {{{65}}, {{65}}, {{}}, {}},
         {false, false, false, true}},
        {"a second key pressed while one is held", {{{65}}, {{65}}, {{65, 66}}}, {false, false, false}},
        {"the left button: pressed, held, released, then quiet",
         {{{}, true}, {{}, true}, {{}, false}, {}},
         {false, false, false, true}},
        {"a key of no class held changes nothing followed", {{{9}}, {{160}}, {{27}}}, {true, true, true}},
        {"Ctrl held rests; Ctrl+C does not", {{{162}}, {{162, 67}}, {{162, 67}}, {{162}}, {{162}}},
         {true, false, false, false, true}},
    };
    for (const Case& c : cases) {
        TypingTracker t;
        FakeDesktop d;
        d.focus = edit();
        ASSERT_EQ(c.readings.size(), c.rest.size()) << c.name;
        for (size_t i = 0; i < c.readings.size(); ++i) {
            d.keys = c.readings[i].keys;
            d.ptr = {c.readings[i].button, DesktopPoint{5, 5}};
            typing_tick(t, d, int64_t(i) * 20);
            EXPECT_EQ(typing_at_rest(t), c.rest[i]) << c.name << " tick " << i;
        }
    }
}

// The thread's pacing with a desktop that reports a key or button event
// whenever it is asked to wait: every wait is the rest heartbeat on the
// typing wake-up, and comes only after a tick at rest.
struct PacedDesktop : TypingDesktop {
    FakeDesktop* d;
    bool hears;
    std::vector<std::pair<int64_t, int>> waits;  // max ms, wake fd
    int ticks = 0;
    PacedDesktop(FakeDesktop* d, bool hears) : d(d), hears(hears) {}
    std::bitset<256> keys_down() override { return d->keys_down(); }
    PointerState pointer() override {
        ++ticks;
        return d->pointer();
    }
    std::optional<FocusedControl> focused_control() override { return d->focused_control(); }
    std::optional<DesktopPoint> caret() override { return d->caret(); }
    std::optional<DesktopPoint> main_origin() override { return d->main_origin(); }
    bool wait_for_input(std::chrono::milliseconds max, int wake_fd) override {
        if (!hears) return false;
        waits.emplace_back(max.count(), wake_fd);
        return true;
    }
};

TEST(TypingTrackerThread, WaitsForInputAtRestAndPollsOtherwise) {
    struct Case {
        const char* name;
        std::set<uint32_t> held;
        bool hears;
        bool waits;  // after the first tick, a wait before every tick
    };
    const std::vector<Case> cases = {
        {"nothing held: rests between ticks", {}, true, true},
        {"a key held: polls", {65}, true, false},
        {"a desktop that cannot hear the keyboard: polls", {}, false, false},
    };
    for (const Case& c : cases) {
        test::reset_process_flags();
        desktop_flags().typing_wake.drain();
        desktop_flags().typing_active = true;
        test::FakeShell shell;
        StateRegistry states;
        App app{shell, states};
        FakeDesktop fake;
        fake.focus = edit();
        fake.keys = c.held;
        PacedDesktop* paced = nullptr;
        auto open = [&]() -> std::unique_ptr<TypingDesktop> {
            auto p = std::make_unique<PacedDesktop>(&fake, c.hears);
            paced = p.get();
            return p;
        };
        int ticks_seen = 0;
        std::vector<std::pair<int64_t, int>> waits;
        track_typing(app, open, [&] {
            if (paced) {
                ticks_seen = paced->ticks;
                waits = paced->waits;
            }
            return ticks_seen < 6;
        });
        test::reset_process_flags();
        EXPECT_EQ(ticks_seen, 6) << c.name;
        if (c.waits) {
            ASSERT_EQ(waits.size(), 5u) << c.name;
            for (const auto& [ms, fd] : waits) {
                EXPECT_EQ(ms, kTypingRestHeartbeat.count()) << c.name;
                EXPECT_EQ(fd, desktop_flags().typing_wake.fd()) << c.name;
            }
        } else {
            EXPECT_TRUE(waits.empty()) << c.name;
        }
        // The held key gave one press; nothing else was reported.
        EXPECT_EQ(shell.events.size(), c.held.empty() ? 0u : 1u) << c.name;
    }
}

TEST(TypingTracker, RectangleGuessRoundsTowardZero) {
    EXPECT_EQ(rect_guess_point({0, 0, 7, 3}), (DesktopPoint{2, 1}));
    EXPECT_EQ(rect_guess_point({-7, -3, 0, 0}), (DesktopPoint{-5, -1}));
    EXPECT_EQ(rect_guess_point({-2147483647, 0, 2147483647, 0}).x, -429496730);
}

}  // namespace
}  // namespace dz
