/*
 * Checks the synchronous account_get command and the account status and initial helpers. Each call
 * builds a fresh App around a FakeShell and an AccountState holding the given AccountData,
 * registers the account commands and invokes account_get through handle_invoke as a page would.
 * The answer is then compared with an exact JSON string. Key order in that string matters: the top
 * level keeps signed_in, user, sync in that order, while members inside user come out sorted.
 */
#include "account/account_state.h"
#include "account/account_status.h"

#include "account/account_commands.h"
#include "core/dispatcher.h"
#include "fake_shell.h"
#include "platform/file_secret_key_store.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

// The first name starts with two spaces, so the signed-in case also shows that leading white space
// is skipped when the initial is taken. Each answer is searched for the id to show it is never
// sent.
const UserInfo kAna{"user-id-77", "  ana", "Lima", "ana@example.com"};

struct Reply {
    bool ok = false;
    Json value;
};

// Gives each call its own shell, registry and command table, so no case sees another's state. The
// callback writes into r through a reference capture, so r holds the answer only if handle_invoke
// answers before returning. Otherwise r stays ok=false with a null value.
Reply account_get(AccountData d, Json args = Json::object()) {
    test::FakeShell shell;
    StateRegistry states;
    FileSecretKeyStore keys{std::filesystem::path()};
    states.manage<AccountState>(std::make_unique<AccountState>(AccountStorage{{}, &keys}, std::move(d)));
    App app{shell, states};
    CommandTable t;
    register_account_commands(t);
    Reply r;
    handle_invoke(t, app, Invocation{"account_get", std::move(args), false, "settings", [&](bool ok, const Json& v) {
                                         r.ok = ok;
                                         r.value = v;
                                     }});
    EXPECT_TRUE(shell.events.empty()) << "account_get sends no event";
    return r;
}

// Being signed in needs both a stored user and a token. Without either, user is null and
// pending_choice is reported false even when the file holds true, while enabled and last_sync are
// reported as stored. For example, "user without a token" stores pending_choice true and answers
// false.
TEST(AccountGet, AnswersTheStatusInItsFixedShape) {
    struct Case {
        const char* name;
        AccountData data;
        const char* json;
    };
    AccountFile signed_in_file;
    signed_in_file.device_id = "dev";
    signed_in_file.user = kAna;
    signed_in_file.sync_enabled = true;
    signed_in_file.pending_choice = true;
    signed_in_file.last_sync = "2024-05-01T10:00:00Z";

    // Same user and sync flags as the signed-in file. Paired with no token, it shows a stored user
    // alone is not a session.
    AccountFile user_without_token = signed_in_file;

    // No device id, no user and no token, but sync flags set: only enabled survives into the
    // answer.
    AccountFile sync_only;
    sync_only.sync_enabled = true;
    sync_only.pending_choice = true;

    const Case cases[] = {
        {"signed in", {signed_in_file, "tok"},
         R"({"signed_in":true,"user":{"email":"ana@example.com","first_name":"  ana","initial":"A","last_name":"Lima"},)"
         R"("sync":{"enabled":true,"last_sync":"2024-05-01T10:00:00Z","pending_choice":true}})"},
        {"user without a token", {user_without_token, std::nullopt},
         R"({"signed_in":false,"user":null,"sync":{"enabled":true,"last_sync":"2024-05-01T10:00:00Z","pending_choice":false}})"},
        {"token without a user", {AccountFile{}, "tok"},
         R"({"signed_in":false,"user":null,"sync":{"enabled":false,"last_sync":null,"pending_choice":false}})"},
        {"signed out, sync flag kept", {sync_only, std::nullopt},
         R"({"signed_in":false,"user":null,"sync":{"enabled":true,"last_sync":null,"pending_choice":false}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply r = account_get(c.data);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.value.dump(), c.json);
        // Searching the whole dump rather than one member catches the token leaking under any key.
        EXPECT_EQ(r.value.dump().find("tok"), std::string::npos) << "the token never reaches a page";
        EXPECT_EQ(r.value.dump().find("user-id-77"), std::string::npos) << "nor the user's id";
    }
}

// An array where an object is expected is still accepted: account_get does not look at its
// arguments.
TEST(AccountGet, IgnoresWhateverArgumentsThePageSent) {
    Reply r = account_get(AccountData{}, Json::array({1, 2}));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value["signed_in"], false);
}

// This is the short form, with sync as an empty object. It differs from the signed-out answer of
// account_get, which fills in all three sync members.
TEST(AccountStatus, EmptyForm) {
    EXPECT_EQ(empty_account_status().dump(), R"({"signed_in":false,"user":null,"sync":{}})");
}

// The rules the cases show: characters that are neither letters nor digits are skipped, and the
// first letter or digit is upper-cased with full case mapping, so one letter can become two (ß
// gives SS, the ligature gives FI). A letter without case is returned as it is. When nothing
// qualifies, the result is "?".
TEST(AccountInitial, FirstLetterOrDigitInUpperCase) {
    struct Case {
        const char* first_name;
        const char* initial;
    };
    const Case cases[] = {
        {"Ana", "A"},
        {"  ana", "A"},
        {"\xC3\xA9lodie", "\xC3\x89"},           // é → É
        {"9lives", "9"},
        {"-", "?"},
        {"", "?"},
        {"  !? ", "?"},
        {"\xC3\x9F" "en", "SS"},                 // ß → SS
        {"'\xC3\xB1o\xC3\xB1o", "\xC3\x91"},      // ñ → Ñ
        {"\xCF\x89mega", "\xCE\xA9"},            // ω → Ω
        {"\xEF\xAC\x81nn", "FI"},                // ﬁ ligature
        {"\xE5\xAD\x90", "\xE5\xAD\x90"},        // 子: a letter without case
        {"\xF0\x9F\x98\x80x", "X"},              // an emoji is skipped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first_name);
        EXPECT_EQ(account_initial(c.first_name), c.initial);
    }
}

}  // namespace
}  // namespace dz
