// The asynchronous account commands over a scripted client: what each one
// sends, byte for byte, what it answers and what it leaves in the account.

#include "account/account_management.h"
#include "account/account_status.h"
#include "account/profile_refresh.h"
#include "account/sign_in.h"

#include "account_fixture.h"
#include "platform/fake/fake_https_client.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

using fake::FakeHttpsClient;
using test::AccountWorld;

// The full signed-out status, with all three sync members. Sign-out and the commands that end a
// session answer this form.
const char* kSignedOut =
    R"({"signed_in":false,"user":null,"sync":{"enabled":false,"last_sync":null,"pending_choice":false}})";

// extra is spliced after the user value and before the closing brace, so it must start with a
// comma.
std::string sign_in_reply(const std::string& token, const std::string& extra = "",
                          const std::string& user = R"({"id":"user-ana","first_name":"Ana","last_name":"Lima","email":"ana@example.com"})") {
    return R"({"token":")" + token + R"(","user":)" + user + extra + "}";
}

// For each command, checks only the first request a fresh signed-in world sends. Login keeps email
// and password untrimmed. Register writes its members sorted with the device object added and the
// unknown "extra" dropped. An array form maps by position to first_name, last_name, email,
// password, accept_terms. GETs carry no body, while logout and device_remove carry an empty one.
// Change-password renames its camelCase arguments to snake_case, and a device id is put into the
// path as given, mixed case included.
TEST(AccountCommands, SendEachRequestBodyByteForByte) {
    // The device object is built from the fixture's default id and this_device_name(), the same
    // for every case.
    const std::string device = R"({"id":"0f0e0d0c-0b0a-4908-8706-050403020100","name":")" + this_device_name() + R"("})";
    struct Case {
        const char* command;
        Json args;
        const char* method;
        const char* path;
        std::optional<std::string> body;
        bool bearer;
    };
    const Case cases[] = {
        {"account_login", {{"email", " ana@example.com "}, {"password", "  "}}, "POST", "/v1/auth/login",
         R"({"device":)" + device + R"(,"email":" ana@example.com ","password":"  "})", false},
        {"account_register",
         {{"form",
           {{"password", "sênha\"1\\"}, {"email", "a@b.co"}, {"accept_terms", false}, {"last_name", ""},
            {"first_name", "Zoë"}, {"extra", 1}}}},
         "POST", "/v1/auth/register",
         R"({"accept_terms":false,"device":)" + device +
             R"(,"email":"a@b.co","first_name":"Zoë","last_name":"","password":"sênha\"1\\"})",
         false},
        {"account_register", {{"form", Json::array({"F", "L", "e@x.io", "p", true})}}, "POST", "/v1/auth/register",
         R"({"accept_terms":true,"device":)" + device +
             R"(,"email":"e@x.io","first_name":"F","last_name":"L","password":"p"})",
         false},
        {"account_logout", Json::object(), "POST", "/v1/auth/logout", "", true},
        {"account_refresh", Json::object(), "GET", "/v1/me", std::nullopt, true},
        {"account_delete", {{"password", ""}}, "POST", "/v1/me/delete", R"({"password":""})", true},
        {"account_change_password", {{"currentPassword", "old \u00e9"}, {"newPassword", "new\t1"}}, "POST",
         "/v1/me/password", R"({"current_password":"old é","new_password":"new\t1"})", true},
        {"devices_list", Json::object(), "GET", "/v1/me/devices", std::nullopt, true},
        {"device_remove", {{"deviceId", "0123ABCD-89ab-CDEF-0123-456789abcdef"}}, "POST",
         "/v1/me/devices/0123ABCD-89ab-CDEF-0123-456789abcdef/remove", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto client = std::make_shared<FakeHttpsClient>();
        AccountWorld w(client, AccountWorld::signed_in());
        // Only sign-in commands (auth paths without a bearer token) get a queued reply holding a
        // token. Logout is an auth path but sends a bearer token, so it gets nothing queued.
        if (std::string(c.path).rfind("/v1/auth/", 0) == 0 && !c.bearer)
            client->reply(200, sign_in_reply(test::kToken32));
        w.invoke(c.command, c.args);
        // ASSERT, since sent[0] is read next.
        ASSERT_GE(client->sent.size(), 1u);
        const HttpsRequest& r = client->sent[0];
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.url, std::string("https://api.test") + c.path);
        EXPECT_EQ(r.body, c.body);
        bool has_bearer = false;
        // Only the presence of Authorization is checked, not its value.
        for (const auto& [k, v] : r.headers) has_bearer |= k == "Authorization";
        EXPECT_EQ(has_bearer, c.bearer);
    }
}

