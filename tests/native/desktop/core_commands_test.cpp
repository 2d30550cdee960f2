/*
 * Tests for the desktop core commands and the pieces under them. accepted_link is checked as a
 * plain function over a table of inputs. The open_url, open_github, get_battery and play_alert
 * commands run through handle_invoke on a CommandTable filled by register_core_commands, with
 * FakeUrlOpener, FakeBattery and FakeAlertSound held in a StateRegistry, so each test sets their
 * state and reads what they recorded. The battery watcher test drives battery_tick by hand and
 * reads the events FakeShell collected. The rest check SysfsBattery on fixture trees, the GIO
 * opener's failure text, mime_for_extension and the millisecond clock.
 */
#include "app/battery_watcher.h"
#include "app/core_commands.h"

#include "core/clock.h"
#include "util/mime_type.h"
#include "core/dispatcher.h"
#include "fake_shell.h"
#include "platform/fake/fake_alert_sound.h"
#include "platform/fake/fake_battery.h"
#include "platform/fake/fake_url_opener.h"
#include "platform/linux/gio_url_opener.h"
#include "platform/sysfs_battery.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

// One input for accepted_link and the link it should yield; nullopt means the input is refused.
struct LinkCase {
    const char* name;
    std::string url;
    std::optional<std::string> opened;  // none: "link inválido"
};

// The prefix is 20 bytes, so n pads it with 'a' to exactly n bytes; an n below 20 would cut the
// prefix instead.
std::string https_of_length(size_t n) {
    std::string s = "https://example.com/";
    s.resize(n, 'a');
    return s;
}

