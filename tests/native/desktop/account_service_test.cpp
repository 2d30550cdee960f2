// The account client over real HTTPS (libcurl) against the test account
// service on loopback, with its own CA.

#include "account/profile_refresh.h"
#include "account/sign_in.h"

#include "account_fixture.h"
#include "account_server.h"
#include "platform/linux/curl_https_client.h"

#include <gtest/gtest.h>

#include <thread>

namespace dz {
namespace {

using test::AccountServer;
using test::AccountWorld;

// Starts a loopback account server and an AccountWorld whose libcurl client trusts that server's
// CA and talks to its base address. server is declared first so it exists before world is built
// from it.
struct Service {
    AccountServer server;
    std::unique_ptr<AccountWorld> world;

    // total sets the overall time limit in the account API's limits. The default of 15 s suits
    // normal calls, while the scripted stall cases pass a shorter one.
    explicit Service(AccountData d = {}, std::chrono::milliseconds total = std::chrono::milliseconds(15000)) {
        // Built in the body, after server, because it needs the server's CA and base address.
        world = std::make_unique<AccountWorld>(std::make_shared<CurlHttpsClient>(server.ca), std::move(d), server.base);
        world->states.get<AccountApi>().limits.total = total;
    }
    AccountWorld& w() { return *world; }
};

Json login_args(const std::string& email, const std::string& password) {
    return {{"email", email}, {"password", password}};
}

// Runs a whole session against the service: wrong password, sign-in, device list, password change,
// refresh and sign-out. It then checks every request the server recorded.
TEST(AccountService, SignInManageAndSignOutAgainstTheService) {
    Service s;
    s.server.add_user("ana@example.com", "senha-secreta-1", "ana", "Lima");

    auto bad = s.w().invoke("account_login", login_args("ana@example.com", "errada"));
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.value["code"], "invalid_credentials");

    auto in = s.w().invoke("account_login", login_args("ana@example.com", "senha-secreta-1"));
    ASSERT_TRUE(in.ok) << in.value.dump();
    // The reply holds the local view of the user. "initial" is the first name's first letter
    // upper-cased ("ana" gives "A"), and sync starts enabled with no last sync and no pending
    // choice.
    EXPECT_EQ(in.value.dump(),
              R"({"signed_in":true,"user":{"email":"ana@example.com","first_name":"ana","initial":"A","last_name":"Lima"},)"
              R"("sync":{"enabled":true,"last_sync":null,"pending_choice":false}})");
    const std::string token = *s.w().now().token;
    EXPECT_GE(token.size(), 32u);

    auto devices = s.w().invoke("devices_list");
    ASSERT_TRUE(devices.ok) << devices.value.dump();
    ASSERT_EQ(devices.value["devices"].size(), 1u);
    // The one listed device is the one this sign-in registered, matched by the device id kept in
    // the session's file data.
    EXPECT_EQ(devices.value["devices"][0]["id"], s.w().now().file.device_id);
    EXPECT_EQ(devices.value["devices"][0]["current"], true);

    auto wrong = s.w().invoke("account_change_password", {{"currentPassword", "x"}, {"newPassword", "nova-senha-22"}});
    // A wrong current password is mapped to the field current_password with a local message, so a
    // page can mark that field.
    EXPECT_EQ(wrong.value.dump(),
              R"({"code":"invalid_password","field":"current_password","message":"Senha atual incorreta."})");
    EXPECT_TRUE(s.w().invoke("account_change_password",
                             {{"currentPassword", "senha-secreta-1"}, {"newPassword", "nova-senha-22"}})
                    .ok);
    EXPECT_TRUE(s.w().now().token) << "a changed password keeps this PC signed in";
    EXPECT_TRUE(s.w().invoke("account_refresh").value["signed_in"]);

    auto out = s.w().invoke("account_logout");
    EXPECT_EQ(out.value["signed_in"], false);
    // Signing out deletes the session file as well as dropping the token.
    EXPECT_FALSE(std::filesystem::exists(session_file_path(s.w().data)));

    // Every signed-in call carried the agent and the bearer; the sign-in did not.
    for (const auto& r : s.server.requests()) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(r.headers.value("user-agent", ""), "DevoduZor/1.3.5");
        // Every path except the sign-in routes under "/v1/auth/log" must carry the bearer. Logout
        // also starts with that prefix but is a signed-in call, so it is put back by name.
        const bool auth = r.path.rfind("/v1/auth/log", 0) != 0 || r.path == "/v1/auth/logout";
        EXPECT_EQ(r.headers.value("authorization", ""), auth ? "Bearer " + token : "");
        if (r.path == "/v1/me/password") {
            // The body uses snake_case keys although the command took camelCase currentPassword.
            EXPECT_EQ(r.body.substr(0, 20), R"({"current_password":)");
        }
    }
    // The service ended the session too: the old token no longer works.
    s.w().states.get<AccountState>().with([&](AccountData& d) { d.token = token; });
    EXPECT_EQ(s.w().invoke("devices_list").value["code"], "unauthorized");
}

