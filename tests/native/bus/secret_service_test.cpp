// The session key store and the account's start-up against a Secret Service
// on a D-Bus session bus of the test's own: none there, one that hangs, one
// whose keyring is locked, and one that answers.

#include "account/account_state.h"
#include "account/account_status.h"
#include "account/session_resume.h"
#include "account/session_seal.h"
#include "core/state_registry.h"
#include "data_folder_fixture.h"
#include "fake_secret_service.h"
#include "fake_shell.h"
#include "platform/linux/secret_key_store.h"
#include "private_bus.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <memory>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dz {
namespace {

namespace fs = std::filesystem;
using test::FakeSecretService;
using test::read_file;
using test::TempFolder;
using test::write_file;

// Long enough for an answering service on a loaded machine; a service that
// does not answer is given up at this plus half a second.
constexpr std::chrono::seconds kTimeout{3};

const char* kToken = "tok-SECRET-77aa88";
const char* kAnaJson =
    R"({"device_id":"dev-kept","user":{"id":"u1","first_name":"Ana","last_name":"Lima","email":"ana@example.com"},)"
    R"("sync_enabled":true,"pending_choice":false,"synced_version":3,"last_sync":null,"dirty":false})";

// The daemon starts on the first call and is shared by every test in the process. Each test calls
// this before starting a fake service or key store, so the session bus address is already set.
void use_private_bus() {
    static test::PrivateBus bus;
    (void)bus;
}

// Sets every byte to fill, giving distinct, repeatable keys.
SecretKey key_of(uint8_t fill) {
    std::array<uint8_t, SecretKey::kSize> b;
    b.fill(fill);
    return SecretKey(b);
}

// sodium_bin2hex writes 2 * kSize digits plus a terminating NUL, so the buffer is one longer;
// resize then drops the NUL.
std::string hex_of(const SecretKey& k) {
    std::string hex(2 * SecretKey::kSize + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), k.data(), SecretKey::kSize);
    hex.resize(2 * SecretKey::kSize);
    return hex;
}

// The session key as an earlier run stored it in the keyring.
FakeSecretService::Item key_item(const SecretKey& k) {
    // The secret is the key in hex, the same form the last test sees obtain_key() store.
    return {{{"purpose", "session-token"}, {"xdg:schema", "dev.trelbonix.morvek.SessionKey"}},
            "DevoduZor session key",
            hex_of(k)};
}

// Three distinct keys: the service's, the key file's, and one held by neither.
const SecretKey kServiceKey = key_of(0x51);
const SecretKey kFileKey = key_of(0xF1);
const SecretKey kOtherKey = key_of(0x07);

enum class Service { Missing, Hung, Locked, Answering };

// Missing gives no service at all, so nothing owns the Secret Service name on the private bus.
std::unique_ptr<FakeSecretService> start_service(Service s) {
    switch (s) {
    case Service::Missing: return nullptr;
    case Service::Hung: return std::make_unique<FakeSecretService>(FakeSecretService::Mode::Hung);
    case Service::Locked: return std::make_unique<FakeSecretService>(FakeSecretService::Mode::Locked);
    case Service::Answering: return std::make_unique<FakeSecretService>(FakeSecretService::Mode::Answering);
    }
    return nullptr;
}

// A data folder and key file left by a signed-in run, and this run's start.
struct LeftBehind {
    // tmp is declared first so that the data and key_file initialisers can use its path.
    TempFolder tmp;
    fs::path data = tmp.path() / "DEVODUZOR";
    fs::path key_file = tmp.path() / "config" / "session.key";
    std::string sealed;

    // Leaves an account JSON with a user, a key file holding kFileKey's raw bytes, and the token
    // sealed under sealed_under. The dereference relies on sealing succeeding.
    explicit LeftBehind(const SecretKey& sealed_under) {
        use_private_bus();
        fs::create_directories(data);
        fs::create_directories(key_file.parent_path());
        write_file(account_file_path(data), kAnaJson);
        write_file(key_file, std::string(reinterpret_cast<const char*>(kFileKey.data()), SecretKey::kSize));
        sealed = *seal_bytes(sealed_under, kToken, SESSION_ENTROPY);
        write_file(session_file_path(data), sealed);
    }
    // Returns nullopt when session.bin is gone; otherwise returns the result of opening it with k.
    std::optional<std::string> session_opens_with(const SecretKey& k) const {
        if (!fs::exists(session_file_path(data))) return std::nullopt;
        return open_bytes(k, read_file(session_file_path(data)), SESSION_ENTROPY);
    }
};

