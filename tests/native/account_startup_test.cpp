/*
 * Tests start-up of the account: startup_account reads account.json and session.bin from a
 * temporary data folder, opens the sealed token with the key from a key file beside it, and stores
 * the result in the registry's AccountState. Each test builds a fresh Startup, seeds files through
 * put_account and put_token, calls run, then checks both the AccountData in memory and what was
 * written back to disk, file modes included. Later tests call save_account directly to check that
 * the token never lands on disk in clear and that session.bin goes away when it cannot be sealed.
 * The last test checks that a throw inside AccountState::with leaves the state usable.
 */
#include "account/account_state.h"
#include "account/account_status.h"
#include "account/session_seal.h"

#include "core/state_registry.h"
#include "data_folder_fixture.h"
#include "platform/file_secret_key_store.h"

#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>

namespace dz {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::mode_of;
using test::TempFolder;
using test::write_file;

// Tests look for this exact text in every written file and in the status JSON, so finding it
// anywhere means the token was stored in clear.
const char* kToken = "tok-SECRET-9f8e7d";
// Every member has a non-default value (synced_version 7, dirty and pending_choice true), so a
// test can tell a kept member from one reset to its default.
const char* kAnaJson =
    R"({"device_id":"dev-kept","user":{"id":"u1","first_name":"Ana","last_name":"Lima","email":"ana@example.com"},)"
    R"("sync_enabled":true,"pending_choice":true,"synced_version":7,"last_sync":"2024-05-01","dirty":true})";

// Matches only the lower-case version-4 form: the third group starts with 4 and the fourth with 8,
// 9, a or b. Device ids that start-up makes are checked with it; kept ids need not match.
bool is_uuid(const std::string& s) {
    return std::regex_match(s, std::regex("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
}

// A data folder with its key file beside it, and the start-up run over it.
struct Startup {
    // Declared first because members initialise in declaration order and the paths below are built
    // from it.
    TempFolder tmp;
    // The data folder and the key's config folder are siblings under tmp, so a test can remove or
    // block the key without touching the data.
    fs::path data = tmp.path() / "DEVODUZOR";
    FileSecretKeyStore keys{tmp.path() / "config" / "session.key"};
    // A fresh registry per fixture, so one case's AccountState never carries into the next.
    StateRegistry states;

    fs::path account_json() const { return account_file_path(data); }
    fs::path session_bin() const { return session_file_path(data); }

    void put_account(const std::string& text) {
        fs::create_directories(data);
        write_file(account_json(), text);
    }
    // session.bin as a signed-in run would have left it.
    void put_token(std::string_view token) {
        fs::create_directories(data);
        // Seals with the store's own key and SESSION_ENTROPY, the same pair start-up uses to open
        // the file, so the result is a session.bin that start-up accepts.
        write_file(session_bin(), *protect_bytes(keys, token, SESSION_ENTROPY));
    }
    AccountData run() {
        // Start-up returns nothing; its result is only readable through the registry.
        startup_account(states, data, keys);
        // The lambda returns the stored AccountData by value, so the test checks a copy taken
        // after start-up finished.
        return states.get<AccountState>().with([](AccountData& d) { return d; });
    }
    // Parses the bytes actually on disk, so comparisons cover the write-back and not only memory.
    AccountFile on_disk() const { return read_account_file(read_file(account_json())); }
};

TEST(AccountStartup, FirstStartWritesANewDeviceIdAndNoSession) {
    Startup s;
    AccountData d = s.run();
    EXPECT_TRUE(is_uuid(d.file.device_id)) << d.file.device_id;
    EXPECT_FALSE(d.file.user);
    EXPECT_FALSE(d.token);
    // A default AccountFile with just the new id: any other member written with a non-default
    // value fails the comparison.
    AccountFile expected;
    expected.device_id = d.file.device_id;
    EXPECT_EQ(s.on_disk(), expected);
    EXPECT_FALSE(fs::exists(s.session_bin()));
    // The folder is owner-only (0700) and account.json owner read/write (0600).
    EXPECT_EQ(mode_of(s.data), 0700u);
    EXPECT_EQ(mode_of(s.account_json()), 0600u);
}

TEST(AccountStartup, ValidSessionKeepsTheUserSignedIn) {
    Startup s;
    s.put_account(kAnaJson);
    s.put_token(kToken);
    AccountData d = s.run();
    EXPECT_EQ(d.token, kToken);
    ASSERT_TRUE(d.file.user);
    EXPECT_EQ(d.file.user->first_name, "Ana");
    EXPECT_EQ(d.file.device_id, "dev-kept");
    EXPECT_EQ(s.on_disk(), d.file);
    // session.bin is rewritten and still opens to the token.
    EXPECT_EQ(unprotect_bytes(s.keys, read_file(s.session_bin()), SESSION_ENTROPY), kToken);
    EXPECT_EQ(mode_of(s.session_bin()), 0600u);
}

// Every case breaks session.bin a different way; each must end signed out with only the user
// cleared and every other member of the record kept.
TEST(AccountStartup, NoUsableTokenClearsTheUserAndKeepsEverythingElse) {
    struct Case {
        const char* name;
        std::function<void(Startup&)> session;
    };
    const Case cases[] = {
        {"no session.bin", [](Startup&) {}},
        {"sealed under another user's key",
         [](Startup& s) {
             // A 32-byte key filled with 7s, different from the store's, so the sealed file is
             // well formed but cannot be opened with the store's key.
             std::array<uint8_t, 32> other{};
             other.fill(7);
             fs::create_directories(s.data);
             write_file(s.session_bin(), *seal_bytes(SecretKey(other), kToken, SESSION_ENTROPY));
             // Makes the store create its own key, so the failure comes from a key mismatch and
             // not from having no key.
             ASSERT_TRUE(s.keys.obtain_key());
         }},
        {"truncated",
         [](Startup& s) {
             s.put_token(kToken);
             std::string b = read_file(s.session_bin());
             // Drops the last 3 bytes.
             write_file(s.session_bin(), b.substr(0, b.size() - 3));
         }},
        {"one byte changed",
         [](Startup& s) {
             s.put_token(kToken);
             std::string b = read_file(s.session_bin());
             // Flips one bit at offset 30, keeping the length, so only the content check can
             // reject it.
             b[30] = static_cast<char>(b[30] ^ 0x40);
             write_file(s.session_bin(), b);
         }},
        {"key file lost",
         [](Startup& s) {
             s.put_token(kToken);
             // The sealed file stays but the key that sealed it is gone.
             fs::remove(s.keys.path());
         }},
        {"empty token", [](Startup& s) { s.put_token(""); }},
        {"token not UTF-8", [](Startup& s) { s.put_token("tok-\xFF\xFE"); }},
        {"session.bin is a folder", [](Startup& s) { fs::create_directories(s.session_bin()); }},
        {"plain token, never sealed",
         [](Startup& s) {
             fs::create_directories(s.data);
             write_file(s.session_bin(), kToken);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Startup s;
        s.put_account(kAnaJson);
        // The account is written first, so every case starts from the same signed-in record and
        // only the session differs.
        c.session(s);
        AccountData d = s.run();
        EXPECT_FALSE(d.token);
        EXPECT_FALSE(d.file.user);
        EXPECT_EQ(d.file.device_id, "dev-kept");
        EXPECT_TRUE(d.file.sync_enabled);
        EXPECT_TRUE(d.file.pending_choice);
        EXPECT_EQ(d.file.synced_version, 7);
        EXPECT_TRUE(d.file.dirty);
        EXPECT_EQ(s.on_disk(), d.file) << "the cleared user is written back";
        // A leftover folder (from the folder case) is allowed; a regular session.bin that cannot
        // be opened is not.
        EXPECT_FALSE(fs::exists(s.session_bin()) && fs::is_regular_file(s.session_bin()))
            << "no unusable session.bin stays";
    }
}

// Strict parsing makes a repeated member, trailing text or a synced_version one past the largest
// 64-bit signed value unreadable, so these get a new id like an empty or missing one. A non-UUID
// string is kept as it is.
TEST(AccountStartup, DeviceIdIsMadeOnlyWhenEmptyOrUnreadable) {
    struct Case {
        const char* name;
        std::string account;
        std::optional<std::string> kept;  // none: a new UUID
    };
    const Case cases[] = {
        {"empty device id", R"({"device_id":""})", std::nullopt},
        {"no device id member", R"({"sync_enabled":true})", std::nullopt},
        {"odd form kept", R"({"device_id":"not a uuid at all"})", "not a uuid at all"},
        {"repeated member", R"({"device_id":"a","device_id":"b"})", std::nullopt},
        {"trailing text", R"({"device_id":"a"} ,)", std::nullopt},
        {"synced_version too big", R"({"device_id":"a","synced_version":9223372036854775808})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Startup s;
        s.put_account(c.account);
        AccountData d = s.run();
        if (c.kept)
            EXPECT_EQ(d.file.device_id, *c.kept);
        else
            EXPECT_TRUE(is_uuid(d.file.device_id)) << d.file.device_id;
        EXPECT_EQ(s.on_disk().device_id, d.file.device_id) << "written back at once";
    }
}

// The write-back serialises only known members, and its format puts a space after each colon, as
// the second check expects.
TEST(AccountStartup, UnknownMembersDisappearAtTheWriteBack) {
    Startup s;
    s.put_account(R"({"device_id":"dev-kept","favourite":"blue","sync_enabled":true})");
    s.run();
    const std::string text = read_file(s.account_json());
    EXPECT_EQ(text.find("favourite"), std::string::npos);
    EXPECT_NE(text.find("\"sync_enabled\": true"), std::string::npos);
}

TEST(AccountStartup, AFolderInPlaceOfAccountJsonGivesTheEmptyRecord) {
    Startup s;
    // With a folder where account.json should be, the read fails (giving a default record) and so
    // does the write.
    fs::create_directories(s.account_json());
    AccountData d = s.run();
    EXPECT_TRUE(is_uuid(d.file.device_id));
    EXPECT_FALSE(d.file.user);
    EXPECT_TRUE(fs::is_directory(s.account_json())) << "a failed write is ignored";
}

TEST(SaveAccount, TheTokenIsNeverWrittenInClear) {
    Startup s;
    AccountFile f;
    f.device_id = "dev";
    f.user = UserInfo{"u1", "Ana", "Lima", "ana@example.com"};
    // The token is passed to save_account, which must keep it only in sealed form.
    save_account({s.data, &s.keys}, f, std::string(kToken));
    ASSERT_TRUE(fs::exists(s.session_bin()));
    // The key file is checked too, so the token cannot sit beside the key in clear.
    for (const fs::path& p : {s.account_json(), s.session_bin(), s.keys.path()})
        EXPECT_EQ(read_file(p).find(kToken), std::string::npos) << p;
    // The status JSON built from a signed-in record must not expose the token either.
    EXPECT_EQ(build_account_status({f, std::string(kToken)}).dump().find(kToken), std::string::npos);
}

TEST(SaveAccount, NoTokenOrNoKeyDeletesSessionBin) {
    Startup s;
    AccountFile f;
    f.device_id = "dev";
    save_account({s.data, &s.keys}, f, std::string(kToken));
    ASSERT_TRUE(fs::exists(s.session_bin()));
    // A nullopt token removes the existing session.bin.
    save_account({s.data, &s.keys}, f, std::nullopt);
    EXPECT_FALSE(fs::exists(s.session_bin()));

    // A key that cannot be kept anywhere: the token is not left on disk.
    save_account({s.data, &s.keys}, f, std::string(kToken));
    // A plain file named blocker makes any path under it impossible to create, so this store can
    // neither read nor make a key.
    write_file(s.tmp.path() / "blocker", "x");
    FileSecretKeyStore nowhere(s.tmp.path() / "blocker" / "session.key");
    // The earlier call left a valid session.bin; this save must delete it rather than keep the old
    // one.
    save_account({s.data, &nowhere}, f, std::string(kToken));
    EXPECT_FALSE(fs::exists(s.session_bin()));

    // No temporary files are left in the data folder.
    std::vector<std::string> names;
    // Any temporary file from the sealed writes would show here beside account.json.
    for (const auto& e : fs::directory_iterator(s.data)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"account.json"});
}

TEST(AccountState, AHolderThatFailedDoesNotBlockLaterUsers) {
    Startup s;
    s.run();
    AccountState& st = s.states.get<AccountState>();
    // The assignment runs before the throw, and the later status shows it kept: a throw does not
    // undo changes made inside with.
    EXPECT_THROW(st.with([](AccountData& d) {
        d.file.sync_enabled = true;
        throw std::runtime_error("boom");
    }),
                 std::runtime_error);
    Json status = account_status(st);
    EXPECT_EQ(status["sync"]["enabled"], true);
}

}  // namespace
}  // namespace dz
