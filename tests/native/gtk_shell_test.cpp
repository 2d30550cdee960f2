// The GTK shell on a real display: focus, window work beside busy async
// commands, the queue of events for pages that have not committed, and the
// shapes of windows drawn only where their input goes.
// Skipped where there is no display.

#include "shell/gtk_shell.h"

#include "context/assets.h"
#include "core/app.h"
#include "core/dispatcher.h"
#include "core/state_registry.h"
#include "data_folder_fixture.h"
#include "desktop/windows.h"
#include "shell/window_shape.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#undef Status

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>

namespace dz {
namespace {

using namespace std::chrono_literals;

class GtkShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
        ctx_.emplace(build_app_context(embedded_assets(), script_hashes()));
        ShellOptions opts;
        opts.data_dir = tmp_.path();
        shell_ = std::make_unique<GtkShell>(*ctx_, opts);
    }

    // Runs `scenario` on the main thread once the loop is ready, then ends
    // the loop.
    void run(const std::function<void(App&)>& scenario) {
        App app{*shell_, states_};
        std::function<void()> body = [&] {
            scenario(app);
            gtk_main_quit();
        };
        // Inside the loop, so that quitting it has a loop to end.
        shell_->run([&] {
            g_idle_add(
                [](gpointer p) -> gboolean {
                    (*static_cast<std::function<void()>*>(p))();
                    return G_SOURCE_REMOVE;
                },
                &body);
        });
    }

    // Turns the main loop until `done` holds or a generous bound passes, so a
    // fault shows as a failure rather than a hang.
    bool pump_until(const std::function<bool()>& done, std::chrono::seconds bound = 60s) {
        auto end = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            g_main_context_iteration(nullptr, FALSE);
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    test::TempFolder tmp_;
    std::optional<AppContext> ctx_;
    std::unique_ptr<GtkShell> shell_;
    StateRegistry states_;
};

TEST_F(GtkShellTest, FocusingAHiddenWindowLeavesItHidden) {
    run([&](App& app) {
        ASSERT_TRUE(shell_->get_or_create_window("settings"));
        ASSERT_EQ(shell_->window_visible("settings"), std::optional<bool>(false));
        EXPECT_TRUE(shell_->focus_window("settings"));
        EXPECT_EQ(shell_->window_visible("settings"), std::optional<bool>(false));
        // A shown window still takes the focus request.
        ASSERT_TRUE(shell_->show_window("settings"));
        EXPECT_TRUE(shell_->focus_window("settings"));
        EXPECT_EQ(shell_->window_visible("settings"), std::optional<bool>(true));
    });
}

TEST_F(GtkShellTest, OpeningAWindowIsNotHeldUpByBusyAsyncCommands) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool opened = false;
    run([&](App& app) {
        // Four slow commands fill every worker of the async pool.
        for (int i = 0; i < 4; ++i) shell_->run_async([released] { released.wait(); });
        open_window(app, "settings");
        opened = pump_until([&] { return shell_->window_visible("settings").value_or(false); });
        release.set_value();
    });
    EXPECT_TRUE(opened) << "settings did not open while the async workers were busy";
    // The opener's detached thread may still be finishing its last call;
    // the shell outlives the test so that call never meets a freed shell.
    (void)shell_.release();
}

