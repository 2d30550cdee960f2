// The calendar commands over real HTTPS against the test account service:
// the paths and bodies sent, the replies passed through, the events emitted
// only on success, and the checks that stop a request before it is sent.

#include "calendar/calendar_commands.h"
#include "calendar/calendar_config.h"

#include "account_fixture.h"
#include "account_server.h"
#include "platform/linux/curl_https_client.h"

#include <gtest/gtest.h>

#include <thread>

namespace dz {
namespace {

using test::AccountServer;
using test::AccountWorld;

constexpr const char* kEmail = "ana@example.com";

// Starts the test account service and builds the app world over real HTTPS, trusting the server's
// CA. It then registers the calendar commands, adds CalendarConfig and signs kEmail in. server is
// declared before world, so it is built first and destroyed last.
struct Calendar {
    AccountServer server;
    std::unique_ptr<AccountWorld> world;

    Calendar() {
        world = std::make_unique<AccountWorld>(std::make_shared<CurlHttpsClient>(server.ca), AccountData{}, server.base);
        register_calendar_commands(world->table);
        world->states.manage(std::make_unique<CalendarConfig>());
        server.add_user(kEmail, "senha-secreta-1");
        auto in = world->invoke("account_login", {{"email", kEmail}, {"password", "senha-secreta-1"}});
        EXPECT_TRUE(in.ok) << in.value.dump();
        // The sign-in's requests and events are cleared, so each test sees only the calls it makes
        // itself.
        server.clear_requests();
        world->shell.events.clear();
    }
    AccountWorld& w() { return *world; }

    // Changes the service's calendar state for kEmail through its control channel and returns the
    // calendar part of the answer. Tests call set({}) to read the current events.
    Json set(Json state) {
        state["op"] = "calendar";
        state["email"] = kEmail;
        return server.control(state).at("calendar");
    }
    // Lists each recorded request as "METHOD path", with the query included.
    std::vector<std::string> paths() {
        std::vector<std::string> out;
        for (const auto& r : server.requests()) out.push_back(r.method + " " + r.path);
        return out;
    }
    // Counts the "calendar_changed" events, going through the const accessor so it can be called
    // from this const method.
    size_t calendar_events_emitted() const { return w_const().shell.events_named("calendar_changed").size(); }
    const AccountWorld& w_const() const { return *world; }
};

Json event_args(const std::string& title, const std::string& start, const std::string& end) {
    return {{"title", title}, {"start", start}, {"end", end}};
}

// Status is returned and emitted as "calendar_changed" on every call, even when it has not
// changed. Target "" addresses every page. Each request is a GET that carries a Bearer token.
TEST(CalendarService, StatusIsPassedOnAndEmittedEveryTime) {
    Calendar c;
    auto off = c.w().invoke("calendar_status");
    ASSERT_TRUE(off.ok) << off.value.dump();
    EXPECT_EQ(off.value["connected"], false);
    c.set({{"connected", true}});
    auto on = c.w().invoke("calendar_status");
    auto again = c.w().invoke("calendar_status");
    EXPECT_EQ(on.value["connected"], true);
    EXPECT_EQ(on.value["can_create"], true);
    EXPECT_EQ(on.value.dump(), again.value.dump());

    auto emitted = c.w().shell.events_named("calendar_changed");
    ASSERT_EQ(emitted.size(), 3u) << "unchanged status is emitted too";
    EXPECT_EQ(emitted[0].target, "");
    EXPECT_EQ(emitted[1].payload.dump(), on.value.dump());
    for (const auto& r : c.server.requests()) {
        EXPECT_EQ(r.method + " " + r.path, "GET /v1/calendar/status");
        EXPECT_EQ(r.headers.value("authorization", "").rfind("Bearer ", 0), 0u);
    }
}

// A 5xx status or a non-JSON body maps to code "server", while an error object's own code is
// passed through. No case emits an event, and none ends the session.
TEST(CalendarService, FailuresEmitNothing) {
    struct Case {
        const char* command;
        const char* path;
        Json reply;
        std::string code;
    };
    const Json reconnect = {{"error", {{"code", "google_reconnect"}, {"message", "Reconecte o Google Agenda."}}}};
    const Case cases[] = {
        {"calendar_status", "/v1/calendar/status", {{"status", 500}}, "server"},
        {"calendar_status", "/v1/calendar/status", {{"status", 409}, {"json", reconnect}}, "google_reconnect"},
        {"calendar_disconnect", "/v1/calendar/disconnect", {{"status", 500}, {"raw", "<html>"}}, "server"},
        {"calendar_disconnect", "/v1/calendar/disconnect", {{"status", 409}, {"json", reconnect}}, "google_reconnect"},
    };
    Calendar c;
    c.set({{"connected", true}});
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.command) + " " + k.code);
        // The scripted reply answers the next request on that path.
        c.server.script(k.path, k.reply);
        auto r = c.w().invoke(k.command);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value["code"], k.code);
        EXPECT_EQ(c.calendar_events_emitted(), 0u);
    }
    EXPECT_TRUE(c.w().now().token) << "a service error keeps the session";
}

