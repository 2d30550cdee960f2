/*
 * Tests the pending-timer list behind the spotlight launcher and the thread that fires its timers.
 * The first four tests call the add, list, cancel and take functions directly on a bare
 * SpotlightTimers. The fixture tests run run_spotlight_timers against the launcher fixture
 * instead. There, a fake alert sound counts beeps, and a clock is built from the fixture's virtual
 * sleeps, so each tick moves time forward without real waiting.
 */
#include "launcher_fixture.h"

#include "platform/fake/fake_alert_sound.h"
#include "spotlight/spotlight_focus.h"

#include <atomic>
#include <future>

namespace dz::test {
namespace {

// Ids go only to accepted adds, so the two refusals leave 4 for "a2". The list is ordered by
// absolute due time and then by id: "a" (2000, id 2) comes before "a2" (2000, id 4), then "b" at
// 3000 and "c" at 4000.
TEST(SpotlightTimers, AddListAndCancel) {
    SpotlightTimers t;
    const int64_t now = 1000;
    struct Add {
        std::string label;
        uint64_t due;
        std::optional<uint64_t> want_id;
        std::string want_error;
    };
    // A due time equal to now is refused, just like one in the past, so a timer must be due
    // strictly after now.
    const Add adds[] = {
        {"c", 3000 + now, 1, ""},
        {"a", 1000 + now, 2, ""},
        {"b", 2000 + now, 3, ""},
        {"agora", uint64_t(now), std::nullopt, kTimerInPast},  // due equal to now: refused, no id taken
        {"antes", 10, std::nullopt, kTimerInPast},
        {"a2", 1000 + now, 4, ""},                              // same due as "a": after it
    };
    for (const auto& a : adds) {
        auto r = add_spotlight_timer(t, a.label, a.due, now);
        if (a.want_id) {
            ASSERT_TRUE(r) << r.message();
            EXPECT_EQ(*r, *a.want_id);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.message(), a.want_error);
        }
    }
    // Listed due values are absolute times, not offsets from now: 1000 + 1000 shows as 2000.
    EXPECT_EQ(dump_compact(list_spotlight_timers(t)),
              R"([{"due":2000,"id":2,"label":"a"},{"due":2000,"id":4,"label":"a2"},)"
              R"({"due":3000,"id":3,"label":"b"},{"due":4000,"id":1,"label":"c"}])");
    cancel_spotlight_timer(t, 2);
    cancel_spotlight_timer(t, 99);  // not pending: nothing
    // Only the cancel of id 2 removes anything, so 4 − 1 = 3 remain.
    EXPECT_EQ(list_spotlight_timers(t).size(), 3u);
}

// Twenty adds take ids 1 to 20. Unlike a due time in the past, the refusal for a full list still
// uses up id 21, so after a cancel frees a slot the next add gets 22.
TEST(SpotlightTimers, TheListHoldsTwentyAndARefusedAddSkipsItsId) {
    SpotlightTimers t;
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(add_spotlight_timer(t, "t", 5000, 0));
    auto r = add_spotlight_timer(t, "21", 5000, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), kTimersFull);
    cancel_spotlight_timer(t, 1);
    auto next = add_spotlight_timer(t, "next", 5000, 0);
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, 22u);
}

TEST(SpotlightTimers, LabelsAreCutToSixtyCharacters) {
    SpotlightTimers t;
    std::string label;
    // Each "é" is two bytes in UTF-8, so 70 characters make 140 bytes.
    for (int i = 0; i < 70; ++i) label += "é";
    ASSERT_TRUE(add_spotlight_timer(t, label, 10, 0));
    // Both timers share due 10, so list order follows id: the long label is first.
    ASSERT_TRUE(add_spotlight_timer(t, "", 10, 0));  // an empty label is accepted
    const Json l = list_spotlight_timers(t);
    // Sixty two-byte characters make 120 bytes, so the cut lands on a character boundary.
    EXPECT_EQ(l[0]["label"].get<std::string>(), label.substr(0, 120));
    EXPECT_EQ(l[1]["label"].get<std::string>(), "");
}

// Once the lock is poisoned, every entry point quietly returns nothing. The "x" timer, due at 10,
// is not taken at 100, and the cancel has no visible effect.
TEST(SpotlightTimers, APoisonedListRefusesAddsListsNothingAndFiresNothing) {
    SpotlightTimers t;
    ASSERT_TRUE(add_spotlight_timer(t, "x", 10, 0));
    t.list.poison_for_test();
    auto r = add_spotlight_timer(t, "y", 10, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), kPoisonedLock);
    EXPECT_EQ(list_spotlight_timers(t), Json::array());
    cancel_spotlight_timer(t, 1);
    EXPECT_TRUE(take_due_timers(t, 100).empty());
}

// Installs a FakeAlertSound as the managed AlertSound so tests can count how many times the alarm
// played.
class SpotlightTimerThread : public LauncherTest {
protected:
    void SetUp() override {
        LauncherTest::SetUp();
        sound = &static_cast<fake::FakeAlertSound&>(states.manage<AlertSound>(std::make_unique<fake::FakeAlertSound>()));
    }
    // Runs the firing thread for `ticks` ticks of a clock that starts at
    // `start` and advances with every sleep.
    void run_ticks(int ticks, int64_t start) {
        // The continue predicate returns true exactly `ticks` times, then stops the loop.
        int done = 0;
        const auto before = threads.slept;
        // The clock is start plus the milliseconds slept since this call began, so each tick's
        // sleep advances it.
        run_spotlight_timers(
            app, [&] { return start + int64_t((threads.slept - before).count()); }, [&] { return done++ < ticks; });
    }
    fake::FakeAlertSound* sound = nullptr;
};