// Trimming covers Unicode spaces as well as ASCII ones, and the 2,048-byte limit counts UTF-8
// bytes after trimming. So 2,046 bytes plus 'é' (two bytes) is exactly 2,048 and passes, while
// 2,047 plus 'é' fails. Web schemes must be lower case. The one store link matches in any case,
// but only whole: another product id or anything after it is refused.
TEST(OpenUrl, AcceptsOnlyTrimmedLowerCaseWebLinksAndTheStoreLink) {
    const LinkCase cases[] = {
        {"https", "https://example.com/a?b=c", "https://example.com/a?b=c"},
        {"http", "http://example.com", "http://example.com"},
        {"spaces and line breaks around", " \t\r\n https://example.com/x \n ", "https://example.com/x"},
        {"unicode spaces around", "\u00A0\u3000https://example.com\u2028\u0085", "https://example.com"},
        {"upper-case scheme", "HTTPS://example.com", std::nullopt},
        {"mixed-case scheme", "Http://example.com", std::nullopt},
        {"2,048 bytes", https_of_length(2048), https_of_length(2048)},
        {"2,049 bytes", https_of_length(2049), std::nullopt},
        {"2,048 bytes after trimming", "  " + https_of_length(2048) + "\n", https_of_length(2048)},
        {"multibyte text counts in bytes", https_of_length(2046) + "é", https_of_length(2046) + "é"},
        {"multibyte text over the limit", https_of_length(2047) + "é", std::nullopt},
        {"store link", "ms-windows-store://pdp/?productid=9NWKT2LQ8HZD",
         "ms-windows-store://pdp/?productid=9NWKT2LQ8HZD"},
        {"store link in lower case", "ms-windows-store://pdp/?productid=9nwkt2lq8hzd",
         "ms-windows-store://pdp/?productid=9nwkt2lq8hzd"},
        {"store link in upper case, trimmed", " MS-WINDOWS-STORE://PDP/?PRODUCTID=9NWKT2LQ8HZD ",
         "MS-WINDOWS-STORE://PDP/?PRODUCTID=9NWKT2LQ8HZD"},
        {"another store product", "ms-windows-store://pdp/?productid=9NWKT2LQ8HZE", std::nullopt},
        {"store link with more after it", "ms-windows-store://pdp/?productid=9NWKT2LQ8HZD&x", std::nullopt},
        {"mail link", "mailto:a@example.com", std::nullopt},
        {"file link", "file:///etc/passwd", std::nullopt},
        {"bare host", "example.com", std::nullopt},
        {"scheme without slashes", "https:example.com", std::nullopt},
        {"space inside the scheme", "https ://example.com", std::nullopt},
        {"empty", "", std::nullopt},
        {"only spaces", "   ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(accepted_link(c.url), c.opened);
    }
}

class CoreCommands : public ::testing::Test {
protected:
    // Each fake is handed to the registry before the commands are registered, and the pointers
    // kept here are what the tests later cast back to the fake types.
    void SetUp() override {
        opener = &states.manage<UrlOpener>(std::make_unique<fake::FakeUrlOpener>());
        battery = &states.manage<Battery>(std::make_unique<fake::FakeBattery>());
        sound = &states.manage<AlertSound>(std::make_unique<fake::FakeAlertSound>());
        register_core_commands(table);
    }
    // Runs a command and captures its reply. out starts as (false, "no reply"), so a command that
    // never answers reads as a failure with that text. The callback holds out by reference, so
    // only a reply given before handle_invoke returns is seen.
    std::pair<bool, Json> invoke(const std::string& name, Json args = Json::object()) {
        std::pair<bool, Json> out{false, Json("no reply")};
        handle_invoke(table, app, Invocation{name, std::move(args), false, "main",
                                             [&](bool ok, const Json& v) { out = {ok, v}; }});
        return out;
    }
    // The cast holds because SetUp installed a FakeUrlOpener under UrlOpener.
    fake::FakeUrlOpener& fake_opener() { return static_cast<fake::FakeUrlOpener&>(*opener); }

    // shell and states are declared before app, which is built from both, so they already exist
    // when app is constructed.
    test::FakeShell shell;
    StateRegistry states;
    App app{shell, states};
    CommandTable table;
    UrlOpener* opener = nullptr;
    Battery* battery = nullptr;
    AlertSound* sound = nullptr;
};

TEST_F(CoreCommands, OpenUrlHandsTheTrimmedLinkOnAndRepliesNull) {
    auto [ok, v] = invoke("open_url", {{"url", "  https://example.com/x\n"}});
    EXPECT_TRUE(ok);
    EXPECT_TRUE(v.is_null());
    EXPECT_EQ(fake_opener().opened, std::vector<std::string>{"https://example.com/x"});
}

// refuse is set on every pass, so each case starts from a known state. At the end opened is still
// empty: neither a refused link nor a refused opening is recorded by the fake.
TEST_F(CoreCommands, OpenUrlFailures) {
    struct Case {
        const char* name;
        Json args;
        bool refuse;
        Json error;
    };
    const Case cases[] = {
        {"refused link", {{"url", "HTTPS://example.com"}}, false, "link inválido"},
        {"handler fails", {{"url", "https://example.com"}}, true, "não foi possível abrir o link"},
        {"missing url", Json::object(), false, missing_argument_error("open_url", "url")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake_opener().refuse = c.refuse;
        auto [ok, v] = invoke("open_url", c.args);
        EXPECT_FALSE(ok);
        EXPECT_EQ(v, c.error);
    }
    EXPECT_TRUE(fake_opener().opened.empty());
}

TEST_F(CoreCommands, OpenGithubOpensTheProfilePageAndReportsFailure) {
    // An array where an object would go shows open_github never reads its arguments.
    auto [ok, v] = invoke("open_github", Json::array({1, 2}));  // arguments are not read
    EXPECT_TRUE(ok);
    EXPECT_TRUE(v.is_null());
    ASSERT_EQ(fake_opener().opened.size(), 1u);
    EXPECT_TRUE(fake_opener().opened[0].starts_with("https://github.com/"));

    fake_opener().refuse = true;
    auto failed = invoke("open_github");
    EXPECT_FALSE(failed.first);
    EXPECT_EQ(failed.second, Json("não foi possível abrir o GitHub"));
}

TEST_F(CoreCommands, GetBatteryRepliesWithMembersInOrder) {
    // present=true, percent=20, charging=false; comparing dump() text also checks that the members
    // keep this order.
    static_cast<fake::FakeBattery*>(battery)->state = {true, 20, false};
    auto [ok, v] = invoke("get_battery");
    EXPECT_TRUE(ok);
    EXPECT_EQ(v.dump(), R"({"present":true,"percent":20,"charging":false})");
}

// The page hears the battery only through these events: the first look,
// then each changed reading, and nothing while it stays the same.
TEST_F(CoreCommands, TheBatteryWatcherSendsTheFirstReadingAndEachChange) {
    // The watcher keeps the last reading, and battery_tick returns whether it sent an event. The
    // six looks send four events: the first look, 80%, 79%, and the switch to charging.
    auto& b = *static_cast<fake::FakeBattery*>(battery);
    BatteryWatcher w;
    const std::vector<std::pair<BatteryState, bool>> looks{
        {{false, 0, false}, true},   // the first look, even with no battery
        {{false, 0, false}, false},
        {{true, 80, false}, true},
        {{true, 80, false}, false},
        {{true, 79, false}, true},
        {{true, 79, true}, true},
    };
    for (const auto& [state, sent] : looks) {
        b.state = state;
        // The reading's JSON is added to the failure message to show which step failed.
        EXPECT_EQ(battery_tick(app, b, w), sent) << battery_state_to_json(state).dump();
    }
    auto events = shell.events_named("battery_changed");
    ASSERT_EQ(events.size(), 4u);
    // Events go to the "main" target; the last one carries the charging reading.
    EXPECT_EQ(events[0].target, "main");
    EXPECT_EQ(events[3].payload.dump(), R"({"present":true,"percent":79,"charging":true})");
}

TEST_F(CoreCommands, PlayAlertRepliesNullAndPlaysOncePerCall) {
    EXPECT_EQ(invoke("play_alert"), std::make_pair(true, Json(nullptr)));
    EXPECT_EQ(invoke("play_alert"), std::make_pair(true, Json(nullptr)));
    // played is read with load(), so it is an atomic counter.
    EXPECT_EQ(static_cast<fake::FakeAlertSound*>(sound)->played.load(), 2);
}

struct BatteryCase {
    const char* tree;  // folder under tests/fixtures/power_supply
    BatteryState expected;
};

// Each folder under the fixture path is a separate power_supply tree. A reading over 100 is held
// at 100. Peripheral-only, absent, unknown, garbage and missing trees all read as no battery.
TEST(SysfsBattery, ReadsTheSystemBatteriesOfAPowerSupplyTree) {
    const BatteryCase cases[] = {
        {"desktop", {false, 0, false}},
        {"charging", {true, 57, true}},
        {"low20", {true, 20, false}},
        {"low21", {true, 21, false}},
        {"full", {true, 100, false}},
        {"over100", {true, 100, false}},
        {"energy", {true, 50, false}},
        {"charge", {true, 67, true}},
        {"two", {true, 75, true}},
        {"peripheral", {false, 0, false}},
        {"with_mouse", {true, 40, false}},
        {"absent", {false, 0, false}},
        {"unknown", {false, 0, false}},
        {"garbage", {false, 0, false}},
        {"no-such-folder", {false, 0, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tree);
        SysfsBattery b(std::filesystem::path(DZ_SOURCE_DIR) / "tests/fixtures/power_supply" / c.tree);
        BatteryState got = b.read();
        EXPECT_EQ(got.present, c.expected.present);
        EXPECT_EQ(got.percent, c.expected.percent);
        EXPECT_EQ(got.charging, c.expected.charging);
    }
}

// The scheme has no handler, so opening fails; the message must be non-empty and on a single line.
TEST(GioUrlOpener, ALinkNoHandlerTakesFailsWithOneLine) {
    GioUrlOpener opener;
    Status s = opener.open("dz-no-such-scheme://nothing");
    ASSERT_FALSE(s);
    EXPECT_FALSE(s.message().empty());
    EXPECT_EQ(s.message().find('\n'), std::string::npos);
}

// Matching is exact: lower case, no leading dot, no trailing space; an extension missing from the
// table, such as tif, gives nullopt.
TEST(MimeForExtension, KnowsTheImageTypesExactly) {
    const std::pair<const char*, std::optional<std::string_view>> cases[] = {
        {"png", "image/png"},   {"jpg", "image/jpeg"},    {"jpeg", "image/jpeg"},   {"jfif", "image/jpeg"},
        {"gif", "image/gif"},   {"bmp", "image/bmp"},     {"webp", "image/webp"},   {"avif", "image/avif"},
        {"svg", "image/svg+xml"}, {"ico", "image/x-icon"}, {"tif", std::nullopt},  {"PNG", std::nullopt},
        {".png", std::nullopt}, {"", std::nullopt},       {"png ", std::nullopt},
    };
    for (const auto& [ext, want] : cases) EXPECT_EQ(mime_for_extension(ext), want) << ext;
}

// unix_ms drops partial milliseconds, so 1,500 µs gives 1 and 999 µs gives 0. Any time before the
// epoch, even one day, gives 0 rather than a negative count. now_ms is only checked to be above
// 1.7e12.
TEST(NowMs, CountsWholeMillisecondsSinceTheEpoch) {
    using namespace std::chrono;
    const system_clock::time_point epoch{};
    EXPECT_EQ(unix_ms(epoch), 0);
    EXPECT_EQ(unix_ms(epoch + microseconds(1500)), 1);
    EXPECT_EQ(unix_ms(epoch + microseconds(999)), 0);
    EXPECT_EQ(unix_ms(epoch - microseconds(1)), 0);
    EXPECT_EQ(unix_ms(epoch - hours(24)), 0);
    EXPECT_EQ(unix_ms(epoch + seconds(1'700'000'000) + microseconds(123'999)), 1'700'000'000'123);
    EXPECT_GT(now_ms(), 1'700'000'000'000);
}

}  // namespace
}  // namespace dz