// Ten calls held by a slow service fill more than the async pool has
// threads; a local command still answers while every one of them waits.
TEST_F(GtkShellTest, HeldNetworkCommandsLeaveLocalCommandsAnswering) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> network_answers{0};
    std::atomic<bool> local_answered{false};
    CommandTable table;
    table.add("held_network", Mode::Network, [released](Call&) {
        released.wait();
        return Outcome::null();
    });
    table.add("local", Mode::Async, [](Call&) { return Outcome::value_of(Json(1)); });
    bool local_first = false;
    bool all_answered = false;
    run([&](App& app) {
        for (int i = 0; i < 10; ++i)
            dispatch_command(table, app, Invocation{"held_network", Json::object(), false, "main",
                                                    [&](bool, const Json&) { ++network_answers; }});
        dispatch_command(table, app, Invocation{"local", Json::object(), false, "main",
                                                [&](bool, const Json&) { local_answered = true; }});
        local_first = pump_until([&] { return local_answered.load(); }) && network_answers.load() == 0;
        release.set_value();
        all_answered = pump_until([&] { return network_answers.load() == 10; });
    });
    EXPECT_TRUE(local_first) << "the local command waited behind the held ones";
    EXPECT_TRUE(all_answered);
}

// The window's bounding rectangles as the X server holds them; an unshaped
// window answers with its whole area.
std::vector<PixelRect> bounding_rects(unsigned long xid) {
    Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(d, xid, ShapeBounding, &count, &ordering);
    std::vector<PixelRect> out;
    for (int i = 0; i < count; ++i) out.push_back(PixelRect{rects[i].x, rects[i].y, rects[i].width, rects[i].height});
    if (rects) XFree(rects);
    return out;
}

TEST_F(GtkShellTest, WithoutACompositorTheMorvekIsCutToItsInputRectangles) {
    struct Case {
        const char* what;
        std::vector<Rect> input;
        std::vector<PixelRect> shown;
    };
    const std::vector<Case> cases = {
        {"the collapsed pill", {{355, 0, 250, 38}}, {{355, 0, 250, 38}}},
        {"a pill at fractional pixels, rounded outward", {{355.5, 0.25, 249.5, 37.5}}, {{355, 0, 250, 38}}},
        {"the panel and the strip below it", {{40, 0, 880, 310}, {40, 298, 880, 40}}, {{40, 0, 880, 338}}},
        {"stealth: nothing reported", {}, {}},
    };
    run([&](App&) {
        if (gdk_screen_is_composited(gdk_screen_get_default())) GTEST_SKIP() << "a compositor runs on this display";
        ASSERT_TRUE(shell_->show_window("main"));
        auto xid = shell_->native_window_id("main");
        ASSERT_TRUE(xid);
        for (const Case& c : cases) {
            ASSERT_TRUE(shell_->set_input_rects("main", c.input)) << c.what;
            // GDK hands the shape to the server from its own loop.
            pump_until([&] { return bounding_rects(*xid) == c.shown; }, 10s);
            EXPECT_EQ(bounding_rects(*xid), c.shown) << c.what;
        }
        // A window whose input shape is not its picture keeps its whole area:
        // the HUD takes no input at all but shows its figures.
        ASSERT_TRUE(shell_->get_or_create_window("hud"));
        ASSERT_TRUE(shell_->show_window("hud"));
        auto hud = shell_->native_window_id("hud");
        ASSERT_TRUE(hud);
        ASSERT_TRUE(shell_->set_input_rects("hud", {}));
        gdk_display_sync(gdk_display_get_default());
        std::vector<PixelRect> whole = bounding_rects(*hud);
        ASSERT_EQ(whole.size(), 1u);
        EXPECT_GT(whole[0].width, 0);
        EXPECT_GT(whole[0].height, 0);
    });
}

TEST(WindowShape, ACompositorKeepsTheWholeWindow) {
    EXPECT_EQ(bounding_shape(true, {{355, 0, 250, 38}}), std::nullopt);
    EXPECT_EQ(bounding_shape(true, {}), std::nullopt);
    EXPECT_EQ(bounding_shape(false, {}), std::vector<PixelRect>{});
    // Rectangles with no area or far off any screen take no part.
    EXPECT_EQ(covered_pixels({{0, 0, 0, 10}, {0, 0, 10, -1}, {1e300, 0, 10, 10}, {2, 3, 4, 5}}),
              (std::vector<PixelRect>{{2, 3, 4, 5}}));
}

}  // namespace
}  // namespace dz
