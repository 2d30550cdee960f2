/*
 * Builds and sends account-service calls and turns each reply into a Json value or an ApiError.
 * api_request takes the token through current_bearer and hands off to api_request_as. That checks
 * the token's characters, builds the HttpsRequest, sends it through the registered AccountApi
 * client, parses the body with reply_value and maps any non-2xx reply with reply_error. A 401 or
 * device_limit_reached on an authenticated call ends only the session whose token was sent.
 */
#include "account/account_api.h"

#include "account/account_state.h"
#include "account/local_sign_out.h"

#include <sodium.h>

namespace dz {
namespace {

// True for empty text or text of only spaces, tabs, CR and LF, so reply_value treats such a body
// as no value rather than parsing it.
bool blank(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    return true;
}

// Empty unless obj is an object whose key member is a string; a member of another type, such as a
// numeric code, also gives empty so the caller's default applies.
std::optional<std::string> string_member(const Json* obj, const char* key) {
    if (!obj || !obj->is_object()) return std::nullopt;
    auto it = obj->find(key);
    if (it == obj->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

ApiError api_error(std::string code, std::string message) { return ApiError{std::move(code), std::move(message), {}, {}}; }

ApiError local_error(std::string message) { return api_error("local", std::move(message)); }

// Zeroes the token's bytes before the string frees them, so the copy does not linger in released
// memory.
Bearer::~Bearer() {
    if (!token.empty()) sodium_memzero(token.data(), token.size());
}

Json reply_value(const HttpsReply& reply) {
    // An incomplete reply is dropped before parsing, so a cut-short body never yields a partial
    // value; a strict-parse failure also gives null.
    if (!reply.complete || blank(reply.body)) return nullptr;
    StrictParse parsed = parse_strict(reply.body);
    return parsed.value ? std::move(*parsed.value) : Json(nullptr);
}

ApiError reply_error(long status, const Json& value, bool authenticated) {
    const Json* error = nullptr;
    if (value.is_object()) {
        auto it = value.find("error");
        if (it != value.end()) error = &*it;
    }
    // Checked before anything from the body is used, so an authenticated 401 always reports the
    // expired session; an unauthenticated 401 keeps the server's code and message.
    if (authenticated && status == 401) return api_error("unauthorized", kSessionExpired);
    ApiError e;
    // A missing or malformed error object gives code "server" with kServerFailed, and field stays
    // empty.
    e.code = string_member(error, "code").value_or("server");
    e.message = string_member(error, "message").value_or(kServerFailed);
    e.field = string_member(error, "field");
    if (error && error->is_object()) {
        auto it = error->find("limit");
        if (it != error->end()) e.limit = as_u32(*it);
    }
    return e;
}

std::optional<Bearer> current_bearer(App& app) {
    // The token is copied inside the callback, so the caller keeps its own copy even if the
    // session changes afterwards.
    return app.states.get<AccountState>().with([](AccountData& d) -> std::optional<Bearer> {
        if (!d.token) return std::nullopt;
        return Bearer(*d.token);
    });
}

ApiResult api_request(App& app, std::string_view method, std::string_view path, const std::optional<Json>& body,
                      bool authenticated) {
    if (!authenticated) return api_request_as(app, method, path, body, std::nullopt);
    std::optional<Bearer> bearer = current_bearer(app);
    if (!bearer) return api_error("unauthorized", kNotSignedIn);
    return api_request_as(app, method, path, body, bearer);
}

// Example: "abc+/=" passes because the first loop stops at index 5 and the padding loop reaches 6,
// the size. "=abc" fails with i still 0, "ab=c" fails with i at 3 of 4, and an empty token fails.
bool is_bearer_token(std::string_view token) {
    size_t i = 0;
    while (i < token.size()) {
        const char c = token[i];
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
        if (!plain) break;
        ++i;
    }
    if (i == 0) return false;
    while (i < token.size() && token[i] == '=') ++i;
    return i == token.size();
}

ApiResult api_request_as(App& app, std::string_view method, std::string_view path, const std::optional<Json>& body,
                         const std::optional<Bearer>& bearer) {
    const AccountApi& api = app.states.get<AccountApi>();
    const bool authenticated = bearer.has_value();
    // A stored token that could break out of its header is never sent.
    if (authenticated && !is_bearer_token(bearer->token)) return local_error(kBadCall);

    HttpsRequest req;
    // GET sends no body even when one is given. POST without a body sends an empty body and no
    // Content-Type. Any other method, or PUT without a body, fails locally before the network is
    // touched.
    if (method == "GET") {
        req.method = "GET";
    } else if (method == "POST") {
        req.method = "POST";
        req.body = body ? dump_compact(*body) : std::string();
    } else if (method == "PUT" && body) {
        req.method = "PUT";
        req.body = dump_compact(*body);
    } else {
        return local_error(kBadCall);
    }
    req.url = api.base + std::string(path);
    req.headers.emplace_back("User-Agent", std::string(USER_AGENT));
    if (authenticated) req.headers.emplace_back("Authorization", "Bearer " + bearer->token);
    if (req.method != "GET" && body) req.headers.emplace_back("Content-Type", "application/json; charset=utf-8");

    // With no client registered nothing is sent and a default-constructed reply is examined.
    HttpsReply reply = api.client ? api.client->send(req, api.limits) : HttpsReply{};
    // The header holds its own copy of the token, so it is zeroed here once the exchange is over,
    // just as Bearer's destructor does for its copy.
    for (auto& [name, value] : req.headers)
        if (name == "Authorization") sodium_memzero(value.data(), value.size());
    if (!reply.answered) return api_error("network", kNetworkFailed);

    Json value = reply_value(reply);
    // A 2xx reply whose body is empty or unparsable still succeeds, with a null value.
    if (reply.status >= 200 && reply.status <= 299) return value;

    ApiError e = reply_error(reply.status, value, authenticated);
    // Only the session the call was made for ends: a newer one, signed in
    // while this call was on its way, stays.
    if (authenticated && (reply.status == 401 || e.code == "device_limit_reached"))
        sign_out_session(app, bearer->token);
    return e;
}

}  // namespace dz