// Start-up signs out only when a service answers and neither its key nor the file's key opens the
// token. A service that is missing, hung or locked with the token under its key leaves the user
// waiting.
TEST(SecretServiceStartUp, OnlyAKeyThatDoesNotOpenTheTokenSignsOut) {
    struct Case {
        const char* name;
        Service service;
        bool service_holds_key;
        SecretKey sealed_under;
        enum { SignedIn, Waits, SignedOut } outcome;
    };
    const Case cases[] = {
        {"no Secret Service, token under the key file", Service::Missing, false, kFileKey, Case::SignedIn},
        {"no Secret Service, token under its key", Service::Missing, false, kServiceKey, Case::Waits},
        {"hung Secret Service, token under its key", Service::Hung, false, kServiceKey, Case::Waits},
        {"locked keyring, token under its key", Service::Locked, true, kServiceKey, Case::Waits},
        {"Secret Service answers, token under its key", Service::Answering, true, kServiceKey, Case::SignedIn},
        {"Secret Service answers, token sealed under the key file while it was away", Service::Answering, true,
         kFileKey, Case::SignedIn},
        {"Secret Service answers, token under a key of neither", Service::Answering, true, kOtherKey,
         Case::SignedOut},
        {"Secret Service answers without a key, token under a key of neither", Service::Answering, false, kOtherKey,
         Case::SignedOut},
    };
    // Each case gets a fresh folder and service; the service is destroyed at the end of its
    // iteration and gives up the name before the next case starts one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LeftBehind run(c.sealed_under);
        auto service = start_service(c.service);
        // Only the cases that expect the service to hold the key get one put into it.
        if (service && c.service_holds_key) service->put(key_item(kServiceKey));

        LinuxSecretKeyStore keys(run.key_file, kTimeout);
        StateRegistry states;
        startup_account(states, run.data, keys);
        AccountData d = states.get<AccountState>().with([](AccountData& a) { return a; });
        const AccountFile on_disk = read_account_file(read_file(account_file_path(run.data)));

        switch (c.outcome) {
        case Case::SignedIn:
            EXPECT_EQ(d.token, kToken);
            EXPECT_TRUE(d.file.user);
            EXPECT_EQ(account_status(states.get<AccountState>())["signed_in"], true);
            // Written back sealed under the key new tokens get: the Secret
            // Service's when it answers, else the file's.
            EXPECT_EQ(run.session_opens_with(c.service == Service::Answering ? kServiceKey : kFileKey), kToken);
            break;
        case Case::Waits:
            EXPECT_FALSE(d.token);
            ASSERT_TRUE(d.file.user) << "the user stays";
            EXPECT_TRUE(on_disk.user);
            EXPECT_EQ(read_file(session_file_path(run.data)), run.sealed) << "session.bin is left untouched";
            break;
        case Case::SignedOut:
            EXPECT_FALSE(d.token);
            EXPECT_FALSE(d.file.user);
            EXPECT_FALSE(on_disk.user);
            EXPECT_FALSE(fs::exists(session_file_path(run.data)));
            break;
        }
        // In every case, the plain token appears in neither the account file nor any keyring item.
        EXPECT_EQ(read_file(account_file_path(run.data)).find(kToken), std::string::npos);
        if (service) {
            for (const auto& item : service->items()) EXPECT_EQ(item.secret.find(kToken), std::string::npos);
        }
    }
}

// Each pass starts with the service missing, hung or locked, then brings an answering one back.
// Resuming must then open the token, emit exactly one account_changed event, and reseal under the
// service's key.
TEST(SecretServiceStartUp, AWaitingSessionOpensOnceTheServiceAnswers) {
    for (Service at_start : {Service::Missing, Service::Hung, Service::Locked}) {
        SCOPED_TRACE(static_cast<int>(at_start));
        LeftBehind run(kServiceKey);
        LinuxSecretKeyStore keys(run.key_file, kTimeout);
        StateRegistry states;
        test::FakeShell shell;
        App app{shell, states};
        {
            auto service = start_service(at_start);
            if (service) service->put(key_item(kServiceKey));
            startup_account(states, run.data, keys);
            // Needed again while the service is still away: nothing changes.
            resume_session(app);
            EXPECT_TRUE(shell.events.empty());
            EXPECT_EQ(read_file(session_file_path(run.data)), run.sealed);
        }
        // Made only after the inner block has destroyed the earlier service: both claim the same
        // name without queueing, so this constructor would throw while the other held it.
        FakeSecretService back(FakeSecretService::Mode::Answering);
        back.put(key_item(kServiceKey));
        resume_session(app);
        AccountData d = states.get<AccountState>().with([](AccountData& a) { return a; });
        EXPECT_EQ(d.token, kToken);
        ASSERT_EQ(shell.events.size(), 1u);
        EXPECT_EQ(shell.events[0].event, "account_changed");
        EXPECT_EQ(shell.events[0].payload["signed_in"], true);
        EXPECT_EQ(run.session_opens_with(kServiceKey), kToken);
    }
}

