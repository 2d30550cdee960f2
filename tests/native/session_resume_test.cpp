/*
 * Covers account start-up when the sealed session token cannot be opened right away. WaitingStart
 * writes account.json plus a session.bin sealed under key 1, then runs startup_account against a
 * fake store that returns the given keys and says whether every store answered. A silent store
 * leaves the session waiting, with the user and session.bin kept. Stores that all answer without
 * key 1 sign the user out and delete session.bin. Later, resume_session, account_get and
 * sign_out_locally settle the waiting session, and the events they send carry the status without
 * the token.
 */
#include "account/account_commands.h"
#include "account/account_state.h"
#include "account/account_status.h"
#include "account/local_sign_out.h"
#include "account/session_resume.h"
#include "account/session_seal.h"

#include "core/dispatcher.h"
#include "data_folder_fixture.h"
#include "fake_shell.h"
#include "platform/fake/fake_secret_key_store.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempFolder;
using test::write_file;

// The plain token. Event payloads are searched for this text to show it never leaks.
const char* kToken = "tok-SECRET-5a4b3c";
// A signed-in account file. Its user must survive a start-up that cannot open the session.
const char* kAnaJson =
    R"({"device_id":"dev-kept","user":{"id":"u1","first_name":"Ana","last_name":"Lima","email":"ana@example.com"},)"
    R"("sync_enabled":true,"pending_choice":false,"synced_version":7,"last_sync":"2024-05-01","dirty":true})";

// Fills every byte of a key with one value, so key_of(1) opens only what key_of(1) sealed and
// key_of(2) cannot.
SecretKey key_of(uint8_t fill) {
    std::array<uint8_t, SecretKey::kSize> b;
    b.fill(fill);
    return SecretKey(b);
}

// A signed-in run left account.json and session.bin sealed under key 1;
// this start finds the key stores as `keys` says.
struct WaitingStart {
    TempFolder tmp;
    // Member initializers run in declaration order, so tmp exists before data is built from it,
    // and shell and states exist before app takes them.
    fs::path data = tmp.path() / "DEVODUZOR";
    FakeSecretKeyStore keys;
    StateRegistry states;
    test::FakeShell shell;
    App app{shell, states};
    // The exact bytes written to session.bin, kept so tests can prove the file was not rewritten.
    std::string sealed;

    // Seals with key 1 directly rather than through keys, so the fake store decides only what
    // start-up sees.
    explicit WaitingStart(std::vector<SecretKey> found, bool all_answered) : keys(std::move(found), all_answered) {
        fs::create_directories(data);
        write_file(account_file_path(data), kAnaJson);
        sealed = *seal_bytes(key_of(1), kToken, SESSION_ENTROPY);
        write_file(session_file_path(data), sealed);
        startup_account(states, data, keys);
    }
    AccountState& state() { return states.get<AccountState>(); }
    // Returns a copy taken inside with, so later checks never hold a reference into the state.
    AccountData now() {
        return state().with([](AccountData& d) { return d; });
    }
    AccountFile on_disk() const { return read_account_file(read_file(account_file_path(data))); }
    bool session_bin_exists() const { return fs::exists(session_file_path(data)); }
};

