// The GTK shell on a real display: focus, window work beside busy async
// commands, pages loaded again after their web process ended, with the
// events sent meanwhile, and the shapes of windows drawn only where their
// input goes.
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
#include <unistd.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#undef Status

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>

namespace dz {
namespace {

using namespace std::chrono_literals;

// WebKit's processes, and the graphics drivers they load, keep caches under
// $XDG_CACHE_HOME: each test process has a cache folder of its own, which
// goes as it ends, and never writes into the user's.
class OwnCacheFolder : public ::testing::Environment {
public:
    void SetUp() override {
        folder_.emplace();
        env_.emplace();
        env_->set("XDG_CACHE_HOME", folder_->path().string());
    }
    void TearDown() override {
        env_.reset();
        folder_.reset();
    }

private:
    std::optional<test::TempFolder> folder_;
    std::optional<test::ScopedEnv> env_;
};
[[maybe_unused]] ::testing::Environment* const own_cache = ::testing::AddGlobalTestEnvironment(new OwnCacheFolder);

class GtkShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
        ctx_.emplace(build_app_context(embedded_assets(), script_hashes(), page_policies()));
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

// The web processes this process started.
std::vector<int> own_web_processes() {
    std::vector<int> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        if (line.substr(open + 1, close - open - 1).rfind("WebKitWebProces", 0) != 0) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == int(getpid()) && state != 'Z') out.push_back(std::stoi(name));
    }
    return out;
}

