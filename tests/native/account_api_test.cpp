/*
 * Tests api_request, which sends one call to the account server through the app's HTTPS client and
 * turns the reply into a JSON value or an error the page sees. Each case builds a fresh
 * FakeHttpsClient and an AccountWorld around it, queues the replies the fake will give, makes the
 * call, then inspects what the fake recorded as sent, the account state, the session file and the
 * account events. The tables cover server errors, errors made before or without a server answer,
 * usable and unusable success bodies, the request's headers and body, and a token that changes
 * while a call is in flight.
 */
#include "account/account_api.h"

#include "account_fixture.h"
#include "platform/fake/fake_https_client.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

using fake::FakeHttpsClient;
using test::AccountWorld;

// Renders an error the way the page receives it; a success becomes a string starting with "<ok",
// so an unexpected success fails the comparison and still shows the value it carried.
std::string error_json(const ApiResult& r) { return r.ok() ? "<ok " + r.value().dump() + ">" : api_error_to_json(r.error()).dump(); }

// The message the cases expect when the server gives no usable message of its own: an HTML page,
// an empty body, a body that is not JSON, or members of the wrong type.
const std::string kDefault = "O servidor não conseguiu concluir o pedido. Tente novamente.";

TEST(ApiRequest, MapsEveryReplyOutside2xxToItsError) {
    struct Case {
        const char* name;
        long status;
        std::string body;
        bool authenticated;
        // In every case below, field is present and null when the server named none, and limit
        // appears only when it was kept.
        std::string error;  // as the page sees it
        // True only for a 401 or a device limit on a call made authenticated; the same replies to
        // an unauthenticated call leave the session alone.
        bool signs_out;
    };
    const std::string conflict = R"({"error":{"code":"email_taken","message":"Já existe.","field":"email"}})";
    // Limit survives only as a plain integer from 0 to 4294967295: 4294967296, -1, 2.5, and even
    // 3.0 or 3e0 are dropped while the rest of the error is kept. A 302 counts as an error like
    // any other status outside 2xx.
    const Case cases[] = {
        {"409 with code, message and field", 409, conflict, false,
         R"({"code":"email_taken","field":"email","message":"Já existe."})", false},
        {"422 naming its field", 422, R"({"error":{"code":"weak_password","message":"Fraca","field":"password"}})",
         true, R"({"code":"weak_password","field":"password","message":"Fraca"})", false},
        {"500 with an HTML page", 500, "<html>oops</html>", false,
         R"({"code":"server","field":null,"message":")" + kDefault + R"("})", false},
        {"500 empty", 500, "", true, R"({"code":"server","field":null,"message":")" + kDefault + R"("})", false},
        {"error that is a string", 400, R"({"error":"bad"})", false,
         R"({"code":"server","field":null,"message":")" + kDefault + R"("})", false},
        {"members of the wrong type", 400, R"({"error":{"code":7,"message":null,"field":1,"limit":"3"}})", false,
         R"({"code":"server","field":null,"message":")" + kDefault + R"("})", false},
        {"code without a message", 418, R"({"error":{"code":"teapot"}})", false,
         R"({"code":"teapot","field":null,"message":")" + kDefault + R"("})", false},
        {"302 with no body", 302, "", false, R"({"code":"server","field":null,"message":")" + kDefault + R"("})",
         false},
        {"302 carrying a code", 302, R"({"error":{"code":"moved","message":"m"}})", false,
         R"({"code":"moved","field":null,"message":"m"})", false},
        {"401 to a sign-in keeps the server's code", 401,
         R"({"error":{"code":"invalid_credentials","message":"Senha errada","field":"password"}})", false,
         R"({"code":"invalid_credentials","field":"password","message":"Senha errada"})", false},
        {"401 to a signed-in call, whatever it says", 401,
         R"({"error":{"code":"invalid_credentials","message":"x","field":"password"}})", true,
         R"({"code":"unauthorized","field":null,"message":"Sua sessão expirou. Entre novamente."})", true},
        {"device limit, signed in", 403,
         R"({"error":{"code":"device_limit_reached","message":"Limite","limit":3}})", true,
         R"({"code":"device_limit_reached","field":null,"limit":3,"message":"Limite"})", true},
        {"device limit to a sign-in", 403,
         R"({"error":{"code":"device_limit_reached","message":"Limite","limit":3}})", false,
         R"({"code":"device_limit_reached","field":null,"limit":3,"message":"Limite"})", false},
        {"limit at the top of 32 bits", 403, R"({"error":{"code":"c","message":"m","limit":4294967295}})", false,
         R"({"code":"c","field":null,"limit":4294967295,"message":"m"})", false},
        {"limit 2^32 left out", 403, R"({"error":{"code":"c","message":"m","limit":4294967296}})", false,
         R"({"code":"c","field":null,"message":"m"})", false},
        {"limit -1 left out", 403, R"({"error":{"code":"c","message":"m","limit":-1}})", false,
         R"({"code":"c","field":null,"message":"m"})", false},
        {"limit 2.5 left out", 403, R"({"error":{"code":"c","message":"m","limit":2.5}})", false,
         R"({"code":"c","field":null,"message":"m"})", false},
        {"limit 3.0 left out", 403, R"({"error":{"code":"c","message":"m","limit":3.0}})", false,
         R"({"code":"c","field":null,"message":"m"})", false},
        {"limit 3e0 left out", 403, R"({"error":{"code":"c","message":"m","limit":3e0}})", false,
         R"({"code":"c","field":null,"message":"m"})", false},
        {"limit 0 kept", 403, R"({"error":{"code":"c","message":"m","limit":0}})", false,
         R"({"code":"c","field":null,"limit":0,"message":"m"})", false},
        {"body that is not JSON", 400, R"({"error":{"code":"c")", false,
         R"({"code":"server","field":null,"message":")" + kDefault + R"("})", false},
    };
    // A fresh client and world per case keep the sent requests and the events to that case alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = std::make_shared<FakeHttpsClient>();
        // Every case starts signed in, so a sign-out shows up as the token going away.
        AccountWorld w(client, AccountWorld::signed_in());
        client->reply(c.status, c.body);
        // Posts an empty object; the case's authenticated flag decides whether a 401 or a device
        // limit signs out.
        ApiResult r = api_request(w.app, "POST", "/v1/x", Json::object(), c.authenticated);
        EXPECT_EQ(error_json(r), c.error);
        EXPECT_EQ(!w.now().token.has_value(), c.signs_out);
        EXPECT_EQ(w.account_events().size(), c.signs_out ? 1u : 0u);
        if (c.signs_out) {
            // Signing out also removes the session file and sends exactly one account event, whose
            // payload has signed_in false.
            EXPECT_FALSE(std::filesystem::exists(session_file_path(w.data)));
            EXPECT_EQ(w.account_events()[0].payload["signed_in"], false);
        }
    }
}