// A 200 reply with an empty body becomes JSON null and is still emitted.
TEST(CalendarService, EmptyStatusBodyIsNullAndStillEmitted) {
    Calendar c;
    c.server.script("/v1/calendar/status", {{"status", 200}, {"raw", ""}});
    auto r = c.w().invoke("calendar_status");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value, Json(nullptr));
    auto emitted = c.w().shell.events_named("calendar_changed");
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].payload, Json(nullptr));
}

// Disconnect returns null and emits a fixed disconnected payload to all pages, without asking for
// status again. The next status call confirms the service's state.
TEST(CalendarService, DisconnectTellsEveryPage) {
    Calendar c;
    c.set({{"connected", true}});
    auto r = c.w().invoke("calendar_disconnect");
    ASSERT_TRUE(r.ok) << r.value.dump();
    EXPECT_EQ(r.value, Json(nullptr));
    auto emitted = c.w().shell.events_named("calendar_changed");
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].target, "");
    EXPECT_EQ(emitted[0].payload.dump(), R"({"available":true,"connected":false})");
    EXPECT_EQ(c.paths(), std::vector<std::string>{"POST /v1/calendar/disconnect"});
    EXPECT_EQ(c.w().invoke("calendar_status").value["connected"], false);
}

TEST(CalendarService, ConnectAddressMustBeginWithTheProviderPrefix) {
    struct Case {
        const char* why;
        Json reply;  // scripted reply body
        bool ok;
    };
    // url must be a string that starts with the configured prefix, compared exactly: scheme,
    // letter case and the trailing slash all count, so another host that merely begins the same
    // way fails. A non-string url, a missing key or an array body gives the local "invalid reply"
    // error.
    const Case cases[] = {
        {"the provider's page", {{"url", "https://accounts.google.com/o/oauth2/v2/auth?state=x"}}, true},
        {"the prefix alone", {{"url", "https://accounts.google.com/"}}, true},
        {"plain http", {{"url", "http://accounts.google.com/o/oauth2/v2/auth"}}, false},
        {"letter case", {{"url", "https://ACCOUNTS.google.com/o/oauth2/v2/auth"}}, false},
        {"another host", {{"url", "https://accounts.google.com.example.net/x"}}, false},
        {"short", {{"url", "https://accounts.google.com"}}, false},
        {"a number", {{"url", 42}}, false},
        {"missing", {{"link", "https://accounts.google.com/"}}, false},
        {"not an object", Json::array({"https://accounts.google.com/"}), false},
    };
    Calendar c;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.why);
        c.server.script("/v1/calendar/connect", {{"status", 200}, {"json", k.reply}});
        auto r = c.w().invoke("calendar_connect");
        EXPECT_EQ(r.ok, k.ok) << r.value.dump();
        if (k.ok) {
            EXPECT_EQ(r.value, k.reply["url"]);
        } else {
            EXPECT_EQ(r.value.dump(), R"({"code":"local","field":null,"message":"Resposta inválida do servidor."})");
        }
    }
    // The service's own answer, unscripted.
    auto r = c.w().invoke("calendar_connect");
    // The last scripted reply has been used up, so this call reaches the service's own handler.
    // Connect emits no event.
    ASSERT_TRUE(r.ok) << r.value.dump();
    EXPECT_EQ(r.value.get<std::string>().rfind("https://accounts.google.com/", 0), 0u);
    EXPECT_EQ(c.calendar_events_emitted(), 0u);
}

