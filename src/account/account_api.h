#pragma once
// The account service's client: one blocking HTTPS call with a JSON body
// and a JSON reply, every failure as an ApiError, and the session rules
// (a bearer token on authenticated calls; a rejected session ends here).

#include "core/app.h"
#include "core/dispatcher.h"
#include "platform/https_client.h"
#include "util/json.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace dz {

inline constexpr std::string_view API_BASE = "https://api.devoduzor.com.br";
static_assert(API_BASE.size() == 28);
inline constexpr std::string_view USER_AGENT = "DevoduZor/1.3.5";

inline constexpr const char* kNotSignedIn = "Você não está conectado.";
inline constexpr const char* kSessionExpired = "Sua sessão expirou. Entre novamente.";
inline constexpr const char* kNetworkFailed =
    "Não foi possível falar com o servidor. Verifique sua internet e tente de novo.";
inline constexpr const char* kServerFailed = "O servidor não conseguiu concluir o pedido. Tente novamente.";
inline constexpr const char* kBadCall = "Chamada inválida.";
inline constexpr const char* kInvalidReply = "Resposta inválida do servidor.";

// Where the account service is and how it is reached; registered once.
struct AccountApi {
    std::string base{API_BASE};  // no trailing slash; paths begin with /v1/
    std::shared_ptr<HttpsClient> client;
    HttpsLimits limits;
};

ApiError api_error(std::string code, std::string message);
ApiError local_error(std::string message);

// A reply value or the error of the call.
class ApiResult {
public:
    ApiResult(Json value) : v_(std::move(value)) {}        // NOLINT: implicit on purpose
    ApiResult(ApiError error) : v_(std::move(error)) {}    // NOLINT
    bool ok() const { return v_.index() == 0; }
    const Json& value() const { return std::get<0>(v_); }
    const ApiError& error() const { return std::get<1>(v_); }

private:
    std::variant<Json, ApiError> v_;
};

// The reply body as JSON: null when it is empty, blank, cut short, not
// UTF-8 or not JSON.
Json reply_value(const HttpsReply& reply);

// The error of a reply outside 200..299, read from its `error` object.
// `authenticated` turns a 401 into the expired session whatever it says.
ApiError reply_error(long status, const Json& value, bool authenticated);

// What a signed-in call carries: the session token of the moment it was
// copied. Wiped when it goes.
struct Bearer {
    std::string token;
    Bearer() = default;
    explicit Bearer(std::string t) : token(std::move(t)) {}
    Bearer(const Bearer&) = default;
    Bearer& operator=(const Bearer&) = default;
    ~Bearer();
};

// A token that may go into an Authorization header as it is: one or more
// of A-Z a-z 0-9 - . _ ~ + / followed by any number of '='. Anything else
// (a line break, a NUL, a space) could end the header early.
bool is_bearer_token(std::string_view token);

// The token of the session now, or none.
std::optional<Bearer> current_bearer(App& app);

// One call. `authenticated` sends the session's token and fails with
// "unauthorized" without a request when there is none. Never call it on the
// main thread: it waits for the whole exchange.
ApiResult api_request(App& app, std::string_view method, std::string_view path, const std::optional<Json>& body,
                      bool authenticated);

// The same call made with a token copied earlier (none: unauthenticated). A
// 401 or device_limit_reached ends the session only while that token is
// still the session's.
ApiResult api_request_as(App& app, std::string_view method, std::string_view path, const std::optional<Json>& body,
                         const std::optional<Bearer>& bearer);

}  // namespace dz
