// The add-event window's commands: the pending day handed to its page, the
// finished event passed to the morvek window, opening and closing.

#include "desktop/calendar_event_window.h"
#include "core/dispatcher.h"
#include "desktop_fixture.h"

#include <gtest/gtest.h>

namespace dz::test {
namespace {

// Builds a command table holding only the calendar event commands and runs them against the shell
// and state that DesktopTest provides, so each test starts with an empty table.
class CalendarEventWindowTest : public DesktopTest {
protected:
    CommandTable table;
    void SetUp() override {
        DesktopTest::SetUp();
        register_calendar_event_commands(table);
    }
    struct Reply {
        bool ok = false;
        Json value;
    };
    // Runs one command as if it came from the "main" window and returns what its reply callback
    // got; a command that had not answered by the time handle_invoke returned would fail the
    // EXPECT and leave the default reply, not ok with a null value.
    Reply invoke(const std::string& name, Json args = Json::object()) {
        Reply r;
        bool answered = false;
        // The callback captures locals by reference, which holds only because the reply is
        // expected to arrive before handle_invoke returns.
        handle_invoke(table, app, Invocation{name, std::move(args), false, "main", [&](bool ok, const Json& v) {
                                                 r = {ok, v};
                                                 answered = true;
                                             }});
        EXPECT_TRUE(answered) << name;
        return r;
    }
};

// Days are checked for shape and for month and day ranges, not against the calendar: each refused
// string gets "Data inválida." and leaves no window and no pending day, while February 31 and year
// zero are accepted and stored exactly as given.
TEST_F(CalendarEventWindowTest, InvalidDaysAreRefusedAndTouchNothing) {
    for (const char* day : {"2025-13-01", "2025-00-10", "2025-1-05", "2025-01-32", "2025/01/05"}) {
        auto r = invoke("open_calendar_event", {{"date", day}});
        EXPECT_FALSE(r.ok) << day;
        EXPECT_EQ(r.value, Json("Data inválida.")) << day;
    }
    EXPECT_FALSE(shell.window_exists("calendar_event"));
    EXPECT_EQ(invoke("take_calendar_event_date").value, Json(nullptr));
    for (const char* day : {"2025-02-31", "0000-01-01"}) {
        // Clearing the windows makes each accepted day open a new window, so the day is stored
        // rather than sent to a window left by the previous pass.
        shell.windows.clear();
        EXPECT_TRUE(invoke("open_calendar_event", {{"date", day}}).ok) << day;
        EXPECT_EQ(invoke("take_calendar_event_date").value, Json(day));
    }
}

// An absent, numeric or null date fails before the day check, with the argument error whose text
// names both the argument and the command rather than "Data inválida.".
TEST_F(CalendarEventWindowTest, MissingOrWrongDateIsTheArgumentError) {
    for (Json args : {Json::object(), Json{{"date", 20250105}}, Json{{"date", nullptr}}}) {
        auto r = invoke("open_calendar_event", args);
        EXPECT_FALSE(r.ok);
        ASSERT_TRUE(r.value.is_string());
        EXPECT_NE(r.value.get<std::string>().find("date"), std::string::npos) << r.value;
        EXPECT_NE(r.value.get<std::string>().find("open_calendar_event"), std::string::npos) << r.value;
    }
    EXPECT_FALSE(shell.window_exists("calendar_event"));
}

// Erasing the window stands for a page that has not loaded: the second open finds no window, sends
// no event and overwrites the stored day, and taking it clears the slot, so a second take gets
// null.
TEST_F(CalendarEventWindowTest, TheLaterDayWinsAndIsTakenOnce) {
    invoke("open_calendar_event", {{"date", "2025-03-01"}});
    EXPECT_TRUE(shell.windows["calendar_event"].visible);
    EXPECT_TRUE(shell.windows["calendar_event"].focused);
    shell.windows.erase("calendar_event");  // the page has not loaded yet
    invoke("open_calendar_event", {{"date", "2025-03-02"}});
    EXPECT_TRUE(shell.events_named("calendar_event_date").empty());
    EXPECT_EQ(invoke("take_calendar_event_date").value, Json("2025-03-02"));
    EXPECT_EQ(invoke("take_calendar_event_date").value, Json(nullptr));
}

// When the window already exists, the day is both sent to it as an event and kept for taking, and
// the window ends up visible and focused.
TEST_F(CalendarEventWindowTest, AnOpenWindowHearsTheDayAndComesForward) {
    add_window("calendar_event", false);
    invoke("open_calendar_event", {{"date", "2025-04-10"}});
    auto ev = shell.events_named("calendar_event_date");
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].target, "calendar_event");
    EXPECT_EQ(ev[0].payload, Json("2025-04-10"));
    EXPECT_TRUE(shell.windows["calendar_event"].visible);
    EXPECT_TRUE(shell.windows["calendar_event"].focused);
    EXPECT_EQ(invoke("take_calendar_event_date").value, Json("2025-04-10"));
    EXPECT_EQ(invoke("take_calendar_event_date").value, Json(nullptr));
}