TEST(CalendarService, ConnectPrefixIsConfiguration) {
    Calendar c;
    // The prefix is read from CalendarConfig on each call, so after this change the provider's
    // address fails.
    c.w().states.get<CalendarConfig>().auth_prefix = "https://127.0.0.1:9/";
    c.set({{"connect_url", "https://127.0.0.1:9/authorise"}});
    EXPECT_EQ(c.w().invoke("calendar_connect").value, Json("https://127.0.0.1:9/authorise"));
    c.set({{"connect_url", "https://accounts.google.com/o/oauth2"}});
    EXPECT_FALSE(c.w().invoke("calendar_connect").ok);
}

TEST(CalendarService, EventsPathIsEncodedAndTheReplyPassedOn) {
    Calendar c;
    c.set({{"connected", true},
           {"events",
            {{{"id", "primary:a"}, {"title", "Cedo"}, {"start", "2025-01-01T01:00:00Z"}, {"end", "2025-01-01T02:00:00Z"}},
             {{"id", "primary:b"}, {"title", "No dia"}, {"start", "2025-01-01T12:00:00.000Z"},
              {"end", "2025-01-01T13:00:00.000Z"}, {"meet_url", "https://meet.google.com/abc"}},
             {{"id", "primary:c"}, {"title", "Dia todo"}, {"start", "2025-01-02"}, {"end", "2025-01-03"},
              {"all_day", true}}}}});
    // timeMin and timeMax are sent as from and to, with each ':' percent-encoded. "primary:a" ends
    // before timeMin, so two events come back, in the service's order.
    auto r = c.w().invoke("calendar_events",
                          {{"timeMin", "2025-01-01T03:00:00.000Z"}, {"timeMax", "2025-01-02T00:00:00-03:00"}});
    ASSERT_TRUE(r.ok) << r.value.dump();
    EXPECT_EQ(r.value["connected"], true);
    ASSERT_EQ(r.value["events"].size(), 2u) << r.value.dump();
    EXPECT_EQ(r.value["events"][0]["meet_url"], "https://meet.google.com/abc");
    EXPECT_EQ(r.value["events"][1]["id"], "primary:c");
    EXPECT_EQ(c.paths(), std::vector<std::string>{"GET /v1/calendar/events?from=2025-01-01T03%3A00%3A00.000Z"
                                                  "&to=2025-01-02T00%3A00%3A00-03%3A00"});

    // Once disconnected, the reply is the empty, disconnected shape rather than an error.
    c.set({{"connected", false}});
    auto lost = c.w().invoke("calendar_events",
                             {{"timeMin", "2025-01-01T03:00:00.000Z"}, {"timeMax", "2025-01-02T03:00:00.000Z"}});
    EXPECT_EQ(lost.value.dump(), R"({"connected":false,"events":[]})");
}

TEST(CalendarService, BadTimesAreRefusedBeforeAnyRequest) {
    Calendar c;
    const std::string good = "2025-01-01T03:00:00.000Z";
    // A time needs two-digit seconds, an upper-case T and Z, and no space. A bare date and a
    // 41-character string are refused too. Each bad value is tried in both positions.
    for (const std::string& bad : {std::string("2025-01-01T00:00:0Z"), std::string("2025-01-01t03:00:00.000Z"),
                                  std::string("2025-01-01T03:00:00.000z"), std::string("2025-01-01 03:00:00.000Z"),
                                  std::string("2025-01-01"), std::string(41, '1')}) {
        for (Json args : {Json{{"timeMin", bad}, {"timeMax", good}}, Json{{"timeMin", good}, {"timeMax", bad}}}) {
            auto r = c.w().invoke("calendar_events", args);
            EXPECT_EQ(r.value.dump(), R"({"code":"local","field":null,"message":"Data inválida."})") << args;
        }
    }
    // A missing or non-string argument fails before validation, with plain text that names the
    // argument and the command instead of the structured local error.
    auto missing = c.w().invoke("calendar_events", {{"timeMin", good}});
    ASSERT_TRUE(missing.value.is_string()) << "argument errors are plain text";
    EXPECT_NE(missing.value.get<std::string>().find("timeMax"), std::string::npos);
    EXPECT_NE(missing.value.get<std::string>().find("calendar_events"), std::string::npos);
    auto number = c.w().invoke("calendar_events", {{"timeMin", good}, {"timeMax", 5}});
    EXPECT_TRUE(number.value.is_string());
    // None of these calls reached the service.
    EXPECT_TRUE(c.server.requests().empty());
}