TEST(ApiRequest, MakesItsOwnCodesForWhatNeverReachedTheServer) {
    struct Case {
        const char* name;
        bool signed_in;
        const char* method;
        bool with_body;
        bool answered;
        std::string error;
        bool sent;
    };
    // A signed-in call made while signed out, PUT without a body, DELETE even with one, and a
    // lower-case method are refused before anything is sent. Only the unanswered call goes out.
    const Case cases[] = {
        {"signed-in call while signed out", false, "GET", false, true,
         R"({"code":"unauthorized","field":null,"message":"Você não está conectado."})", false},
        {"no reply status", true, "GET", false, false,
         R"({"code":"network","field":null,"message":"Não foi possível falar com o servidor. Verifique sua internet e tente de novo."})",
         true},
        {"PUT without a body", true, "PUT", false, true, R"({"code":"local","field":null,"message":"Chamada inválida."})",
         false},
        {"DELETE", true, "DELETE", true, true, R"({"code":"local","field":null,"message":"Chamada inválida."})", false},
        {"lower-case get", true, "get", false, true, R"({"code":"local","field":null,"message":"Chamada inválida."})",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = std::make_shared<FakeHttpsClient>();
        AccountWorld w(client, c.signed_in ? AccountWorld::signed_in() : AccountData{});
        // A default HttpsReply has no status and stands for a call that never got an answer; the
        // request still counts as sent.
        if (!c.answered) client->replies.push_back(HttpsReply{});
        std::optional<Json> body;
        if (c.with_body) body = Json::object();
        ApiResult r = api_request(w.app, c.method, "/v1/me", body, true);
        EXPECT_EQ(error_json(r), c.error);
        EXPECT_EQ(client->sent.size(), c.sent ? 1u : 0u);
        EXPECT_TRUE(w.account_events().empty()) << "no client-made error signs out";
    }
}

TEST(ApiRequest, SucceedsWithTheReplyOrNullWhenTheBodyIsUnusable) {
    struct Case {
        const char* name;
        HttpsReply reply;
        const char* value;
    };
    // Statuses 200, 201, 204 and 299 all succeed. A body that is blank, not JSON, not UTF-8 or
    // followed by other text, or a reply whose last flag is false, gives null rather than an
    // error.
    const Case cases[] = {
        {"object", {true, 200, R"({"a":[1,"é"]})", true}, R"({"a":[1,"é"]})"},
        {"204 without body", {true, 204, "", true}, "null"},
        {"blank", {true, 200, " \n\t ", true}, "null"},
        {"not JSON", {true, 200, "{\"user\": {", true}, "null"},
        {"not UTF-8", {true, 200, "\"\xff\"", true}, "null"},
        {"cut short or too long", {true, 200, "", false}, "null"},
        {"trailing text", {true, 201, "{} x", true}, "null"},
        {"scalar", {true, 299, "42", true}, "42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = std::make_shared<FakeHttpsClient>();
        AccountWorld w(client, AccountWorld::signed_in());
        client->replies.push_back(c.reply);
        ApiResult r = api_request(w.app, "GET", "/v1/me", std::nullopt, true);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value().dump(), c.value);
    }
}

TEST(ApiRequest, SendsTheAgentTheBearerOnlyWhenSignedInAndTheBodyAsJson) {
    auto client = std::make_shared<FakeHttpsClient>();
    // The base address given here is joined with each call's path and query as they stand, as the
    // expected URL below shows.
    AccountWorld w(client, AccountWorld::signed_in(), "https://api.example.test");
    Json body = Json::object();
    body["b"] = "ã\n\"/";
    body["a"] = 1;
    (void)api_request(w.app, "POST", "/v1/x?q=1", body, true);
    (void)api_request(w.app, "GET", "/v1/y", body, false);
    (void)api_request(w.app, "POST", "/v1/z", std::nullopt, true);
    (void)api_request(w.app, "PUT", "/v1/settings", body, true);
    ASSERT_EQ(client->sent.size(), 4u);

    using H = std::vector<std::pair<std::string, std::string>>;
    const HttpsRequest& post = client->sent[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.url, "https://api.example.test/v1/x?q=1");
    // Members keep the order they were added in (b before a). The string escapes the newline and
    // the quote but leaves the slash and ã as they are.
    EXPECT_EQ(post.body, std::optional<std::string>("{\"b\":\"ã\\n\\\"/\",\"a\":1}")) << "written as built";
    EXPECT_EQ(post.headers, (H{{"User-Agent", "DevoduZor/1.3.5"},
                               {"Authorization", "Bearer " + test::kToken32},
                               {"Content-Type", "application/json; charset=utf-8"}}));

    const HttpsRequest& get = client->sent[1];
    EXPECT_EQ(get.method, "GET");
    EXPECT_FALSE(get.body) << "a GET sends no body";
    EXPECT_EQ(get.headers, (H{{"User-Agent", "DevoduZor/1.3.5"}})) << "no bearer on a call made signed out";

    const HttpsRequest& empty = client->sent[2];
    // A POST with no body still sends an empty one. Its only headers are User-Agent and the
    // bearer.
    EXPECT_EQ(empty.body, std::optional<std::string>(""));
    EXPECT_EQ(empty.headers.size(), 2u) << "no content type without a body";

    // PUT is accepted when it carries a body, unlike the PUT without one that the earlier test
    // refuses.
    EXPECT_EQ(client->sent[3].method, "PUT");
}

// A reply to a call made with an older token must leave a session that
// was signed in while the call was on its way.
TEST(ApiRequest, ARejectedOlderTokenLeavesTheNewerSession) {
    // A second token of 32 characters, which the fake puts in place while the call is on its way.
    const std::string newer = "tok-NEWER-0123456789abcdef012345";
    struct Case {
        const char* name;
        long status;
        const char* body;
        const char* code;
    };
    const Case cases[] = {
        {"401", 401, "", "unauthorized"},
        {"device limit", 403, R"({"error":{"code":"device_limit_reached","message":"m","limit":2}})",
         "device_limit_reached"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = std::make_shared<FakeHttpsClient>();
        AccountWorld w(client, AccountWorld::signed_in());
        client->reply(c.status, c.body);
        // The fake runs this hook while it handles the request, so the state changes after the
        // older token went out and before the reply is judged.
        client->during = [&](const HttpsRequest&) {
            w.states.get<AccountState>().with([&](AccountData& d) {
                d.token = newer;
                d.file.user = UserInfo{"user-bo", "Bo", "Reis", "bo@example.com"};
            });
        };
        ApiResult r = api_request(w.app, "GET", "/v1/me", std::nullopt, true);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, c.code) << "the call still fails";
        AccountData d = w.now();
        // The newer token and its user stay, and no sign-out event is sent, even though the reply
        // rejected the older token.
        EXPECT_EQ(d.token, std::optional<std::string>(newer));
        EXPECT_EQ(d.file.user->id, "user-bo");
        EXPECT_TRUE(w.account_events().empty());
    }
}

}  // namespace
}  // namespace dz
