// The tray menu, its refresh, its items and the quit flow.

#include "core/language.h"
#include "app/tray_menu.h"
#include "desktop_fixture.h"
#include "fake_tray.h"

#include <gtest/gtest.h>

namespace dz::test {
namespace {

using namespace std::chrono_literals;

class TrayMenuTest : public DesktopTest {
protected:
    FakeTray* tray = nullptr;
    TrayDeps deps;
    std::vector<std::pair<milliseconds, std::function<void()>>> delayed;
    int spotlight_toggles = 0;

    void SetUp() override {
        DesktopTest::SetUp();
        set_ui_language(UiLanguage::Portuguese);
        tray = &static_cast<FakeTray&>(states.manage<TrayApi>(std::make_unique<FakeTray>()));
        deps.run_later = [this](milliseconds d, std::function<void()> fn) { delayed.emplace_back(d, std::move(fn)); };
        deps.toggle_spotlight = [this](App&) { ++spotlight_toggles; };
    }
    void TearDown() override {
        set_ui_language(UiLanguage::Portuguese);
        DesktopTest::TearDown();
    }
    void click(const std::string& id) { on_tray_menu_event(app, id, deps); }
};

std::vector<std::string> texts(const std::vector<TrayMenuItem>& menu) {
    std::vector<std::string> out;
    for (const auto& i : menu) out.push_back(i.separator ? "---" : i.text);
    return out;
}

TEST_F(TrayMenuTest, MenuInEachLanguage) {
    struct Case {
        UiLanguage lang;
        std::vector<std::string> texts;
        std::string tooltip;
    };
    std::vector<Case> cases{
        {UiLanguage::Portuguese,
         {"Mostrar/Ocultar DevoduZor", "Abrir Spotlight", "Configurações", "Sobre o DevoduZor", "---",
          "Sair do DevoduZor"},
         "DevoduZor — área de transferência"},
        {UiLanguage::English,
         {"Show/Hide DevoduZor", "Open Spotlight", "Settings", "About DevoduZor", "---", "Quit DevoduZor"},
         "DevoduZor — clipboard"},
        {UiLanguage::Spanish,
         {"Mostrar/Ocultar DevoduZor", "Abrir Spotlight", "Configuración", "Acerca de DevoduZor", "---",
          "Salir de DevoduZor"},
         "DevoduZor — portapapeles"},
    };
    for (const Case& c : cases) {
        set_ui_language(c.lang);
        auto menu = build_tray_menu(app);
        EXPECT_EQ(texts(menu), c.texts);
        EXPECT_EQ(tray_tooltip(), c.tooltip);
    }
    auto menu = build_tray_menu(app);
    std::vector<std::string> ids;
    for (const auto& i : menu) ids.push_back(i.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"toggle", "spotlight", "settings", "about", "", "quit"}));
    // The tray watcher finds quit last and about third from the end.
    EXPECT_EQ(menu.back().id, "quit");
    EXPECT_EQ(menu[menu.size() - 3].id, "about");
}

TEST_F(TrayMenuTest, RefreshBringsMenuAndTooltipToTheLanguage) {
    refresh_tray_menu(app);  // no icon yet: nothing
    EXPECT_TRUE(tray->menus_set.empty());
    EXPECT_TRUE(tray->tooltips_set.empty());

    ASSERT_TRUE(tray->create(TrayIconSpec{kTrayIconId, tray_tooltip(), build_tray_menu(app), {}, {}}));
    set_ui_language(UiLanguage::English);
    refresh_tray_menu(app);
    EXPECT_EQ(tray->icon->menu[0].text, "Show/Hide DevoduZor");
    EXPECT_EQ(tray->icon->tooltip, "DevoduZor — clipboard");

    // A refused menu keeps the old one, and the tooltip still changes.
    tray->fail_ops["set_menu"] = "menu refused";
    set_ui_language(UiLanguage::Spanish);
    refresh_tray_menu(app);
    EXPECT_EQ(tray->icon->menu[2].text, "Settings");
    EXPECT_EQ(tray->icon->tooltip, "DevoduZor — portapapeles");
}

TEST_F(TrayMenuTest, ToggleHidesVisibleAndShowsOtherwise) {
    click("toggle");  // no main: nothing
    EXPECT_TRUE(shell.ops.empty());
    add_window("main", true);
    click("toggle");
    EXPECT_FALSE(shell.windows["main"].visible);
    click("toggle");
    EXPECT_TRUE(shell.windows["main"].visible);
    shell.visibility_unknown = true;
    shell.ops.clear();
    click("toggle");
    EXPECT_EQ(shell.ops, std::vector<std::string>{"show main"});
    EXPECT_TRUE(shell.events.empty());
}