TEST(CalendarService, CreateSendsSortedMembersAndPassesTheReplyOn) {
    Calendar c;
    c.set({{"connected", true}});
    // The title is trimmed before sending, and the JSON body has sorted keys. A date-only start
    // and end make an all-day event, as the reply shows.
    auto timed = c.w().invoke("calendar_create_event",
                              event_args("  Reunião  ", "2025-03-01T13:00:00.000Z", "2025-03-01T14:00:00.000Z"));
    ASSERT_TRUE(timed.ok) << timed.value.dump();
    EXPECT_EQ(timed.value["title"], "Reunião");
    EXPECT_EQ(timed.value["all_day"], false);
    auto all_day = c.w().invoke("calendar_create_event", event_args("Feriado", "2025-12-31", "2026-01-01"));
    ASSERT_TRUE(all_day.ok) << all_day.value.dump();
    EXPECT_EQ(all_day.value["all_day"], true);

    auto requests = c.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method + " " + requests[0].path, "POST /v1/calendar/events");
    EXPECT_EQ(requests[0].body, R"({"end":"2025-03-01T14:00:00.000Z","start":"2025-03-01T13:00:00.000Z","title":"Reunião"})");
    EXPECT_EQ(requests[1].body, R"({"end":"2026-01-01","start":"2025-12-31","title":"Feriado"})");
    EXPECT_EQ(requests[0].headers.value("content-type", ""), "application/json; charset=utf-8");
}

TEST(CalendarService, RetriedCreateWithTheSameRequestIdMakesOneEvent) {
    Calendar c;
    c.set({{"connected", true}});
    const std::string id = "3f2b8c1e-9d4a-4c5e-8f7a-1b2c3d4e5f60";
    Json args = event_args("Reunião", "2025-03-01T13:00:00.000Z", "2025-03-01T14:00:00.000Z");
    // requestId goes out as request_id, and the service creates one event per id, so both calls
    // get identical replies.
    args["requestId"] = id;

    // A retry after a failed reply carries the id of the first try.
    auto first = c.w().invoke("calendar_create_event", args);
    auto second = c.w().invoke("calendar_create_event", args);
    ASSERT_TRUE(first.ok && second.ok) << first.value.dump() << second.value.dump();
    EXPECT_EQ(first.value.dump(), second.value.dump());
    EXPECT_EQ(c.set({}).at("events").size(), 1u);

    auto requests = c.server.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests.back().body, R"({"end":"2025-03-01T14:00:00.000Z","request_id":")" + id +
                                        R"(","start":"2025-03-01T13:00:00.000Z","title":"Reunião"})");

    // Without a request id every call is a new event.
    c.w().invoke("calendar_create_event", event_args("Outra", "2025-03-02", "2025-03-03"));
    c.w().invoke("calendar_create_event", event_args("Outra", "2025-03-02", "2025-03-03"));
    // Three events in all: one from the pair with the id, and one for each call without an id.
    EXPECT_EQ(c.set({}).at("events").size(), 3u);
}

TEST(CalendarService, RefusedEventsMakeNoRequest) {
    Calendar c;
    c.set({{"connected", true}});
    struct Case {
        const char* why;
        Json args;
    };
    // Each case is refused locally with the same message: the same day twice, a date with a
    // timestamp, an end one millisecond before the start, a blank title, a 161-byte title, and a
    // request id with line breaks.
    const Case cases[] = {
        {"equal days", event_args("Feriado", "2025-03-01", "2025-03-01")},
        {"day and timestamp", event_args("Feriado", "2025-03-01", "2025-03-01T10:00:00.000Z")},
        {"end before start", event_args("X", "2025-03-01T10:00:00.000Z", "2025-03-01T09:59:59.999Z")},
        {"spaces only", event_args("   ", "2025-03-01", "2025-03-02")},
        {"161 bytes", event_args(std::string(161, 'a'), "2025-03-01", "2025-03-02")},
        {"bad request id",
         [] {
             Json a = event_args("X", "2025-03-01", "2025-03-02");
             a["requestId"] = "a\r\nX-Evil: 1";
             return a;
         }()},
    };
    for (const Case& k : cases) {
        auto r = c.w().invoke("calendar_create_event", k.args);
        EXPECT_EQ(r.value.dump(), R"({"code":"local","field":null,"message":"Dados do evento inválidos."})") << k.why;
    }
    Json number_id = event_args("X", "2025-03-01", "2025-03-02");
    number_id["requestId"] = 7;
    // A numeric request id or a missing end is an argument error, given in plain text.
    EXPECT_TRUE(c.w().invoke("calendar_create_event", number_id).value.is_string());
    EXPECT_TRUE(c.w().invoke("calendar_create_event", {{"title", "X"}, {"start", "2025-03-01"}}).value.is_string());
    EXPECT_TRUE(c.server.requests().empty());
}