// The Secret Service did not answer at start-up: absent, locked or too slow,
// with or without a key file that answered with another key.
TEST(WaitingSession, AStoreThatDidNotAnswerKeepsSessionBinAndTheUser) {
    // In both cases at least one store stayed silent: the token stays unopened and the user stays
    // signed in on disk. Status still reports signed_in false, and session.bin keeps its exact
    // bytes even through a later save.
    struct Case {
        const char* name;
        std::vector<SecretKey> keys;
    };
    const Case cases[] = {
        {"nothing answered", {}},
        {"only a key file with another key answered", {key_of(2)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WaitingStart s(c.keys, false);
        AccountData d = s.now();
        EXPECT_FALSE(d.token);
        ASSERT_TRUE(d.file.user) << "the user is not signed out";
        EXPECT_EQ(d.file.user->email, "ana@example.com");
        EXPECT_TRUE(d.session_unopened);
        EXPECT_EQ(read_file(session_file_path(s.data)), s.sealed) << "session.bin is left as it was";
        EXPECT_EQ(s.on_disk(), d.file) << "account.json is written back with the user";
        EXPECT_EQ(account_status(s.state())["signed_in"], false);

        // Any later save (a settings change marking the account) keeps it too.
        s.state().with([&](AccountData& a) {
            a.file.dirty = false;
            s.state().save(a);
        });
        EXPECT_EQ(read_file(session_file_path(s.data)), s.sealed);
    }
}

// When every store answered and none held key 1, the session can never open. Start-up signs out,
// in memory and in account.json, and deletes session.bin.
TEST(WaitingSession, EveryStoreAnsweringWithoutTheKeySignsOut) {
    WaitingStart s({key_of(2)}, true);
    AccountData d = s.now();
    EXPECT_FALSE(d.token);
    EXPECT_FALSE(d.file.user);
    EXPECT_FALSE(d.session_unopened);
    EXPECT_FALSE(s.session_bin_exists());
    EXPECT_FALSE(s.on_disk().user);
}

// Key 1 answering opens the session whether or not another store is silent. Every store answering
// without it signs out. Silence without it keeps waiting and sends no event. Each change sends one
// account_changed event.
TEST(WaitingSession, ResumeOpensLosesOrKeepsWaitingAsTheStoresAnswer) {
    struct Case {
        const char* name;
        std::vector<SecretKey> later;
        bool all_answered;
        bool signed_in;
        bool user_kept;
        bool still_waits;
    };
    const Case cases[] = {
        {"the Secret Service is back with the key", {key_of(1)}, true, true, true, false},
        {"the key answers while the key file is now silent", {key_of(1)}, false, true, true, false},
        {"every store answers, none has the key", {key_of(2)}, true, false, false, false},
        {"still silent", {key_of(2)}, false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WaitingStart s({}, false);
        s.keys.set(c.later, c.all_answered);
        resume_session(s.app);
        AccountData d = s.now();
        EXPECT_EQ(d.token.has_value(), c.signed_in);
        EXPECT_EQ(d.file.user.has_value(), c.user_kept);
        EXPECT_EQ(d.session_unopened, c.still_waits);
        EXPECT_EQ(account_status(s.state())["signed_in"], c.signed_in);
        if (c.signed_in) {
            EXPECT_EQ(d.token, kToken);
            // The write-back skipped at start-up happens now.
            FakeSecretKeyStore only_first({key_of(1)}, true);
            // A fresh store holding only key 1 must open the rewritten session.bin, which shows
            // the write-back happened after resuming.
            EXPECT_EQ(unprotect_bytes(only_first, read_file(session_file_path(s.data)), SESSION_ENTROPY), kToken);
        }
        if (c.still_waits) {
            EXPECT_EQ(read_file(session_file_path(s.data)), s.sealed);
            EXPECT_TRUE(s.shell.events.empty());
        } else {
            ASSERT_EQ(s.shell.events.size(), 1u);
            EXPECT_EQ(s.shell.events[0].event, "account_changed");
            EXPECT_EQ(s.shell.events[0].payload, account_status(s.state()));
            EXPECT_EQ(s.shell.events[0].payload.dump().find(kToken), std::string::npos);
        }
        if (!c.signed_in && !c.still_waits) { EXPECT_FALSE(s.session_bin_exists()); }
        EXPECT_EQ(s.on_disk(), d.file);
    }
}

// While a session waits, each account_get asks the stores once more, raising finds() by one. Once
// the session is open, further calls leave the stores alone.
TEST(WaitingSession, AccountGetTriesAgainAndNothingIsAskedOnceNoSessionWaits) {
    WaitingStart s({}, false);
    CommandTable t;
    register_account_commands(t);
    auto get = [&] {
        Json out;
        handle_invoke(t, s.app, Invocation{"account_get", Json::object(), false, "settings",
                                           [&](bool, const Json& v) { out = v; }});
        return out;
    };
    const int at_start = s.keys.finds();
    get();
    EXPECT_EQ(s.keys.finds(), at_start + 1) << "the account was needed: the stores are asked again";
    EXPECT_TRUE(s.now().session_unopened);

    s.keys.set({key_of(1)}, true);
    get();  // the fake shell runs the worker at once
    EXPECT_EQ(s.now().token, kToken);
    ASSERT_FALSE(s.shell.events.empty());
    EXPECT_EQ(s.shell.events.back().payload["signed_in"], true);
    EXPECT_EQ(get()["signed_in"], true);
    const int settled = s.keys.finds();
    get();
    EXPECT_EQ(s.keys.finds(), settled) << "no session waits: the stores are left alone";
}

// Signing out while the session waits deletes session.bin and the user. A resume with key 1
// available then finds nothing to open and returns false.
TEST(WaitingSession, SigningOutMeanwhileDropsTheWaitingSession) {
    WaitingStart s({}, false);
    sign_out_locally(s.app);
    EXPECT_FALSE(s.session_bin_exists());
    s.keys.set({key_of(1)}, true);
    EXPECT_FALSE(resume_session(s.state()));
    EXPECT_FALSE(s.now().token);
    EXPECT_FALSE(s.now().file.user);
}

}  // namespace
}  // namespace dz
