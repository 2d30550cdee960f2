/*
 * The calendar command bodies check their arguments locally, forward the call to the account
 * service through api_request and screen what comes back. register_calendar_commands runs each
 * body inside run_account_body in Network mode. status and disconnect broadcast calendar_changed
 * so every page follows the connection state, and connect hands out only an address that passes
 * the prefix check.
 */
#include "calendar/calendar_commands.h"

#include "account/account_frame.h"
#include "calendar/calendar_checks.h"
#include "calendar/calendar_config.h"
#include "core/dispatcher.h"

namespace dz {

namespace {

// The configured prefix when a CalendarConfig state is registered, else the compiled-in
// CALENDAR_AUTH_PREFIX.
std::string auth_prefix(App& app) {
    if (auto* config = app.states.try_get<CalendarConfig>()) return config->auth_prefix;
    return std::string(CALENDAR_AUTH_PREFIX);
}

// Absent or null: none. Anything but a text is the plain argument error.
std::optional<std::string> optional_request_id(Call& c) {
    const Json& args = c.args();
    if (!args.is_object()) return std::nullopt;
    auto it = args.find("requestId");
    if (it == args.end() || it->is_null()) return std::nullopt;
    // A wrong type throws rather than being treated as absent.
    if (!it->is_string()) throw ArgumentError(invalid_argument_error(c.command(), "requestId", "expected a string"));
    return it->get<std::string>();
}

}  // namespace

ApiResult calendar_status(App& app) {
    ApiResult r = api_request(app, "GET", "/v1/calendar/status", std::nullopt, true);
    // The successful reply is broadcast as it is; a failure emits nothing.
    if (r.ok()) app.shell.emit("calendar_changed", r.value());
    return r;
}

ApiResult calendar_connect(App& app) {
    ApiResult r = api_request(app, "POST", "/v1/calendar/connect", std::nullopt, true);
    if (!r.ok()) return r;
    const Json& reply = r.value();
    // The reply must be an object whose url is a text beginning with the prefix; anything else
    // becomes kInvalidReply, so the browser is only sent to the expected address.
    if (!reply.is_object()) return local_error(kInvalidReply);
    auto url = reply.find("url");
    if (url == reply.end() || !url->is_string()) return local_error(kInvalidReply);
    const std::string text = url->get<std::string>();
    if (!is_authorisation_url(text, auth_prefix(app))) return local_error(kInvalidReply);
    return Json(text);
}

ApiResult calendar_disconnect(App& app) {
    ApiResult r = api_request(app, "POST", "/v1/calendar/disconnect", std::nullopt, true);
    if (!r.ok()) return r;
    // A fixed state is broadcast instead of asking the service again.
    Json state = Json::object();
    state["available"] = true;
    state["connected"] = false;
    app.shell.emit("calendar_changed", state);
    return Json(nullptr);
}

std::string calendar_events_path(const std::string& time_min, const std::string& time_max) {
    // Both values are encoded, so a "+" in an offset travels as %2B.
    return "/v1/calendar/events?from=" + percent_encode(time_min) + "&to=" + percent_encode(time_max);
}

ApiResult calendar_events(App& app, const std::string& time_min, const std::string& time_max) {
    // The shape check comes before any request, so a malformed range never reaches the service.
    if (!is_iso_timestamp(time_min) || !is_iso_timestamp(time_max)) return local_error(kInvalidDate);
    return api_request(app, "GET", calendar_events_path(time_min, time_max), std::nullopt, true);
}

ApiResult calendar_create_event(App& app, const std::string& title, const std::string& start, const std::string& end,
                                const std::optional<std::string>& request_id) {
    std::optional<NewEvent> ev = check_new_event(title, start, end);
    // A malformed request id fails the whole create with the same message as a bad event.
    if (!ev || (request_id && !is_request_id(*request_id))) return local_error(kInvalidEvent);
    // Members in sorted order; the JSON keeps insertion order.
    Json body = Json::object();
    body["end"] = ev->end;
    if (request_id) body["request_id"] = *request_id;
    body["start"] = ev->start;
    body["title"] = ev->title;
    return api_request(app, "POST", "/v1/calendar/events", body, true);
}

void register_calendar_commands(CommandTable& t) {
    t.add("calendar_status", Mode::Network,
          [](Call& c) { return run_account_body(c.app(), [&] { return calendar_status(c.app()); }); });
    t.add("calendar_connect", Mode::Network,
          [](Call& c) { return run_account_body(c.app(), [&] { return calendar_connect(c.app()); }); });
    t.add("calendar_disconnect", Mode::Network,
          [](Call& c) { return run_account_body(c.app(), [&] { return calendar_disconnect(c.app()); }); });
    t.add("calendar_events", Mode::Network, [](Call& c) {
        // Arguments are read into locals before run_account_body, and the body lambda captures
        // them by reference.
        std::string time_min = c.text("timeMin");
        std::string time_max = c.text("timeMax");
        return run_account_body(c.app(), [&] { return calendar_events(c.app(), time_min, time_max); });
    });
    t.add("calendar_create_event", Mode::Network, [](Call& c) {
        std::string title = c.text("title");
        std::string start = c.text("start");
        std::string end = c.text("end");
        // An argument error here is thrown before any request is made.
        std::optional<std::string> request_id = optional_request_id(c);
        return run_account_body(c.app(),
                                [&] { return calendar_create_event(c.app(), title, start, end, request_id); });
    });
}

}  // namespace dz
