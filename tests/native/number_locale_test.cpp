// Decimals keep their value on a desktop whose decimal point is a comma:
// GTK takes the C locale from the user's environment, so every number the
// program writes and reads back goes through a Brazilian locale here.

#include "game/hud_payload.h"
#include "gamemode/session_report.h"
#include "gamemode/session_report_commands.h"
#include "gamemode/session_reports.h"
#include "media/audio_meter.h"
#include "media/media_commands.h"

#include "data_folder_fixture.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace dz {
namespace {

class BrazilianLocale : public ::testing::Test {
protected:
    void SetUp() override {
        const char* now = std::setlocale(LC_ALL, nullptr);
        before_ = now ? now : "C";
        if (!std::setlocale(LC_ALL, "pt_BR.UTF-8"))
            GTEST_SKIP() << "the pt_BR.UTF-8 locale is not installed (scripts/setup makes it)";
        // The C library's own reader now stops at the point.
        ASSERT_EQ(std::strtod("0.75", nullptr), 0.0);
    }
    void TearDown() override { std::setlocale(LC_ALL, before_.c_str()); }

    // Each value written as the single-precision number it stands for.
    static void expect_exact(const Json& value, float want, const std::string& what) {
        ASSERT_TRUE(value.is_number_float()) << what << ": " << value.dump();
        EXPECT_EQ(static_cast<float>(value.get<double>()), want) << what;
        EXPECT_EQ(static_cast<float>(Json::parse(value.dump()).get<double>()), want) << what;
    }

    std::string before_;
};

TEST_F(BrazilianLocale, AStoredGameReportComesBackFromTheListWithItsDecimals) {
    test::TempFolder base;
    test::ScopedEnv env;
    env.set("APPDATA", base.path().string());
    FinishedSession s;
    s.game = "hollowknight";
    s.pid = 42;
    s.started_at = 1765000000000;
    s.ended_at = 1765000600000;
    s.fps = 59.9f;
    s.low1 = 47.5f;
    s.low01 = 30.25f;
    s.max_gpu_temp = 71.5f;
    s.exit_code = 0;
    ASSERT_TRUE(store_session_report(sessions_dir(), make_session_report(s)));

    const Json list = session_reports_json();
    ASSERT_EQ(list.size(), 1u) << list.dump();
    const Json& r = list[0];
    for (const auto& [key, want] : {std::pair{"fps", 59.9f}, std::pair{"low1", 47.5f}, std::pair{"low01", 30.25f},
                                    std::pair{"maxGpuTemp", 71.5f}})
        expect_exact(r[key], want, key);
    EXPECT_NE(r.dump().find(R"("fps":59.9,"low1":47.5,"low01":30.25)"), std::string::npos) << r.dump();
}

TEST_F(BrazilianLocale, TheHudAndTheMediaValuesKeepTheirDecimals) {
    HudPayload p;
    p.fps = 59.9f;
    p.avg_fps = 58.25f;
    p.frame_ms = 16.7f;
    p.low1 = 47.5f;
    p.low01 = 30.25f;
    p.gpu_temp = 71.5f;
    p.cpu_usage = 33.3f;
    const Json hud = hud_payload_json(p);
    struct Case {
        std::string what;
        Json value;
        float want;
        const char* text;
    };
    const Case cases[] = {
        {"hud fps", hud["fps"], 59.9f, "59.9"},
        {"hud avg_fps", hud["avg_fps"], 58.25f, "58.25"},
        {"hud frame_ms", hud["frame_ms"], 16.7f, "16.7"},
        {"hud low1", hud["low1"], 47.5f, "47.5"},
        {"hud low01", hud["low01"], 30.25f, "30.25"},
        {"hud gpu_temp", hud["gpu_temp"], 71.5f, "71.5"},
        {"hud cpu_usage", hud["cpu_usage"], 33.3f, "33.3"},
        {"volume", volume_json(0.75f), 0.75f, "0.75"},
        {"audio level", audio_level_json(0.4321f), 0.432f, "0.432"},
    };
    for (const Case& c : cases) {
        expect_exact(c.value, c.want, c.what);
        EXPECT_EQ(c.value.dump(), c.text) << c.what;
    }
}

}  // namespace
}  // namespace dz