TEST_F(TrayMenuTest, QuitTwicePlaysOneFarewellAndExitsOnceAfterTheDelay) {
    add_window("main", true);
    click("quit");
    click("quit");
    auto explode = shell.events_named("morvek_explode");
    ASSERT_EQ(explode.size(), 1u);
    EXPECT_EQ(explode[0].target, "main");
    EXPECT_EQ(explode[0].payload, Json(nullptr));
    EXPECT_EQ(shell.exit_code, -1);  // not before the delay
    ASSERT_EQ(delayed.size(), 1u);
    EXPECT_EQ(delayed[0].first, 1500ms);
    delayed[0].second();
    EXPECT_EQ(shell.exit_code, 0);
    click("quit");  // during or after the farewell: nothing
    EXPECT_EQ(shell.events_named("morvek_explode").size(), 1u);
    EXPECT_EQ(delayed.size(), 1u);
}

TEST_F(TrayMenuTest, QuitWithoutFarewellExitsAtOnce) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    std::vector<Case> cases{
        {"main hidden", [&] { add_window("main", false); }},
        {"stealth", [&] {
             add_window("main", true);
             desktop_flags().stealth = true;
         }},
        {"no main", [] {}},
        {"visibility unknown", [&] {
             add_window("main", true);
             shell.visibility_unknown = true;
         }},
    };
    for (auto& c : cases) {
        reset_process_flags();
        shell.windows.clear();
        shell.events.clear();
        shell.exit_code = -1;
        shell.visibility_unknown = false;
        delayed.clear();
        c.arrange();
        click("quit");
        EXPECT_EQ(shell.exit_code, 0) << c.name;
        EXPECT_TRUE(shell.events_named("morvek_explode").empty()) << c.name;
        EXPECT_TRUE(delayed.empty()) << c.name;
    }
}

// With the morvek page started, the quit first has it write what it holds
// (its open note, its saves waiting): the loop ends once the page has
// answered and the farewell, when there is one, is over; a page that never
// answers holds the quit for kPageSaveLimit at most.
TEST_F(TrayMenuTest, AQuitWaitsForTheStartedPageToWriteWhatItHolds) {
    struct Case {
        const char* name;
        bool farewell;    // the quit item's, on a shown morvek
        bool answers;     // the page answers before the delays pass
    };
    const Case cases[] = {
        {"the quit item, the page answers", true, true},
        {"the quit item, no answer", true, false},
        {"the end of a session, the page answers", false, true},
        {"the end of a session, no answer", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_process_flags();
        shell.windows.clear();
        shell.events.clear();
        shell.exit_code = -1;
        delayed.clear();
        add_window("main", true);
        desktop_flags().main_ready = true;

        if (c.farewell)
            click("quit");
        else
            quit_app(app, deps, false);
        quit_app(app, deps, false);  // a second request changes nothing
        ASSERT_EQ(shell.events_named("save_before_quit").size(), 1u);
        EXPECT_EQ(shell.events_named("save_before_quit")[0].target, "main");
        EXPECT_EQ(shell.events_named("morvek_explode").size(), c.farewell ? 1u : 0u);
        ASSERT_EQ(delayed.size(), c.farewell ? 2u : 1u);
        EXPECT_EQ(delayed[0].first, kPageSaveLimit);
        if (c.farewell) {
            EXPECT_EQ(delayed[1].first, kFarewellDelay);
        }
        EXPECT_EQ(shell.exit_code, -1) << "nothing ends before the page has written";

        if (c.answers) page_saved_for_quit(app);
        if (c.farewell) {
            EXPECT_EQ(shell.exit_code, -1) << "the farewell plays to its end";
            delayed[1].second();
        }
        if (c.answers) {
            EXPECT_EQ(shell.exit_code, 0);
            shell.exit_code = -1;
            delayed[0].second();  // the limit passing later ends nothing more
            page_saved_for_quit(app);
            EXPECT_EQ(shell.exit_code, -1);
        } else {
            EXPECT_EQ(shell.exit_code, -1);
            delayed[0].second();
            EXPECT_EQ(shell.exit_code, 0);
        }
    }
}

TEST_F(TrayMenuTest, OtherItems) {
    click("spotlight");
    EXPECT_EQ(spotlight_toggles, 1);
    click("settings");
    EXPECT_TRUE(shell.windows["settings"].visible);
    EXPECT_TRUE(shell.windows["settings"].focused);
    click("unknown");
    click("");
    EXPECT_EQ(shell.exit_code, -1);
}

TEST_F(TrayMenuTest, AboutOpensSettingsOnTheAboutTab) {
    click("about");
    EXPECT_TRUE(shell.windows["settings"].visible);
    auto pending = states.get<PendingSettingsTab>().value.with([](std::optional<std::string>& v) { return v; });
    EXPECT_EQ(pending, std::optional<std::string>("sobre"));

    states.get<PendingSettingsTab>().value.with([](std::optional<std::string>& v) { v.reset(); });
    click("about");  // open now: switches tab by event
    auto ev = shell.events_named("settings_tab");
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].payload, Json("sobre"));
}

}  // namespace
}  // namespace dz::test