// With the slot poisoned, opening still succeeds and the event still goes out, carrying an empty
// string in place of the day; taking then answers null instead of failing.
TEST_F(CalendarEventWindowTest, PoisonedSlotNeverFailsACommand) {
    states.get<PendingEventDate>().value.poison_for_test();
    add_window("calendar_event", false);
    EXPECT_TRUE(invoke("open_calendar_event", {{"date", "2025-04-10"}}).ok);
    auto ev = shell.events_named("calendar_event_date");
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].payload, Json(""));
    EXPECT_EQ(invoke("take_calendar_event_date").value, Json(nullptr));
}

// The event is passed on untouched: the padded title stays padded, and comparing the dumps checks
// the keys and values as well as their order.
TEST_F(CalendarEventWindowTest, SavedEventGoesToMainUnchanged) {
    Json event = {{"title", "  Dentista  "}, {"date", "2025-03-01"}, {"time", "09:30"}, {"end", "10:00"},
                  {"local", false}, {"id", "primary:evt-1"}};
    EXPECT_EQ(invoke("calendar_event_saved", {{"event", event}}).value, Json(nullptr));
    auto ev = shell.events_named("calendar_event_saved");
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].target, "main");
    EXPECT_EQ(ev[0].payload.dump(), event.dump());
}

// Each of these shapes, including a bare string and null, is refused with "Evento inválido." and
// nothing is sent to any window; a call with no event argument at all also fails.
TEST_F(CalendarEventWindowTest, RefusedEventSendsNothing) {
    for (Json event : {Json{{"title", "X"}, {"date", "2025-03-01"}, {"time", ""}, {"end", "10:00"}, {"local", true}},
                       Json{{"title", "X"}, {"date", "2025-03-01"}, {"time", ""}, {"end", ""}}, Json("evento"),
                       Json(nullptr)}) {
        auto r = invoke("calendar_event_saved", {{"event", event}});
        EXPECT_FALSE(r.ok) << event;
        EXPECT_EQ(r.value, Json("Evento inválido.")) << event;
    }
    EXPECT_TRUE(shell.events_named("calendar_event_saved").empty());
    EXPECT_FALSE(invoke("calendar_event_saved").ok);  // no event at all: the argument error
}

// Closing when no window exists answers null and records no shell operation; after an open,
// closing removes the window but leaves the pending day to be taken.
TEST_F(CalendarEventWindowTest, CloseDestroysTheWindowAndKeepsThePendingDay) {
    EXPECT_EQ(invoke("close_calendar_event").value, Json(nullptr));  // none open: nothing happens
    EXPECT_TRUE(shell.ops.empty());
    invoke("open_calendar_event", {{"date", "2025-05-05"}});
    EXPECT_EQ(invoke("close_calendar_event").value, Json(nullptr));
    EXPECT_FALSE(shell.window_exists("calendar_event"));
    EXPECT_EQ(invoke("take_calendar_event_date").value, Json("2025-05-05"));
}

}  // namespace
}  // namespace dz::test