TEST(CalendarService, ServiceRefusalsArePassedOn) {
    Calendar c;
    // Without a connection the service answers google_reconnect, which is passed on with its
    // message.
    auto not_connected = c.w().invoke("calendar_create_event", event_args("X", "2025-03-01", "2025-03-02"));
    EXPECT_EQ(not_connected.value["code"], "google_reconnect");
    c.set({{"connected", true}, {"reconnect", true}});
    auto events = c.w().invoke("calendar_events",
                               {{"timeMin", "2025-01-01T03:00:00.000Z"}, {"timeMax", "2025-01-02T03:00:00.000Z"}});
    EXPECT_EQ(events.value["code"], "google_reconnect");
    EXPECT_EQ(events.value["message"], "Reconecte o Google Agenda.");
}

TEST(CalendarService, SignedOutCallsFailWithoutARequest) {
    Calendar c;
    // After sign-out, each of the three commands fails locally with a fixed unauthorized error,
    // and creating fails too. No request is sent and no event is emitted.
    ASSERT_TRUE(c.w().invoke("account_logout").ok);
    c.server.clear_requests();
    for (const char* command : {"calendar_status", "calendar_connect", "calendar_disconnect"}) {
        auto r = c.w().invoke(command);
        EXPECT_EQ(r.value.dump(), R"({"code":"unauthorized","field":null,"message":"Você não está conectado."})")
            << command;
    }
    EXPECT_FALSE(c.w().invoke("calendar_create_event", event_args("X", "2025-03-01", "2025-03-02")).ok);
    EXPECT_TRUE(c.server.requests().empty());
    EXPECT_EQ(c.calendar_events_emitted(), 0u);
}

TEST(CalendarService, ExpiredSessionSignsOutAndEmitsNoCalendarChange) {
    Calendar c;
    // revoke ends the session at the service. The unauthorized reply clears the token and emits
    // account events, but no calendar change.
    c.server.control({{"op", "revoke"}, {"email", kEmail}});
    auto r = c.w().invoke("calendar_status");
    EXPECT_EQ(r.value["code"], "unauthorized");
    EXPECT_EQ(r.value["message"], "Sua sessão expirou. Entre novamente.");
    EXPECT_FALSE(c.w().now().token);
    EXPECT_EQ(c.calendar_events_emitted(), 0u);
    EXPECT_FALSE(c.w().account_events().empty());
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

// A slow reply holds only its own call: another calendar call made meanwhile
// is answered, and the slow one still answers and emits when it comes.
TEST(CalendarService, ASlowReplyDoesNotHoldOtherCalls) {
    // The status reply is held at the server. A create made meanwhile must still succeed and emit
    // nothing. After release, the held call answers and emits exactly one change.
    Calendar c;
    c.set({{"connected", true}});
    c.server.script("/v1/calendar/status", {{"hold", "status"}, {"status", 200}, {"json", {{"connected", true}}}});
    test::AccountWorld::Reply slow;
    std::thread waiting([&] { slow = c.w().invoke("calendar_status"); });
    // Blocks until the server holds the status request, so the create surely runs while that call
    // is in flight.
    c.server.wait_held("status");
    auto made = c.w().invoke("calendar_create_event", event_args("Reunião", "2025-03-01", "2025-03-02"));
    EXPECT_TRUE(made.ok) << made.value.dump();
    EXPECT_EQ(c.calendar_events_emitted(), 0u);
    c.server.release("status");
    // slow is written by the thread, and join makes that write visible before it is read here.
    waiting.join();
    EXPECT_TRUE(slow.ok) << slow.value.dump();
    EXPECT_EQ(slow.value.dump(), R"({"connected":true})");
    EXPECT_EQ(c.calendar_events_emitted(), 1u);
}

}  // namespace
}  // namespace dz