// The timer is due at 11 200. Ticks are read after each sleep: 10 500 and 11 000 fall short, and
// the single tick begun at 11 000 reads 11 500, which is at or past 11 200.
TEST_F(SpotlightTimerThread, ADueTimerOpensTheLauncherInAlertModeTellsThePageAndBeepsFourTimes) {
    set_launcher(false);  // the alert shows even while the launcher is switched off
    ASSERT_TRUE(add_spotlight_timer(spotlight_timers(), "Chá", 10'000 + 1200, 10'000));

    run_ticks(2, 10'000);  // 10 500, 11 000: not yet
    EXPECT_FALSE(shell.window_exists("spotlight"));
    EXPECT_EQ(list_spotlight_timers(spotlight_timers()).size(), 1u);

    run_ticks(1, 11'000);  // 11 500: due
    // A timer that fires is taken off the list.
    EXPECT_EQ(list_spotlight_timers(spotlight_timers()), Json::array());
    auto& st = spotlight_window_state();
    EXPECT_TRUE(st.shown);
    EXPECT_TRUE(st.alert);
    EXPECT_TRUE(shell.windows.at("spotlight").visible);
    // The show event reaches the page before the timer's own event.
    EXPECT_EQ(spotlight_events(), (std::vector<std::string>{"spotlight_show", "spotlight_timer_done"}));
    EXPECT_EQ(shell.events_named("spotlight_timer_done").at(0).payload, Json::parse(R"({"label":"Chá"})"));

    // The alarm plays on its own spawned thread, not inside the tick, so nothing has beeped until
    // the test runs it.
    ASSERT_EQ(threads.names(), std::vector<std::string>{"play_timer_alarm"});
    const auto before = threads.slept;
    threads.run_all();
    EXPECT_EQ(sound->played.load(), 4);
    // Four plays with a 700 ms sleep after each give 2800 ms of virtual sleep.
    EXPECT_EQ(threads.slept - before, std::chrono::milliseconds(4 * 700));
}

// Runs on a real thread with the clock pinned at 10 000. The predicate allows one turn (turns
// becomes 1), then stops when it reaches 2.
TEST_F(SpotlightTimerThread, WithNoTimerTheThreadRestsUntilOneIsAdded) {
    // The ticks' sleeps are virtual here: a thread that ticked with nothing
    // pending would run through its turns at once.
    std::atomic<int> turns{0};
    auto ended = std::async(std::launch::async, [&] {
        run_spotlight_timers(app, [] { return int64_t(10'000); }, [&] { return ++turns < 2; });
    });
    EXPECT_EQ(ended.wait_for(std::chrono::seconds(1)), std::future_status::timeout) << "it did not rest";
    EXPECT_EQ(turns.load(), 1);
    // An add wakes it; the timer fires in the tick that follows.
    ASSERT_TRUE(add_spotlight_timer(spotlight_timers(), "Chá", 5000, 0));
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the add did not wake it";
    EXPECT_EQ(shell.events_named("spotlight_timer_done").size(), 1u);
    // Only the one tick after the wake counts as a sleep; the rest spent waiting for an add does
    // not.
    EXPECT_EQ(threads.slept, kTimerTick);
}

// Ids are 1 to 4 in add order; cancelling id 2 removes "cancelado".
TEST_F(SpotlightTimerThread, TimersDueInOneTickFireInTheirOrderAndACancelledOneNever) {
    ASSERT_TRUE(add_spotlight_timer(spotlight_timers(), "primeiro", 2000, 0));
    ASSERT_TRUE(add_spotlight_timer(spotlight_timers(), "cancelado", 1500, 0));
    ASSERT_TRUE(add_spotlight_timer(spotlight_timers(), "segundo", 1000, 0));
    ASSERT_TRUE(add_spotlight_timer(spotlight_timers(), "depois", 9000, 0));
    cancel_spotlight_timer(spotlight_timers(), 2);

    // One tick from 2000 reaches both 1000 and 2000 but not 9000. Each due timer shows the
    // launcher once and spawns its own alarm thread.
    run_ticks(1, 2000);
    std::vector<std::string> labels;
    for (const auto& e : shell.events_named("spotlight_timer_done")) labels.push_back(e.payload["label"]);
    EXPECT_EQ(labels, (std::vector<std::string>{"primeiro", "segundo"}));
    EXPECT_EQ(std::count(shell.ops.begin(), shell.ops.end(), "show spotlight"), 2);
    EXPECT_EQ(threads.names(), (std::vector<std::string>{"play_timer_alarm", "play_timer_alarm"}));
    // The unfired timer stays pending.
    EXPECT_EQ(list_spotlight_timers(spotlight_timers())[0]["label"], "depois");
}

TEST_F(SpotlightTimerThread, AnAlertStaysOpenWithoutTheFocusUntilThePageClosesIt) {
    // Focus is never granted, and the timer puts the launcher in alert mode. Alert mode must keep
    // it open through the never-focused and lost-focus closes that would otherwise apply.
    input->grant = [](int) { return false; };
    ASSERT_TRUE(add_spotlight_timer(spotlight_timers(), "x", 100, 0));
    run_ticks(1, 100);
    // Drops the threads the firing spawned; they are not run here.
    threads.spawned.clear();
    uint64_t clock = spotlight_window_state().shown_at;
    int checks = 0;
    watch_spotlight_focus(
        app, [&](std::chrono::milliseconds d) { clock += uint64_t(d.count()); }, [&] { return clock; },
        [&] { return checks++ < 100; });
    EXPECT_TRUE(spotlight_window_state().shown);  // 12 s without the focus
    hide_spotlight(app);
    // Hiding ends alert mode as well as the shown state.
    EXPECT_FALSE(spotlight_window_state().alert);
}

}  // namespace
}  // namespace dz::test