// Registration failures come back naming the form field to mark. A success signs in, marks the
// file data dirty and runs exactly one pull.
TEST(AccountService, RegistrationRefusalsNameTheirFieldAndSuccessSignsIn) {
    Service s;
    s.server.add_user("taken@example.com", "senha-secreta-1");
    auto form = [](std::string email, bool terms) {
        return Json{{"form", {{"first_name", "Zoë"}, {"last_name", "Reis"}, {"email", email},
                              {"password", "abcdefghij1"}, {"accept_terms", terms}}}};
    };
    EXPECT_EQ(s.w().invoke("account_register", form("taken@example.com", true)).value.dump(),
              R"({"code":"email_taken","field":"email","message":"Este e-mail já tem conta."})");
    // Only the field is compared here, not the code or message.
    EXPECT_EQ(s.w().invoke("account_register", form("new@example.com", false)).value["field"], "accept_terms");
    auto ok = s.w().invoke("account_register", form("new@example.com", true));
    ASSERT_TRUE(ok.ok) << ok.value.dump();
    // "Zoë" gives the initial "Z".
    EXPECT_EQ(ok.value["user"]["initial"], "Z");
    EXPECT_TRUE(s.w().now().file.dirty);
    EXPECT_EQ(s.w().pulls.load(), 1);
}

