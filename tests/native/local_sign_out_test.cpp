/*
 * Checks the local sign-out: a fixture saves a fully signed-in account into a temporary data
 * folder, with its session key kept in a key file, and registers it in the app's state. After
 * sign_out_locally only the device id remains, in memory and in the account file, the token is
 * gone, the session file is deleted and one account_changed event reaches every window; a second
 * call changes nothing but sends the event again. When the data folder is a file, the in-memory
 * sign-out still happens and the file is left untouched.
 */
#include "account/local_sign_out.h"

#include "account/account_state.h"
#include "account/account_status.h"
#include "account/session_seal.h"
#include "data_folder_fixture.h"
#include "fake_shell.h"
#include "platform/file_secret_key_store.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempFolder;
using test::write_file;

const char* kToken = "tok-SECRET-0c1d2e";

struct SignedIn {
    TempFolder tmp;
    fs::path data = tmp.path() / "DEVODUZOR";
    FileSecretKeyStore keys{tmp.path() / "config" / "session.key"};
    StateRegistry states;
    test::FakeShell shell;
    App app{shell, states};

    SignedIn() {
        AccountData d;
        d.file.device_id = "dev-kept";
        d.file.user = UserInfo{"u1", "Ana", "Lima", "ana@example.com"};
        d.file.sync_enabled = true;
        d.file.pending_choice = true;
        // Every field gets a non-default value, so comparing with an AccountFile holding only the
        // device id shows that each one was cleared.
        d.file.synced_version = -4;
        d.file.last_sync = "2024-05-01T10:00:00Z";
        d.file.dirty = true;
        d.token = kToken;
        AccountStorage storage{data, &keys};
        save_account(storage, d);
        states.manage<AccountState>(std::make_unique<AccountState>(storage, std::move(d)));
    }
    // Returns a copy taken inside the state's with(), so checks read a snapshot.
    AccountData now() {
        return states.get<AccountState>().with([](AccountData& d) { return d; });
    }
};

TEST(SignOutLocally, ClearsTheSessionAndSyncKeepsTheDeviceIdAndTellsEveryWindow) {
    SignedIn s;
    ASSERT_TRUE(fs::exists(session_file_path(s.data)));
    sign_out_locally(s.app);

    AccountFile expected;
    expected.device_id = "dev-kept";
    AccountData d = s.now();
    EXPECT_EQ(d.file, expected);
    EXPECT_FALSE(d.token);
    EXPECT_EQ(read_account_file(read_file(account_file_path(s.data))), expected);
    EXPECT_FALSE(fs::exists(session_file_path(s.data)));

    ASSERT_EQ(s.shell.events.size(), 1u);
    EXPECT_EQ(s.shell.events[0].target, "") << "to every window";
    EXPECT_EQ(s.shell.events[0].event, "account_changed");
    EXPECT_EQ(s.shell.events[0].payload.dump(),
              R"({"signed_in":false,"user":null,"sync":{"enabled":false,"last_sync":null,"pending_choice":false}})");

    // Signing out again changes nothing but tells the windows again.
    sign_out_locally(s.app);
    EXPECT_EQ(s.now().file, expected);
    EXPECT_EQ(s.shell.events.size(), 2u);
}

TEST(SignOutLocally, AFailedSaveStillSignsOutInMemoryAndLeavesNoTokenBehind) {
    SignedIn s;
    // The data folder turned into a file: nothing can be written there.
    fs::remove_all(s.data);
    write_file(s.data, "not a folder");
    sign_out_locally(s.app);
    EXPECT_FALSE(s.now().token);
    EXPECT_FALSE(s.now().file.user);
    EXPECT_EQ(read_file(s.data), "not a folder");
    ASSERT_EQ(s.shell.events.size(), 1u);
    EXPECT_EQ(s.shell.events[0].payload["signed_in"], false);
}

}  // namespace
}  // namespace dz