// Every page shares one web process. When it ends, each window gets its page
// again, and an event sent while the page loads anew waits for it: the
// morvek page, told save_before_quit at once, answers as it does on a quit.
TEST_F(GtkShellTest, PagesComeBackAfterTheirWebProcessEndsAndHearWhatWasSentMeanwhile) {
    std::mutex m;
    std::vector<std::string> calls;  // "window command", in order
    shell_->set_invoke_handler([&](Invocation inv) {
        {
            std::lock_guard<std::mutex> lock(m);
            calls.push_back(inv.window + " " + inv.command);
        }
        inv.reply(inv.command == "load_data" ? true : false, Json(nullptr));
    });
    auto count = [&](const std::string& call) {
        std::lock_guard<std::mutex> lock(m);
        return std::count(calls.begin(), calls.end(), call);
    };
    run([&](App&) {
        auto said = [&] {
            std::lock_guard<std::mutex> lock(m);
            std::string all;
            for (const auto& c : calls) all += c + "; ";
            return all;
        };
        ASSERT_TRUE(pump_until([&] { return count("main main_ready") == 1; })) << "main did not start: " << said();
        std::vector<int> first = own_web_processes();
        ASSERT_FALSE(first.empty());
        for (int pid : first) ::kill(pid, SIGKILL);
        shell_->emit_to("main", "save_before_quit", Json(nullptr));
        EXPECT_TRUE(pump_until([&] { return count("main main_ready") == 2; })) << "main was not loaded again: " << said();
        EXPECT_TRUE(pump_until([&] { return count("main page_saved_for_quit") == 1; }))
            << "the event sent as the web process ended was lost: " << said();
        std::vector<int> now = own_web_processes();
        for (int pid : first) EXPECT_EQ(std::count(now.begin(), now.end(), pid), 0);
    });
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
            pump_until([&] { return bounding_rects(*xid) == c.shown; });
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

// The rectangles as the X server holds their union: banded and joined.
std::vector<PixelRect> as_region(const std::vector<PixelRect>& rects) {
    cairo_region_t* region = cairo_region_create();
    for (const PixelRect& r : rects) {
        cairo_rectangle_int_t cr{r.x, r.y, r.width, r.height};
        cairo_region_union_rectangle(region, &cr);
    }
    std::vector<PixelRect> out;
    for (int i = 0; i < cairo_region_num_rectangles(region); ++i) {
        cairo_rectangle_int_t cr;
        cairo_region_get_rectangle(region, i, &cr);
        out.push_back(PixelRect{cr.x, cr.y, cr.width, cr.height});
    }
    cairo_region_destroy(region);
    return out;
}

// The pixels of a rounded box, row by row: what a page's boxes become.
std::vector<std::pair<int, int>> spans_by_row(const std::vector<PixelRect>& rects, int top, int bottom) {
    std::vector<std::pair<int, int>> rows(size_t(bottom - top), {0, 0});
    for (const PixelRect& r : rects)
        for (int y = r.y; y < r.y + r.height; ++y) {
            auto& row = rows[size_t(y - top)];
            EXPECT_EQ(row, (std::pair<int, int>{0, 0})) << "row " << y << " given twice";
            row = {r.x, r.x + r.width};
        }
    return rows;
}

TEST(WindowShape, RoundedCornersKeepOnlyThePixelsInsideTheirArcs) {
    // The collapsed pill: square top corners, 19-pixel arcs below.
    auto rows = spans_by_row(rounded_pixels({RoundedRect{{355, 0, 250, 38}, {0, 0, 19, 19}}}), 0, 38);
    EXPECT_EQ(rows[0], (std::pair<int, int>{355, 605}));
    EXPECT_EQ(rows[18], (std::pair<int, int>{355, 605}));
    // The last row: only the middle of the arc (centre 0.5 px above the
    // bottom edge, so 19 - sqrt(19^2 - 18.5^2) = 14.67 px in on each side).
    EXPECT_EQ(rows[37], (std::pair<int, int>{370, 590}));
    for (int y = 19; y < 38; ++y) {
        double dy = y + 0.5 - 19;
        double inset = 19 - std::sqrt(19 * 19 - dy * dy);
        // Each kept pixel's centre is inside the arc; the first one cut is not.
        EXPECT_GE(rows[size_t(y)].first + 0.5, 355 + inset) << y;
        EXPECT_LT(rows[size_t(y)].first - 0.5, 355 + inset) << y;
        EXPECT_EQ(rows[size_t(y)].first - 355, 605 - rows[size_t(y)].second) << "symmetric at row " << y;
    }
    // The corner pixel and its neighbour along the diagonal are cut.
    EXPECT_GT(rows[37].first, 356);
    EXPECT_GT(rows[36].first, 356);

    struct Case {
        const char* what;
        RoundedRect box;
        std::vector<PixelRect> shown;
    };
    const std::vector<Case> cases = {
        {"no radius: the box rounded outward, one rectangle", {{10.5, 20.25, 30, 10}, {}}, {{10, 20, 31, 11}}},
        {"a radius beyond half the side is held to it", {{0, 0, 4, 4}, {100, 100, 100, 100}},
         {{1, 0, 2, 1}, {0, 1, 4, 2}, {1, 3, 2, 1}}},
        {"a radius that is not a number counts as none", {{0, 0, 4, 4}, {NAN, 0, 0, 0}}, {{0, 0, 4, 4}}},
        {"nothing for an empty box", {{0, 0, 0, 4}, {1, 1, 1, 1}}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(rounded_pixels(std::vector<RoundedRect>{c.box}), c.shown) << c.what;
    // Several boxes keep their own rows.
    EXPECT_EQ(rounded_pixels(std::vector<RoundedRect>{{{0, 0, 2, 2}, {}}, {{0, 2, 2, 2}, {}}}),
              (std::vector<PixelRect>{{0, 0, 2, 2}, {0, 2, 2, 2}}));
    EXPECT_EQ(drawn_shape(true, std::vector<RoundedRect>{{{0, 0, 2, 2}, {}}}), std::nullopt);
}

TEST_F(GtkShellTest, WithoutACompositorAWindowIsCutToTheRoundedBoxesItsPageDraws) {
    run([&](App&) {
        if (gdk_screen_is_composited(gdk_screen_get_default())) GTEST_SKIP() << "a compositor runs on this display";
        // The launcher, whose input shape is its whole window.
        ASSERT_TRUE(shell_->get_or_create_window("spotlight"));
        ASSERT_TRUE(shell_->show_window("spotlight"));
        auto xid = shell_->native_window_id("spotlight");
        ASSERT_TRUE(xid);
        std::vector<RoundedRect> panel = {{{72, 72, 760, 500}, {22, 22, 22, 22}}};
        ASSERT_TRUE(shell_->set_drawn_rects("spotlight", panel));
        std::vector<PixelRect> want = as_region(rounded_pixels(panel));
        pump_until([&] { return bounding_rects(*xid) == want; }, 10s);
        EXPECT_EQ(bounding_rects(*xid), want);
        // A shorter list: the shape follows it.
        std::vector<RoundedRect> shorter = {{{72, 72, 760, 200}, {22, 22, 22, 22}}};
        ASSERT_TRUE(shell_->set_drawn_rects("spotlight", shorter));
        want = as_region(rounded_pixels(shorter));
        pump_until([&] { return bounding_rects(*xid) == want; }, 10s);
        EXPECT_EQ(bounding_rects(*xid), want);
        // main's page tells what it draws: that wins over its input rectangles.
        ASSERT_TRUE(shell_->show_window("main"));
        auto main_xid = shell_->native_window_id("main");
        ASSERT_TRUE(main_xid);
        ASSERT_TRUE(shell_->set_input_rects("main", {{355, 0, 250, 38}}));
        std::vector<RoundedRect> pill = {{{355, 0, 250, 38}, {0, 0, 19, 19}}, {{420, 14, 120, 40}, {20, 20, 20, 20}}};
        ASSERT_TRUE(shell_->set_drawn_rects("main", pill));
        want = as_region(rounded_pixels(pill));
        pump_until([&] { return bounding_rects(*main_xid) == want; }, 10s);
        EXPECT_EQ(bounding_rects(*main_xid), want);
    });
}

}  // namespace
}  // namespace dz
