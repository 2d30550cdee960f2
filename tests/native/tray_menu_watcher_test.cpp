// The tray-menu watcher's rules: which windows count as open menus, which
// tray item is hovered, and what is emitted on a change.

#include "desktop/tray_menu_watcher.h"
#include "desktop_fixture.h"
#include "fake_tray.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

TEST(TrayMenuRules, WhichWindowsCountAsMenus) {
    struct Case {
        PopupWindow w;
        bool counts;
    } cases[] = {
        {{true, 200, 300}, true},   {{true, 1, 1}, true},        {{true, 900, 1400}, true},
        {{true, 901, 300}, false},  {{true, 200, 1401}, false},  {{true, 0, 300}, false},
        {{true, 200, 0}, false},    {{false, 200, 300}, false},  {{true, -5, 300}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(popup_counts(c.w), c.counts) << c.w.menu_type << " " << c.w.width << "x" << c.w.height;
}

TEST(TrayMenuRules, HoveredItemByPositionFromTheEnd) {
    // toggle, launcher, settings, about, separator, quit
    EXPECT_EQ(tray_item_for(5, 6), "quit");
    EXPECT_EQ(tray_item_for(3, 6), "about");
    EXPECT_EQ(tray_item_for(4, 6), "");
    EXPECT_EQ(tray_item_for(2, 6), "");
    EXPECT_EQ(tray_item_for(-1, 6), "");
    EXPECT_EQ(tray_item_for(1, 2), "") << "fewer than three items";
    EXPECT_EQ(tray_item_for(0, 3), "about");
}

TEST(TrayMenuStep, EmitsOnlyChangesAndClosesWhenTheEyesGoOff) {
    TrayMenuWatcher w;
    TrayMenuInputs in;
    in.eyes_active = true;
    in.length = 6;
    struct Step {
        std::function<void(TrayMenuInputs&)> change;
        std::optional<bool> open;
        std::optional<std::string> hover;
    } steps[] = {
        {[](TrayMenuInputs&) {}, std::nullopt, std::nullopt},
        {[](TrayMenuInputs& i) { i.popups = {{false, 100, 100}, {true, 2000, 100}}; }, std::nullopt, std::nullopt},
        {[](TrayMenuInputs& i) { i.popups.push_back({true, 180, 240}); }, true, std::nullopt},
        {[](TrayMenuInputs& i) { i.hovered = 5; }, std::nullopt, std::nullopt},  // not our menu
        {[](TrayMenuInputs& i) { i.own_menu_open = true; i.hovered = 2; }, std::nullopt, std::nullopt},
        {[](TrayMenuInputs& i) { i.hovered = 3; }, std::nullopt, "about"},
        {[](TrayMenuInputs& i) { i.hovered = 4; }, std::nullopt, ""},
        {[](TrayMenuInputs& i) { i.hovered = 5; }, std::nullopt, "quit"},
        {[](TrayMenuInputs& i) { i.popups.clear(); }, std::nullopt, std::nullopt},  // ours still open
        {[](TrayMenuInputs& i) { i.eyes_active = false; }, false, ""},
        {[](TrayMenuInputs&) {}, std::nullopt, std::nullopt},
    };
    int n = 0;
    for (const Step& s : steps) {
        s.change(in);
        TrayMenuActions a = tray_menu_step(w, in);
        EXPECT_EQ(a.menu_open, s.open) << "step " << n;
        EXPECT_EQ(a.hover, s.hover) << "step " << n;
        ++n;
    }
}

struct FakePopups : PopupMenuProbe {
    std::optional<std::vector<PopupWindow>> next = std::vector<PopupWindow>{};
    int reads = 0, pauses = 0;
    std::optional<std::vector<PopupWindow>> popups() override {
        ++reads;
        return next;
    }
    void pause() override { ++pauses; }
};

// The tray as the shell reports its menu: open, hovered entry, length.
struct HoverTray : test::FakeTray {
    bool open = false;
    int hovered = -1, length = 0;
    bool menu_open() const override { return open; }
    int hovered_index() const override { return hovered; }
    int menu_length() const override { return length; }
};

struct TrayMenuTickTest : test::DesktopTest {
    FakePopups probe;
    TrayMenuWatcher watcher;
};

TEST_F(TrayMenuTickTest, ReadsTheScreenOnlyWhileTheEyesAreShown) {
    tray_menu_tick(app, probe, nullptr, watcher);
    EXPECT_EQ(probe.reads, 0);
    EXPECT_EQ(probe.pauses, 1);
    desktop_flags().eyes_active = true;
    probe.next = std::vector<PopupWindow>{{true, 200, 200}};
    tray_menu_tick(app, probe, nullptr, watcher);
    tray_menu_tick(app, probe, nullptr, watcher);
    probe.next.reset();  // the screen cannot be read: no menu
    tray_menu_tick(app, probe, nullptr, watcher);
    auto events = shell.events_named("menu_open");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].target, "main");
    EXPECT_EQ(events[0].payload, Json(true));
    EXPECT_EQ(events[1].payload, Json(false));
}

TEST_F(TrayMenuTickTest, HoverComesFromTheProgramsOwnTray) {
    HoverTray tray;
    desktop_flags().eyes_active = true;
    tray.open = true;
    tray.length = 6;
    tray.hovered = 5;
    tray_menu_tick(app, probe, &tray, watcher);
    tray.open = false;
    tray.hovered = -1;
    tray_menu_tick(app, probe, &tray, watcher);
    auto hover = shell.events_named("tray_hover");
    ASSERT_EQ(hover.size(), 2u);
    EXPECT_EQ(hover[0].payload, Json("quit"));
    EXPECT_EQ(hover[1].payload, Json(""));
    EXPECT_EQ(shell.events_named("menu_open").size(), 2u);
}

}  // namespace
}  // namespace dz