// Argument errors answer a bare JSON string, not the error object, and come before any request, so
// sent stays empty. The register cases show the form checked as a whole: a missing or mistyped
// accept_terms is reported by field, a 3-element array is too short for 5 members, and a 6-element
// one is too long.
TEST(AccountCommands, BadArgumentsAreThePlainTextBeforeAnyRequest) {
    struct Case {
        const char* command;
        Json args;
        const char* text;
    };
    const Case cases[] = {
        {"account_login", {{"password", "p"}}, "command account_login missing required argument email"},
        {"account_login", {{"email", "e"}, {"password", 5}},
         "invalid argument password for command account_login: expected a string, found integer 5"},
        {"account_register", Json::object(), "command account_register missing required argument form"},
        {"account_register", {{"form", {{"first_name", "a"}, {"last_name", "b"}, {"email", "c"}, {"password", "d"}}}},
         "invalid argument form for command account_register: missing field accept_terms"},
        {"account_register",
         {{"form", {{"first_name", "a"}, {"last_name", "b"}, {"email", "c"}, {"password", "d"}, {"accept_terms", "yes"}}}},
         "invalid argument form for command account_register: field accept_terms: expected a boolean, found a string"},
        {"account_register", {{"form", Json::array({"a", "b", "c"})}},
         "invalid argument form for command account_register: invalid length 3, expected struct RegisterForm with 5 elements"},
        {"account_register", {{"form", Json::array({"a", "b", "c", "d", true, 1})}},
         "invalid argument form for command account_register: invalid length 6, expected fewer elements in array"},
        {"account_register", {{"form", "x"}},
         "invalid argument form for command account_register: expected struct RegisterForm, found a string"},
        {"account_delete", Json::object(), "command account_delete missing required argument password"},
        {"account_change_password", {{"currentPassword", "a"}},
         "command account_change_password missing required argument newPassword"},
        {"device_remove", {{"deviceId", nullptr}},
         "invalid argument deviceId for command device_remove: expected a string, found null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto client = std::make_shared<FakeHttpsClient>();
        AccountWorld w(client, AccountWorld::signed_in());
        auto r = w.invoke(c.command, c.args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value, Json(c.text));
        EXPECT_TRUE(client->sent.empty());
    }
}

TEST(AccountCommands, ABodyThatThrowsIsALocalErrorOrTheEmptyStatus) {
    // Every request throws, so the test sees what each command does when sending fails outright.
    struct Thrower : HttpsClient {
        HttpsReply send(const HttpsRequest&, const HttpsLimits&) override { throw std::runtime_error("boom"); }
    };
    AccountWorld w(std::make_shared<Thrower>(), AccountWorld::signed_in());
    auto login = w.invoke("account_login", {{"email", "e"}, {"password", "p"}});
    EXPECT_FALSE(login.ok);
    // The exception becomes the error object with code local, a null field and the exception's
    // message.
    EXPECT_EQ(login.value.dump(), R"({"code":"local","field":null,"message":"boom"})");
    // Refresh and logout still answer ok, with the short status form in which sync is an empty
    // object.
    for (const char* never_fails : {"account_refresh", "account_logout"}) {
        auto r = w.invoke(never_fails);
        EXPECT_TRUE(r.ok) << never_fails;
        EXPECT_EQ(r.value.dump(), R"({"signed_in":false,"user":null,"sync":{}})") << never_fails;
    }
}

// Registration always turns sync on with no choice pending. Login with has_settings other than
// boolean true does the same. has_settings true with new_device absent or not boolean false leaves
// sync off with a choice pending and no pull. With has_settings true and new_device false, sync
// turns on and dirty survives only for the same user. For example, Bo before and Ana after gives
// dirty false, synced_version 0 and one pull.
TEST(SignIn, SetsTheSyncFlagsByTheReplyAndPullsWhenSyncStarts) {
    struct Case {
        const char* name;
        const char* command;
        std::string extra;
        bool same_user_before;
        bool sync, pending, dirty, pull;
    };
    const Case cases[] = {
        {"registration, whatever has_settings says", "account_register", R"(,"has_settings":true,"new_device":false)",
         false, true, false, true, true},
        {"no settings on the service", "account_login", R"(,"has_settings":false,"new_device":true)", false, true,
         false, true, true},
        {"has_settings not a boolean counts as false", "account_login", R"(,"has_settings":1,"new_device":true)",
         false, true, false, true, true},
        {"has_settings as text counts as false", "account_login", R"(,"has_settings":"true")", false, true, false,
         true, true},
        {"settings and no new_device: a choice waits", "account_login", R"(,"has_settings":true)", false, false, true,
         false, false},
        {"new_device not a boolean counts as true", "account_login", R"(,"has_settings":true,"new_device":0)", false,
         false, true, false, false},
        {"known device: the same user keeps dirty", "account_login", R"(,"has_settings":true,"new_device":false)",
         true, true, false, true, true},
        {"known device: another user starts clean", "account_login", R"(,"has_settings":true,"new_device":false)",
         false, true, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = std::make_shared<FakeHttpsClient>();
        AccountData before = AccountWorld::signed_in("tok-old-0123456789abcdef012345678",
                                                     c.same_user_before ? test::kAnaUser
                                                                        : UserInfo{"user-bo", "Bo", "R", "b@x.io"});
        // These values, set before the sign-in, show what carries over to the new session:
        // synced_version and dirty only when the user is the same.
        before.file.synced_version = 41;
        before.file.dirty = true;
        before.file.last_sync = "2024-01-01T00:00:00Z";
        AccountWorld w(client, before);
        // 48 bytes, so tokens longer than 32 bytes are accepted too.
        const std::string token = "tok-NEW-" + std::string(40, 'x');
        client->reply(200, sign_in_reply(token, c.extra));
        Json args = std::string(c.command) == "account_login"
                        ? Json{{"email", "ana@example.com"}, {"password", "p"}}
                        : Json{{"form", {{"first_name", "Ana"}, {"last_name", "Lima"}, {"email", "a@x.io"},
                                         {"password", "p"}, {"accept_terms", true}}}};
        auto r = w.invoke(c.command, args);
        ASSERT_TRUE(r.ok) << r.value.dump();

        AccountData d = w.now();
        EXPECT_EQ(d.token, std::optional<std::string>(token));
        EXPECT_EQ(d.file.user, std::optional<UserInfo>(test::kAnaUser));
        EXPECT_EQ(d.file.sync_enabled, c.sync);
        EXPECT_EQ(d.file.pending_choice, c.pending);
        EXPECT_EQ(d.file.dirty, c.dirty);
        EXPECT_EQ(d.file.synced_version, c.same_user_before ? 41 : 0);
        EXPECT_EQ(w.pulls.load(), c.pull ? 1 : 0);
        // Exactly one account_changed event, and its payload is the command's answer.
        ASSERT_EQ(w.account_events().size(), 1u);
        EXPECT_EQ(w.account_events()[0].payload, r.value);
        EXPECT_EQ(r.value["user"]["email"], "ana@example.com");
        EXPECT_FALSE(r.value.dump().find(token) != std::string::npos) << "the token never reaches a page";
        // Both files carry the new session.
        EXPECT_EQ(read_account_file(test::read_file(account_file_path(w.data))), d.file);
        EXPECT_TRUE(std::filesystem::exists(session_file_path(w.data)));
        EXPECT_EQ(test::read_file(account_file_path(w.data)).find(token), std::string::npos);
        EXPECT_EQ(test::read_file(session_file_path(w.data)).find(token), std::string::npos);
    }
}

// A token is accepted only as a string of at least 32 bytes, and the user only with all four
// members, as an object or an array. Any other reply answers a fixed local error and leaves
// everything as it was: no token, the account file unchanged byte for byte, and no event.
TEST(SignIn, AReplyWithoutAUsableTokenOrUserChangesNothing) {
    const std::string ok32 = test::kToken32;
    const std::string user = R"({"id":"user-ana","first_name":"Ana","last_name":"Lima","email":"ana@example.com"})";
    struct Case {
        const char* name;
        std::string body;
        bool accepted;
    };
    const Case cases[] = {
        {"token of 32 bytes", sign_in_reply(ok32), true},
        {"user as an array", sign_in_reply(ok32, "", R"(["user-ana","Ana","Lima","ana@example.com"])"), true},
        {"token of 31 bytes", sign_in_reply(ok32.substr(0, 31)), false},
        {"token not a string", R"({"token":12345678901234567890123456789012345,"user":)" + user + "}", false},
        {"no token", R"({"user":)" + user + "}", false},
        {"user without email", sign_in_reply(ok32, "", R"({"id":"u","first_name":"A","last_name":"L"})"), false},
        {"user null", sign_in_reply(ok32, "", "null"), false},
        {"no user", R"({"token":")" + ok32 + R"("})", false},
        {"empty body", "", false},
        {"an array", "[]", false},
        {"not JSON", "{\"token\":", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = std::make_shared<FakeHttpsClient>();
        AccountData before;
        before.file.sync_enabled = true;
        AccountWorld w(client, before);
        // Read before the command runs, to compare the whole file byte for byte afterwards.
        const std::string file_before = test::read_file(account_file_path(w.data));
        client->reply(200, c.body);
        auto r = w.invoke("account_login", {{"email", "e"}, {"password", "p"}});
        EXPECT_EQ(r.ok, c.accepted) << r.value.dump();
        // Accepted cases only check ok; the effects of an accepted sign-in are covered by the test
        // above.
        if (c.accepted) continue;
        EXPECT_EQ(r.value.dump(), R"({"code":"local","field":null,"message":"Resposta inválida do servidor."})");
        EXPECT_FALSE(w.now().token);
        EXPECT_EQ(test::read_file(account_file_path(w.data)), file_before);
        EXPECT_TRUE(w.account_events().empty());
    }
}

TEST(SignIn, RefusalsPassThroughAndChangeNothing) {
    auto client = std::make_shared<FakeHttpsClient>();
    AccountWorld w(client, AccountWorld::signed_in());
    client->reply(403, R"({"error":{"code":"device_limit_reached","message":"Limite","limit":3}})");
    auto r = w.invoke("account_login", {{"email", "e"}, {"password", "p"}});
    EXPECT_FALSE(r.ok);
    // The service's error object is passed on with its extra limit member kept, a null field
    // added, and members sorted.
    EXPECT_EQ(r.value.dump(), R"({"code":"device_limit_reached","field":null,"limit":3,"message":"Limite"})");
    EXPECT_EQ(w.now().token, std::optional<std::string>(test::kToken32)) << "a sign-in is not a signed-in call";
    EXPECT_TRUE(w.account_events().empty());
}

// Whatever the service replies, logout answers the signed-out status, removes the session file and
// keeps the device id. A 401 gives two account_changed events rather than one. Without a session,
// no request is sent and one event still goes out.
TEST(SignOut, EndsTheSessionWhateverTheServiceSays) {
    struct Case {
        const char* name;
        bool signed_in;
        std::optional<HttpsReply> reply;
        size_t requests;
        size_t events;
    };
    const Case cases[] = {
        {"accepted", true, HttpsReply{true, 204, "", true}, 1, 1},
        {"unreachable", true, HttpsReply{}, 1, 1},
        {"server error", true, HttpsReply{true, 500, "", true}, 1, 1},
        {"already expired: signed out twice", true, HttpsReply{true, 401, "", true}, 1, 2},
        {"signed out already", false, std::nullopt, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = std::make_shared<FakeHttpsClient>();
        AccountData before = c.signed_in ? AccountWorld::signed_in() : AccountData{};
        // Sync is on before the call, while kSignedOut reports enabled false, so sign-out also
        // turns sync off.
        before.file.sync_enabled = true;
        AccountWorld w(client, before);
        // Nothing is queued for the signed-out case, which must send no request.
        if (c.reply) client->replies.push_back(*c.reply);
        auto r = w.invoke("account_logout");
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.value.dump(), kSignedOut);
        EXPECT_EQ(client->sent.size(), c.requests);
        EXPECT_EQ(w.account_events().size(), c.events);
        EXPECT_FALSE(std::filesystem::exists(session_file_path(w.data)));
        EXPECT_EQ(w.now().file.device_id, "0f0e0d0c-0b0a-4908-8706-050403020100");
    }
}

// An accepted deletion ends the session and tells the pages once, while a refused one keeps it.
// Password change and device removal answer null. The device list is passed through verbatim,
// unknown members included, and an empty 2xx body becomes null. Unlike on sign-in,
// device_limit_reached on a signed-in call ends the session.
TEST(AccountManagement, AnswersAndLocalEffects) {
    struct Case {
        const char* name;
        const char* command;
        Json args;
        HttpsReply reply;
        bool ok;
        std::string value;
        bool signed_in_after;
    };
    const Case cases[] = {
        {"delete accepted", "account_delete", {{"password", "p"}}, {true, 200, R"({"ok":true})", true}, true,
         kSignedOut, false},
        {"delete refused", "account_delete", {{"password", "p"}},
         {true, 403, R"({"error":{"code":"invalid_password","message":"Senha incorreta.","field":"password"}})", true},
         false, R"({"code":"invalid_password","field":"password","message":"Senha incorreta."})", true},
        {"password changed", "account_change_password", {{"currentPassword", ""}, {"newPassword", "n"}},
         {true, 200, R"({"ok":true})", true}, true, "null", true},
        {"devices passed through", "devices_list", Json::object(),
         {true, 200, R"({"devices":[{"id":"d","name":"PC","current":true,"extra":{"x":1}}],"more":2})", true}, true,
         R"({"devices":[{"id":"d","name":"PC","current":true,"extra":{"x":1}}],"more":2})", true},
        {"devices, empty reply", "devices_list", Json::object(), {true, 200, "", true}, true, "null", true},
        {"device removed", "device_remove", {{"deviceId", "0123abcd-89ab-cdef-0123-456789abcdef"}},
         {true, 200, R"({"ok":true})", true}, true, "null", true},
        {"device limit ends the session", "devices_list", Json::object(),
         {true, 403, R"({"error":{"code":"device_limit_reached","message":"m","limit":2}})", true}, false,
         R"({"code":"device_limit_reached","field":null,"limit":2,"message":"m"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = std::make_shared<FakeHttpsClient>();
        AccountWorld w(client, AccountWorld::signed_in());
        client->replies.push_back(c.reply);
        auto r = w.invoke(c.command, c.args);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.value.dump(), c.value);
        EXPECT_EQ(w.now().token.has_value(), c.signed_in_after);
        // Only the cases that end the session send an event, and that event carries the signed-out
        // status.
        EXPECT_EQ(w.account_events().size(), c.signed_in_after ? 0u : 1u);
        if (!c.signed_in_after) {
            EXPECT_EQ(w.account_events()[0].payload.dump(), kSignedOut);
        }
    }
}

TEST(AccountManagement, SignedOutCallsSendNothing) {
    for (const char* command : {"devices_list", "account_delete", "account_change_password", "device_remove"}) {
        SCOPED_TRACE(command);
        auto client = std::make_shared<FakeHttpsClient>();
        AccountWorld w(client);
        // Every command's required arguments are supplied at once, so each one gets past argument
        // checking and stops at the signed-in check instead.
        auto r = w.invoke(command, {{"password", "p"},
                                    {"currentPassword", "a"},
                                    {"newPassword", "b"},
                                    {"deviceId", "0123abcd-89ab-cdef-0123-456789abcdef"}});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value.dump(), R"({"code":"unauthorized","field":null,"message":"Você não está conectado."})");
        EXPECT_TRUE(client->sent.empty());
    }
}

// is_uuid accepts 36 ASCII characters with hyphens at indexes 8, 13, 18 and 23 and hex digits in
// either case elsewhere. device_remove puts the id into the request path, so an id of any other
// shape answers a local error before any request is sent.
TEST(AccountManagement, DeviceIdsOfTheWrongShapeAreRefusedBeforeAnyRequest) {
    struct Case {
        std::string id;
        bool uuid;
    };
    const std::string good = "0123ABCD-89ab-CDEF-0123-456789abcdef";
    std::string moved = good;
    // Swapping indexes 8 and 9 moves the hyphen one place right while keeping the length at 36.
    std::swap(moved[8], moved[9]);
    // 34 ASCII bytes plus a 2-byte character gives 36 bytes, so only the character check can
    // refuse it.
    std::string non_ascii = good.substr(0, 34) + "\xc3\xa9";  // 36 bytes
    const Case cases[] = {
        {good, true},
        {"ffffffff-ffff-ffff-ffff-ffffffffffff", true},
        {"{" + good + "}", false},
        {good.substr(0, 35), false},
        {good + "a", false},
        {moved, false},
        {"0123ABCG-89ab-CDEF-0123-456789abcdef", false},
        {non_ascii, false},
        {"0123ABCD-89ab-CDEF-0123-456789abcde/", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(is_uuid(c.id), c.uuid);
        if (c.uuid) continue;
        auto client = std::make_shared<FakeHttpsClient>();
        AccountWorld w(client, AccountWorld::signed_in());
        auto r = w.invoke("device_remove", {{"deviceId", c.id}});
        EXPECT_EQ(r.value.dump(), R"({"code":"local","field":null,"message":"Dispositivo inválido."})");
        EXPECT_TRUE(client->sent.empty());
    }
}

// A missing name or invalid UTF-8 falls back to the given default, but an empty name stays empty.
// Longer names are cut by characters: 70 characters become Ç plus 63 a's, which is 64 characters
// and 65 bytes.
TEST(DeviceName, IsCutToSixtyFourCharactersNotBytes) {
    const std::string accented = "Ç" + std::string(69, 'a');  // 70 characters, 71 bytes
    struct Case {
        std::optional<std::string> raw;
        std::string name;
    };
    const Case cases[] = {
        {std::nullopt, "Linux"},
        {std::string("\xff\xfe"), "Linux"},
        {std::string(""), ""},
        {std::string("meu-pc"), "meu-pc"},
        {accented, "Ç" + std::string(63, 'a')},
        {std::string(64, 'b'), std::string(64, 'b')},
    };
    for (const auto& c : cases) EXPECT_EQ(device_name(c.raw, "Linux"), c.name);
}

TEST(ProfileRefresh, StoresTheUserItAnswersAndPullsWhenSyncIsOn) {
    struct Case {
        const char* name;
        HttpsReply reply;
        bool user_before;
        bool sync;
        bool pending;
        std::optional<UserInfo> user_after;
        size_t events;
        int pulls;
    };
    const UserInfo renamed{"user-ana", "Anita", "Lima", "anita@example.com"};
    // Any 2xx reply sends one event, and a complete user in it replaces the stored one or fills an
    // empty slot. A user lacking a member, or an empty body, keeps the stored user. A pull follows
    // only when sync is on and no choice is pending. A 500 or an unreachable service changes
    // nothing and sends no event.
    const Case cases[] = {
        {"renamed user", {true, 200, R"({"user":{"id":"user-ana","first_name":"Anita","last_name":"Lima","email":"anita@example.com"}})", true},
         true, false, false, renamed, 1, 0},
        {"token without a user fills it in", {true, 200, R"({"user":["user-ana","Anita","Lima","anita@example.com"]})", true},
         false, false, false, renamed, 1, 0},
        {"user lacking email keeps the stored one", {true, 200, R"({"user":{"id":"x","first_name":"X","last_name":"Y"}})", true},
         true, false, false, test::kAnaUser, 1, 0},
        {"empty 2xx keeps the user", {true, 204, "", true}, true, false, false, test::kAnaUser, 1, 0},
        {"sync on: a pull follows", {true, 200, "{}", true}, true, true, false, test::kAnaUser, 1, 1},
        {"a choice pending: no pull", {true, 200, "{}", true}, true, true, true, test::kAnaUser, 1, 0},
        {"server error: nothing", {true, 500, "", true}, true, true, false, test::kAnaUser, 0, 0},
        {"unreachable: nothing", {}, true, true, false, test::kAnaUser, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = std::make_shared<FakeHttpsClient>();
        AccountData d = AccountWorld::signed_in();
        if (!c.user_before) d.file.user.reset();
        d.file.sync_enabled = c.sync;
        d.file.pending_choice = c.pending;
        AccountWorld w(client, d);
        client->replies.push_back(c.reply);
        auto r = w.invoke("account_refresh");
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(w.now().file.user, c.user_after);
        EXPECT_EQ(w.account_events().size(), c.events);
        EXPECT_EQ(w.pulls.load(), c.pulls);
        // The answer is always the current status, whether or not the refresh changed anything.
        EXPECT_EQ(r.value, account_status(w.app));
        EXPECT_EQ(read_account_file(test::read_file(account_file_path(w.data))).user, c.user_after);
    }
}

TEST(ProfileRefresh, SignedOutMakesNoRequestAndTheLoopWaitsTenThenSixHundredSeconds) {
    auto client = std::make_shared<FakeHttpsClient>();
    AccountWorld w(client);
    std::vector<long> waits;
    // The callback stands for each wait and returning false ends the loop. It returns true twice,
    // so the loop waits three times: first 10 seconds, then 600.
    profile_refresh_loop(w.app, [&](std::chrono::seconds s) {
        waits.push_back(static_cast<long>(s.count()));
        return waits.size() < 3;
    });
    EXPECT_EQ(waits, (std::vector<long>{10, 600, 600}));
    EXPECT_TRUE(client->sent.empty());
    EXPECT_TRUE(w.account_events().empty());
}

// A refresh answered after the session it was asked for was replaced must
// not put the first user's profile beside the second user's token.
TEST(ProfileRefresh, AReplyForAReplacedSessionIsDropped) {
    auto client = std::make_shared<FakeHttpsClient>();
    AccountWorld w(client, AccountWorld::signed_in());
    const UserInfo bo{"user-bo", "Bo", "Reis", "bo@example.com"};
    const std::string bo_token = "tok-BO-0123456789abcdef0123456789";
    client->reply(200, R"({"user":{"id":"user-ana","first_name":"Ana","last_name":"Lima","email":"ana@example.com"}})");
    // Runs while the refresh request is being sent, before its reply is taken. It clears itself
    // first so Bo's own sign-in request does not re-enter it.
    client->during = [&](const HttpsRequest&) {
        client->during = nullptr;
        client->reply(200, sign_in_reply(bo_token, R"(,"has_settings":false)",
                                         R"({"id":"user-bo","first_name":"Bo","last_name":"Reis","email":"bo@example.com"})"));
        // Bo signs in while Ana's refresh is on its way. Its own reply is
        // queued behind Ana's, so swap them for this one request.
        std::swap(client->replies.front(), client->replies.back());
        ASSERT_TRUE(w.invoke("account_login", {{"email", "bo@example.com"}, {"password", "p"}}).ok);
    };
    // Called directly rather than through invoke, so the refresh's reply arrives after Bo's
    // sign-in has replaced the session.
    refresh_profile(w.app);
    AccountData d = w.now();
    EXPECT_EQ(d.token, std::optional<std::string>(bo_token));
    EXPECT_EQ(d.file.user, std::optional<UserInfo>(bo));
    EXPECT_EQ(read_account_file(test::read_file(account_file_path(w.data))).user, std::optional<UserInfo>(bo));
    ASSERT_EQ(w.account_events().size(), 1u) << "only the sign-in told the pages";
}

}  // namespace
}  // namespace dz
