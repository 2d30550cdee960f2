// The HUD's payload as the page reads it, where the window goes, and what
// making and placing it does to the window.

#include "game/hud_payload.h"
#include "game/hud_window.h"
#include "desktop_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dz {
namespace {

// NaN and infinity become null, as do the two temperatures never set; ram_usage 50 prints as 50.0,
// and 143.7f prints as 143.7 rather than its full double expansion.
TEST(HudPayloadJson, AllMembersInOrderWithNullForMissingOrNotFiniteFloats) {
    HudPayload p;
    p.position = "right";
    p.name = "cs2";
    p.shortcut = "Alt+Shift+F";
    p.fps = std::numeric_limits<float>::quiet_NaN();
    p.avg_fps = 143.7f;
    p.frame_ms = 6.9f;
    p.low1 = std::numeric_limits<float>::infinity();
    p.low01 = 0.1f;
    p.target = 144;
    p.opacity = 70;
    p.metric = "usage";
    p.show_ram = true;
    p.ready = true;
    p.gpu_usage = 87.5f;
    p.cpu_usage = 33.333332f;
    p.ram_usage = 50;
    p.vram_used_mb = 2048;
    p.vram_total_mb = 8192;
    p.temp_warn = 80;
    p.temp_crit = 90;
    p.expanded = true;
    p.source = 1;
    EXPECT_EQ(hud_payload_json(p).dump(),
              R"({"position":"right","name":"cs2","shortcut":"Alt+Shift+F","fps":null,"avg_fps":143.7,)"
              R"("frame_ms":6.9,"low1":null,"low01":0.1,"target":144,"opacity":70,"metric":"usage",)"
              R"("show_ram":true,"ready":true,"cpu_temp":null,"gpu_temp":null,"gpu_usage":87.5,)"
              R"("cpu_usage":33.333332,"ram_usage":50.0,"vram_used_mb":2048,"vram_total_mb":8192,)"
              R"("temp_warn":80,"temp_crit":90,"expanded":true,"source":1})");
}

TEST(HudPayloadJson, FloatsReadBackToTheSameSingle) {
    // Each value must come back as the same float both straight from the Json and after a dump and
    // parse.
    for (float f : {0.1f, 59.94f, 1e-7f, 3.4e38f, 16.666666f, 1000.0f / 7}) {
        Json j = float_json(f);
        ASSERT_TRUE(j.is_number()) << f;
        EXPECT_EQ(static_cast<float>(j.get<double>()), f);
        Json back = Json::parse(j.dump());
        EXPECT_EQ(static_cast<float>(back.get<double>()), f);
    }
    EXPECT_TRUE(float_json(std::nullopt).is_null());
    EXPECT_TRUE(float_json(-std::numeric_limits<float>::infinity()).is_null());
}

TEST(HudPlacement, Table) {
    const EdgeRect mon{0, 0, 2560, 1440};
    struct Case {
        EdgeRect monitor;
        double scale;
        const char* position;
        HudPlacement want;
    };
    // Edges are left, top, right, bottom. At 1920×1080, scale 1.0 gives 430×470, "right" puts x at
    // 1920−430=1490, y at (1080−470)/2=305. Scale 1.5 on 2560×1440 gives 645×705 at x 1915, y 367;
    // at 1.25, 537.5 and 587.5 round to 538 and 588. Zero or NaN scale reads as 1.0; "Right" and
    // "" fall to the left side.
    const Case cases[] = {
        {mon, 1.5, "left", {0, 367, 645, 705}},
        {mon, 1.5, "right", {1915, 367, 645, 705}},
        {{0, 0, 1920, 1080}, 1.0, "right", {1490, 305, 430, 470}},
        {{0, 0, 1920, 1080}, 1.25, "left", {0, 246, 538, 588}},
        {{0, 0, 1920, 1080}, 1.0, "top-right", {1490, 305, 430, 470}},
        {{0, 0, 1920, 1080}, 1.0, "bottom-right", {1490, 305, 430, 470}},
        {{0, 0, 1920, 1080}, 1.0, "top-left", {0, 305, 430, 470}},
        {{0, 0, 1920, 1080}, 1.0, "", {0, 305, 430, 470}},
        {{0, 0, 1920, 1080}, 1.0, "Right", {0, 305, 430, 470}},
        {{1920, -200, 3200, 824}, 1.0, "right", {2770, 77, 430, 470}},
        // A monitor shorter than the window: centred, the division toward zero.
        {{0, 0, 800, 401}, 1.0, "left", {0, -34, 430, 470}},
        {{0, 0, 1920, 1080}, 0.0, "left", {0, 305, 430, 470}},
        {{0, 0, 1920, 1080}, std::nan(""), "left", {0, 305, 430, 470}},
        {{INT32_MIN, INT32_MIN, INT32_MIN + 10, INT32_MIN + 10}, 1.0, "right", {INT32_MIN, INT32_MIN, 430, 470}},
    };
    for (const auto& c : cases) {
        HudPlacement got = hud_placement(c.monitor, c.scale, c.position);
        EXPECT_EQ(got, c.want) << c.position << " at " << c.scale << " got " << got.x << "," << got.y << " "
                               << got.width << "x" << got.height;
    }
}

// The desktop fixture supplies `app` and a recording `shell` whose ops, windows, monitor and
// known_labels the tests read and set.
struct HudWindowTest : test::DesktopTest {};

TEST_F(HudWindowTest, ANewWindowIsClickThroughOnTopAndAnOverlayAnOldOneIsLeftAlone) {
    ASSERT_TRUE(ensure_hud_window(app));
    // A new window is made click-through with an empty input list, then on top and an overlay, in
    // that order; a second call finds the window and records nothing.
    EXPECT_EQ(shell.ops, (std::vector<std::string>{"create hud", "input hud", "on_top hud", "overlay hud"}));
    EXPECT_TRUE(shell.windows["hud"].input_rects.empty());
    shell.ops.clear();
    ASSERT_TRUE(ensure_hud_window(app));
    EXPECT_TRUE(shell.ops.empty());
}

TEST_F(HudWindowTest, AWindowThatCannotBeMadeIsAFailure) {
    // Only "main" can be made, so creating "hud" fails.
    shell.known_labels = {"main"};
    EXPECT_FALSE(ensure_hud_window(app));
}

TEST_F(HudWindowTest, PlacingSizesMovesShowsAndRaisesAndRecordsTheCaptureRequest) {
    ASSERT_TRUE(ensure_hud_window(app));
    shell.ops.clear();
    shell.monitor = MonitorInfo{0, 0, 2560, 1440, 1.5};
    // With scale 1.5 the window lands where the placement table puts it, 645×705 at 1915,367; the
    // last argument sets the capture request, which the next call clears.
    place_hud_window(app, EdgeRect{0, 0, 2560, 1440}, "right", true);
    EXPECT_EQ(shell.ops, (std::vector<std::string>{"resize hud", "move hud", "show hud", "raise hud"}));
    const auto& w = shell.windows["hud"];
    EXPECT_EQ(std::vector<int>({w.x, w.y, w.w, w.h}), std::vector<int>({1915, 367, 645, 705}));
    EXPECT_TRUE(hud_capture_exclusion_requested());
    place_hud_window(app, EdgeRect{0, 0, 2560, 1440}, "left", false);
    EXPECT_FALSE(hud_capture_exclusion_requested());
    shell.ops.clear();
    raise_hud_topmost(app);
    EXPECT_EQ(shell.ops, std::vector<std::string>{"raise hud"});
}

TEST_F(HudWindowTest, WithoutAWindowPlacingAndRaisingDoNothing) {
    // No window was ever ensured, so both calls return without recording anything.
    place_hud_window(app, EdgeRect{0, 0, 1920, 1080}, "left", true);
    raise_hud_topmost(app);
    EXPECT_TRUE(shell.ops.empty());
}

}  // namespace
}  // namespace dz