// Each scripted reply to the device list is mapped to the text a page sees. Of all the cases, only
// the 401 and the device-limit 403 end the session.
TEST(AccountService, ScriptedRepliesEndInThePartsTexts) {
    const std::string dflt = R"("message":"O servidor não conseguiu concluir o pedido. Tente novamente.")";
    const std::string net =
        R"({"code":"network","field":null,"message":"Não foi possível falar com o servidor. Verifique sua internet e tente de novo."})";
    struct Case {
        const char* name;
        Json reply;
        std::string result;  // the value, or the error as a page sees it
        bool signed_in_after;
    };
    // Service errors keep their code and message, plus extra members such as limit. A 5xx, an HTML
    // body, a redirect or an oversized failure body fall back to the generic server message.
    // Oversized, invalid or unfinished success bodies give null, and no status before the limit is
    // a network error.
    const Case cases[] = {
        {"401", {{"status", 401}, {"json", {{"error", {{"code", "x"}, {"message", "y"}}}}}},
         R"({"code":"unauthorized","field":null,"message":"Sua sessão expirou. Entre novamente."})", false},
        {"403 device limit",
         {{"status", 403}, {"json", {{"error", {{"code", "device_limit_reached"}, {"message", "Limite"}, {"limit", 3}}}}}},
         R"({"code":"device_limit_reached","field":null,"limit":3,"message":"Limite"})", false},
        {"409", {{"status", 409}, {"json", {{"error", {{"code", "conflict"}, {"message", "c"}}}}}},
         R"({"code":"conflict","field":null,"message":"c"})", true},
        {"422 with field",
         {{"status", 422}, {"json", {{"error", {{"code", "invalid"}, {"message", "m"}, {"field", "email"}}}}}},
         R"({"code":"invalid","field":"email","message":"m"})", true},
        {"500 HTML", {{"status", 500}, {"raw", "<html><body>down</body></html>"}},
         R"({"code":"server","field":null,)" + dflt + "}", true},
        {"204", {{"status", 204}}, "null", true},
        {"302 elsewhere, not followed", {{"kind", "redirect"}, {"status", 302}, {"location", "/v1/elsewhere"}},
         R"({"code":"server","field":null,)" + dflt + "}", true},
        {"10 MiB + 1 on success", {{"kind", "huge"}, {"status", 200}}, "null", true},
        {"10 MiB + 1 on failure",
         {{"kind", "huge"}, {"status", 500}, {"json", {{"error", {{"code", "big"}, {"message", "m"}}}}}},
         R"({"code":"server","field":null,)" + dflt + "}", true},
        {"invalid JSON", {{"kind", "invalid_json"}, {"status", 200}}, "null", true},
        {"no status before the time limit", {{"kind", "stall"}, {"seconds", 30}}, net, true},
        {"body unread at the time limit", {{"kind", "stall_body"}, {"status", 200}, {"seconds", 30}}, "null", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A short time limit keeps the stalls short; the limit itself is the
        // client's setting, not what is tested.
        Service s(AccountWorld::signed_in(), std::chrono::milliseconds(1500));
        s.server.script("/v1/me/devices", c.reply);
        auto r = s.w().invoke("devices_list");
        EXPECT_EQ(r.value.dump(), c.result);
        EXPECT_EQ(s.w().now().token.has_value(), c.signed_in_after);
        auto reqs = s.server.requests();
        // The 302 case relies on this: a followed redirect would have recorded a second request.
        ASSERT_EQ(reqs.size(), 1u) << "one request, no redirect followed";
        EXPECT_EQ(reqs[0].path, "/v1/me/devices");
    }
}

// Neither plain http nor a certificate from an unknown CA may let a request through, so the
// server's log stays empty and the error is "network".
TEST(AccountService, OnlyATrustedHttpsServiceIsReached) {
    struct Case {
        const char* name;
        bool http;
        bool trust_ca;
    };
    const Case cases[] = {{"plain http address", true, true}, {"certificate of an unknown CA", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AccountServer server;
        std::string base = server.base;
        // Replaces the first five characters, "https", with "http", keeping the rest of the
        // address.
        if (c.http) base.replace(0, 5, "http");
        // nullopt gives the client no extra CA, so the test server's certificate is from a CA it
        // does not know.
        auto client = std::make_shared<CurlHttpsClient>(c.trust_ca ? std::optional<std::string>(server.ca) : std::nullopt);
        AccountWorld w(client, AccountWorld::signed_in(), base);
        auto r = w.invoke("devices_list");
        EXPECT_EQ(r.value["code"], "network");
        EXPECT_TRUE(server.requests().empty());
        EXPECT_TRUE(w.now().token) << "a failed call does not sign out";
    }
}

// Ana is signed in; a call she made is answered only after Bo signed in.
// That answer ends Ana's session, which is already gone, and must leave Bo's.
TEST(AccountServiceRaces, AnOlderSessionsRejectionLeavesTheNewerOne) {
    // Two rejections that end a session: a 401, and a 403 for the device limit. The server holds
    // each under the name "late" until it is released.
    const Json rejections[] = {
        {{"hold", "late"}, {"status", 401}},
        {{"hold", "late"},
         {"status", 403},
         {"json", {{"error", {{"code", "device_limit_reached"}, {"message", "m"}, {"limit", 1}}}}}},
    };
    for (const auto& rejection : rejections) {
        SCOPED_TRACE(rejection.dump());
        Service s;
        s.server.add_user("ana@example.com", "senha-ana-123");
        s.server.add_user("bo@example.com", "senha-bo-1234", "Bo", "Reis");
        ASSERT_TRUE(s.w().invoke("account_login", login_args("ana@example.com", "senha-ana-123")).ok);
        s.server.script("/v1/me/devices", rejection);

        AccountWorld::Reply late;
        // The first user's call runs on its own thread and blocks at the server. wait_held returns
        // once that request is held, so the second sign-in surely happens before the reply.
        std::thread ana([&] { late = s.w().invoke("devices_list"); });
        s.server.wait_held("late");
        ASSERT_TRUE(s.w().invoke("account_login", login_args("bo@example.com", "senha-bo-1234")).ok);
        const std::string bo_token = *s.w().now().token;
        // Releasing only after the second token is read makes the old rejection arrive while the
        // newer session is current.
        s.server.release("late");
        ana.join();

        EXPECT_FALSE(late.ok);
        AccountData d = s.w().now();
        // The rejection must be matched to the token that made its request. So the newer token,
        // user, session file and last account event must all stay.
        EXPECT_EQ(d.token, std::optional<std::string>(bo_token));
        ASSERT_TRUE(d.file.user);
        EXPECT_EQ(d.file.user->email, "bo@example.com");
        EXPECT_TRUE(std::filesystem::exists(session_file_path(s.w().data)));
        // The last event pages received still names the newer user.
        EXPECT_EQ(s.w().account_events().back().payload["user"]["email"], "bo@example.com");
    }
}

// A profile reply held until after a second sign-in belongs to the first session. refresh_profile
// must drop it rather than store the first user beside the second user's token.
TEST(AccountServiceRaces, ALateProfileOfTheOlderSessionIsNotStoredBesideTheNewerToken) {
    Service s;
    s.server.add_user("ana@example.com", "senha-ana-123");
    s.server.add_user("bo@example.com", "senha-bo-1234", "Bo", "Reis");
    ASSERT_TRUE(s.w().invoke("account_login", login_args("ana@example.com", "senha-ana-123")).ok);
    s.server.script("/v1/me", {{"hold", "profile"},
                               {"status", 200},
                               {"json", {{"user", {{"id", "user-ana"}, {"first_name", "Ana"}, {"last_name", "Lima"},
                                                   {"email", "ana@example.com"}}}}}});

    // refresh_profile is called directly, on its own thread, so its request can be held at the
    // server.
    std::thread refresh([&] { refresh_profile(s.w().app); });
    s.server.wait_held("profile");
    ASSERT_TRUE(s.w().invoke("account_login", login_args("bo@example.com", "senha-bo-1234")).ok);
    // Counted after the second sign-in, so any event from the late profile would show as an
    // increase.
    const size_t events = s.w().account_events().size();
    s.server.release("profile");
    refresh.join();

    AccountData d = s.w().now();
    ASSERT_TRUE(d.file.user);
    EXPECT_EQ(d.file.user->email, "bo@example.com");
    // The account file on disk is checked too, not only the data in memory.
    EXPECT_EQ(read_account_file(test::read_file(account_file_path(s.w().data))).user->email, "bo@example.com");
    EXPECT_EQ(s.w().account_events().size(), events) << "the dropped profile tells no page";
}

// The sign-in reply's token goes into the Authorization header of every
// later call as it is: one that could end that header early is refused as an
// invalid reply, and nothing is signed in with it.
TEST(AccountService, OnlyABearerTokenFromTheSignInReachesARequestHeader) {
    // Forty letters, a base that each case extends with the marks under test.
    const std::string base(40, 'a');
    struct Case {
        const char* name;
        std::string token;
        bool taken;
    };
    // Accepted: letters, digits, the marks - . _ ~ + / and trailing = padding. Refused: control
    // characters, space, tab, colon, = followed by other characters, a token of only padding, and
    // any byte outside ASCII.
    const Case cases[] = {
        {"letters and digits", base, true},
        {"every other mark a bearer token may hold, and padding", base + "-._~+/==", true},
        {"CR LF and a header of its own", base + "\r\nX-Injected: 1", false},
        {"a lone LF", base + "\nX-Injected: 1", false},
        {"a NUL", base + std::string(1, '\0') + "x", false},
        {"a space", base + " x", false},
        {"a tab", base + "\tx", false},
        {"a colon", base + ":x", false},
        {"padding in the middle", base + "=x", false},
        {"only padding", std::string(40, '='), false},
        {"a letter outside ASCII", base + "\xc3\xa9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Service s;
        Json reply = {{"token", c.token},
                      {"user", {{"id", "u-1"}, {"first_name", "Ana"}, {"last_name", "Lima"}, {"email", "ana@example.com"}}},
                      {"has_settings", false}};
        s.server.script("/v1/auth/login", {{"status", 200}, {"json", reply}});
        auto in = s.w().invoke("account_login", login_args("ana@example.com", "senha-secreta-1"));
        if (!c.taken) {
            // A refused token fails the sign-in with the local invalid-reply error, and stores
            // neither token nor user.
            EXPECT_EQ(in.value.dump(), R"({"code":"local","field":null,"message":"Resposta inválida do servidor."})");
            EXPECT_FALSE(s.w().now().token);
            EXPECT_FALSE(s.w().now().file.user);
        } else {
            EXPECT_TRUE(in.ok) << in.value.dump();
        }
        // The next call carries the token only when it was taken, and never a
        // header of the reply's making.
        s.w().invoke("devices_list");
        auto reqs = s.server.requests();
        ASSERT_GE(reqs.size(), 1u);
        // Every request, the sign-in included, is checked for the injected header. Only the
        // device-list call is checked for the bearer, and it must not have been made when the
        // token was refused.
        for (const auto& r : reqs) {
            EXPECT_FALSE(r.headers.contains("x-injected")) << r.path;
            if (r.path != "/v1/me/devices") continue;
            EXPECT_TRUE(c.taken) << "a refused token was sent";
            EXPECT_EQ(r.headers.value("authorization", ""), "Bearer " + c.token);
        }
    }
}

// A session kept from earlier whose token could break its header is never
// sent: the call is refused before any request.
TEST(AccountService, AStoredTokenThatIsNoBearerTokenIsNeverSent) {
    // No sign-in runs here, so the token is checked when it is used, not only when a sign-in reply
    // is taken. The error is the invalid-call message rather than the invalid-reply one.
    Service s(AccountWorld::signed_in(std::string(40, 'a') + "\r\nX-Injected: 1"));
    auto r = s.w().invoke("devices_list");
    EXPECT_EQ(r.value.dump(), R"({"code":"local","field":null,"message":"Chamada inválida."})");
    EXPECT_TRUE(s.server.requests().empty());
}

}  // namespace
}  // namespace dz