// Runs the program with its data folder and key file in `home` and no
// display: start-up loads and writes back the account before it needs the
// display, then stops with the display error. Returns the exit status.
int run_program_without_display(const fs::path& home) {
    // The runtime folder is given owner-only permissions, as XDG_RUNTIME_DIR requires.
    const fs::path runtime = home / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    pid_t pid = ::fork();
    // The child inherits DBUS_SESSION_BUS_ADDRESS from PrivateBus, so the program talks to the
    // same private bus and fake service.
    if (pid == 0) {
        ::setenv("APPDATA", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config-home").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        const std::string program = std::string(DZ_BINARY_DIR) + "/devoduzor";
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program stopped by a signal, or ended any other way than a normal exit, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The real program, run without a display, must keep the user signed in with either service. A
// hung service leaves session.bin byte for byte, and an answering one leaves it resealed under the
// service's key.
TEST(ProgramStartUp, KeepsASessionItsHungSecretServiceCannotOpenAndOpensOneItAnswersFor) {
    for (Service service_mode : {Service::Hung, Service::Answering}) {
        SCOPED_TRACE(static_cast<int>(service_mode));
        TempFolder home;
        use_private_bus();
        const fs::path data = home.path() / "DEVODUZOR";
        fs::create_directories(data);
        fs::create_directories(home.path() / "config-home" / "devoduzor");
        write_file(home.path() / "config-home" / "devoduzor" / "session.key",
                   std::string(reinterpret_cast<const char*>(kFileKey.data()), SecretKey::kSize));
        write_file(account_file_path(data), kAnaJson);
        const std::string sealed = *seal_bytes(kServiceKey, kToken, SESSION_ENTROPY);
        write_file(session_file_path(data), sealed);

        auto service = start_service(service_mode);
        // Neither mode is Missing, so service is never null here.
        service->put(key_item(kServiceKey));
        EXPECT_EQ(run_program_without_display(home.path()), 101) << "stopped at the display, past the account";

        const AccountFile on_disk = read_account_file(read_file(account_file_path(data)));
        EXPECT_TRUE(on_disk.user) << "the user is not signed out";
        EXPECT_EQ(on_disk.device_id, "dev-kept");
        if (service_mode == Service::Hung) {
            EXPECT_EQ(read_file(session_file_path(data)), sealed) << "session.bin is kept for a later try";
        } else {
            ASSERT_TRUE(fs::exists(session_file_path(data)));
            EXPECT_EQ(open_bytes(kServiceKey, read_file(session_file_path(data)), SESSION_ENTROPY), kToken);
        }
    }
}

// An answering service with no key gets a new one stored in hex, and no key file is made; a later
// store finds that one key, with every source answering.
TEST(LinuxSecretKeyStore, SealsUnderTheServicesKeyAndUnderTheFileWhenItIsAway) {
    TempFolder tmp;
    use_private_bus();
    const fs::path key_file = tmp.path() / "config" / "session.key";
    {
        // An answering service without a key gets one; the file is not made.
        FakeSecretService service(FakeSecretService::Mode::Answering);
        LinuxSecretKeyStore keys(key_file, kTimeout);
        auto made = keys.obtain_key();
        ASSERT_TRUE(made);
        auto items = service.items();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].secret, hex_of(*made));
        EXPECT_FALSE(fs::exists(key_file));
        LinuxSecretKeyStore later(key_file, kTimeout);
        KeySearch found = later.find_keys();
        EXPECT_TRUE(found.all_answered);
        EXPECT_EQ(found.keys, std::vector<SecretKey>{*made});
    }
    // The key folder is removed so each pass starts without a file. With the service away,
    // obtain_key falls back to the file, and find_keys reports that not every source answered.
    for (Service away : {Service::Missing, Service::Hung, Service::Locked}) {
        SCOPED_TRACE(static_cast<int>(away));
        fs::remove_all(key_file.parent_path());
        auto service = start_service(away);
        // A locked keyring with a key in it, which it does not hand out.
        if (away == Service::Locked) service->put(key_item(kOtherKey));
        LinuxSecretKeyStore keys(key_file, kTimeout);
        auto made = keys.obtain_key();
        ASSERT_TRUE(made);
        EXPECT_EQ(FileSecretKeyStore(key_file).find_key(), made);
        // At most one item is allowed: the key put into the locked keyring; nothing new may be
        // added.
        if (service) { EXPECT_LE(service->items().size(), 1u) << "nothing stored"; }
        KeySearch found = keys.find_keys();
        EXPECT_FALSE(found.all_answered);
        EXPECT_EQ(found.keys, std::vector<SecretKey>{*made});
    }
}

}  // namespace
}  // namespace dz
