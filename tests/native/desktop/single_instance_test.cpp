// The single-instance guard: where its lock and socket live, what it
// refuses there, how a second start finds the first, and a listener that no
// client can hold up.

#include "shell/single_instance.h"

#include "data_folder_fixture.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace dz {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test gets a fresh temporary base with run, tmp and data folders beneath it. The environment
// points XDG_RUNTIME_DIR, TMPDIR and XDG_CACHE_HOME into that base, so a test steers which folder
// the guard picks by changing the permissions or contents of these paths.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The error_code overloads report into ec_ instead of throwing.
        fs::create_directories(run_, ec_);
        fs::create_directories(tmp_dir_, ec_);
        fs::create_directories(data_, ec_);
        // An owner-only run_ is what private_runtime_folder accepts by default; tests widen it to
        // all permissions to force the fallbacks.
        fs::permissions(run_, fs::perms::owner_all, fs::perm_options::replace);
        // Pointing the three variables into the temporary base keeps the guard away from the
        // runtime, temp and cache folders of the user running the tests.
        env_.set("XDG_RUNTIME_DIR", run_.string());
        env_.set("TMPDIR", tmp_dir_.string());
        env_.set("XDG_CACHE_HOME", (base_.path() / "cache").string());
    }
    // The per-user shared name under TMPDIR carries the numeric uid, so uid 1000 gives
    // tmp/devoduzor-1000.
    fs::path shared_tmp() const { return tmp_dir_ / ("devoduzor-" + std::to_string(::getuid())); }
    // The last fallback, under XDG_CACHE_HOME.
    fs::path cache_run() const { return base_.path() / "cache" / "devoduzor-run"; }

    // base_ must stay declared before run_, tmp_dir_ and data_. Their default initializers call
    // base_.path(), and members are initialized in declaration order.
    test::TempFolder base_;
    fs::path run_ = base_.path() / "run";
    fs::path tmp_dir_ = base_.path() / "tmp";
    fs::path data_ = base_.path() / "data" / "DEVODUZOR";
    test::ScopedEnv env_;
    std::error_code ec_;
};

TEST_F(SingleInstanceTest, TakesOnlyAFolderThatIsOursAndClosed) {
    EXPECT_EQ(private_runtime_folder(), run_);

    // A runtime folder open to others is passed over for the shared name.
    fs::permissions(run_, fs::perms::all, fs::perm_options::replace);
    // Once the runtime folder is refused, the shared name is created owner-only.
    EXPECT_EQ(private_runtime_folder(), shared_tmp());
    EXPECT_EQ(test::mode_of(shared_tmp()), 0700u);
}

TEST_F(SingleInstanceTest, ASharedNameSomeoneElsePreparedIsNotUsed) {
    // Widening run_ first makes every case reach the shared name.
    fs::permissions(run_, fs::perms::all, fs::perm_options::replace);
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> prepare;
    };
    std::vector<Case> cases{
        {"a symlink to a private folder",
         [&](const fs::path& p) {
             fs::create_directories(base_.path() / "elsewhere");
             fs::permissions(base_.path() / "elsewhere", fs::perms::owner_all, fs::perm_options::replace);
             fs::create_directory_symlink(base_.path() / "elsewhere", p);
         }},
        {"our folder, open to everyone",
         [](const fs::path& p) {
             fs::create_directories(p);
             fs::permissions(p, fs::perms::all, fs::perm_options::replace);
         }},
        {"a plain file", [](const fs::path& p) { test::write_file(p, "x"); }},
    };
    // Handing a folder to another uid with chown needs root, so that case exists only when the
    // tests run as root.
    if (::getuid() == 0) {
        cases.push_back({"another user's folder", [](const fs::path& p) {
                             fs::create_directories(p);
                             fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace);
                             ASSERT_EQ(::chown(p.c_str(), 12345, 12345), 0);
                         }});
    }
    for (const Case& c : cases) {
        // Both fallbacks are cleared, so each case starts with nothing that an earlier case
        // created.
        fs::remove_all(shared_tmp());
        fs::remove_all(cache_run());
        c.prepare(shared_tmp());
        // In every case the shared name is refused and the cache folder is created at 0700
        // instead.
        EXPECT_EQ(private_runtime_folder(), cache_run()) << c.what;
        EXPECT_EQ(test::mode_of(cache_run()), 0700u) << c.what;
    }
}

TEST_F(SingleInstanceTest, WithoutAnyPrivateFolderTheDataFolderStillGuardsButNothingIsHandedOver) {
    // Runtime folder open, shared name a plain file, and cache a file where a folder is needed:
    // all three candidates fail.
    fs::permissions(run_, fs::perms::all, fs::perm_options::replace);
    test::write_file(shared_tmp(), "x");
    test::write_file(base_.path() / "cache", "not a folder");
    std::string why;
    // Failure is an empty path, with the reason written through the optional pointer.
    EXPECT_EQ(private_runtime_folder(&why), fs::path());
    EXPECT_FALSE(why.empty());

    SingleInstance a, b;
    // The lock lives in the data folder, so acquiring still works and still excludes b.
    ASSERT_TRUE(a.acquire("dev.test.guard", data_));
    testing::internal::CaptureStderr();
    a.listen();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("a second start cannot hand over"), std::string::npos) << err;
    // The warning is one line: its first newline is its last character.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_FALSE(b.acquire("dev.test.guard", data_));
    // With no private folder there is no socket to find, so b gets an empty path.
    EXPECT_EQ(b.socket_path(), fs::path());
}

TEST_F(SingleInstanceTest, WithoutADataFolderOfOursItSaysItRunsUnguarded) {
    test::write_file(base_.path() / "file", "x");
    std::vector<std::pair<const char*, fs::path>> cases{
        {"a file in the way", base_.path() / "file" / "DEVODUZOR"},
    };
    if (::getuid() == 0) {
        fs::create_directories(base_.path() / "theirs");
        ASSERT_EQ(::chown((base_.path() / "theirs").c_str(), 12345, 12345), 0);
        cases.push_back({"another user's folder", base_.path() / "theirs"});
    }
    for (const auto& [what, folder] : cases) {
        SingleInstance a;
        testing::internal::CaptureStderr();
        // acquire still returns true, so the program runs, and it warns on one line.
        EXPECT_TRUE(a.acquire("dev.test.guard", folder)) << what;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("running without the guard"), std::string::npos) << what << ": " << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << what << ": " << err;
    }
}

TEST_F(SingleInstanceTest, AStaleEntryAtTheLockPathStillGivesAGuard) {
    const fs::path target = base_.path() / "target";
    test::write_file(target, "keep");
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> prepare;
    };
    for (const Case& c : std::vector<Case>{
             {"a symlink", [&](const fs::path& p) { fs::create_symlink(target, p); }},
             {"a dangling symlink", [&](const fs::path& p) { fs::create_symlink(base_.path() / "none", p); }},
             {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
         }) {
        const fs::path lock = data_ / "dev.test.guard.lock";
        // Each case clears what the previous case left at the lock path.
        fs::remove(lock);
        c.prepare(lock);
        SingleInstance first, second;
        EXPECT_TRUE(first.acquire("dev.test.guard", data_)) << c.what;
        EXPECT_FALSE(second.acquire("dev.test.guard", data_)) << c.what;
        // symlink_status does not follow links, so this holds only if the symlink or pipe was
        // replaced by a real file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock))) << c.what;
    }
    // The symlinked file keeps its contents, so the guard never wrote through the link.
    EXPECT_EQ(test::read_file(target), "keep");
}

int connect_to(const fs::path& socket) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying at most size - 1 bytes leaves the last byte of the zeroed sun_path as the
    // terminator.
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    // On failure the socket is closed and -1 returned, which the caller checks.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool wait_until(const std::function<bool()>& done) {
    // Polls every 10 ms for up to 60 s.
    for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    // One last check after the deadline, so a condition met at the very end still counts.
    return done();
}

TEST_F(SingleInstanceTest, AClientThatNeverClosesHoldsUpNoLaterHandOver) {
    SingleInstance running;
    ASSERT_TRUE(running.acquire("dev.test.listen", data_));
    running.listen();
    // With run_ private, the socket goes straight into it.
    ASSERT_EQ(running.socket_path().parent_path(), run_);
    // Connects, sends half a hand-over and then nothing, for the whole test.
    int silent = connect_to(running.socket_path());
    ASSERT_GE(silent, 0);
    ASSERT_EQ(::write(silent, "/home", 5), 5);

    // More hand-overs than the listen backlog holds.
    constexpr size_t kStarts = 40;
    char arg0[] = "devoduzor";
    char* argv[] = {arg0, nullptr};
    // Each start loses the lock to the running instance and hands its arguments over the socket.
    for (size_t i = 0; i < kStarts; ++i) {
        SingleInstance second;
        ASSERT_FALSE(second.acquire("dev.test.listen", data_));
        second.hand_over(1, argv);
    }
    // All 40 finish while the silent client is still connected, so the listener does not serve
    // them one by one behind it.
    EXPECT_TRUE(wait_until([&] { return running.clients_done() >= kStarts; })) << running.clients_done();
    // The silent one is cut off after its time-out.
    EXPECT_TRUE(wait_until([&] { return running.clients_done() >= kStarts + 1; })) << running.clients_done();
    ::close(silent);
}

TEST_F(SingleInstanceTest, ARuntimeFolderThatAppearsAfterTheFirstStartLeadsTheSecondToTheFirst) {
    // No runtime folder at the first start: its socket goes to the shared
    // temporary name.
    const fs::path later = base_.path() / "run-later";
    // The runtime folder does not exist yet, so the first start falls back to the shared temporary
    // name.
    env_.set("XDG_RUNTIME_DIR", later.string());
    SingleInstance first;
    ASSERT_TRUE(first.acquire("dev.test.later", data_));
    first.listen();
    ASSERT_EQ(first.socket_path().parent_path(), shared_tmp());

    fs::create_directory(later);
    fs::permissions(later, fs::perms::owner_all, fs::perm_options::replace);
    // Now the runtime folder exists and is private, so a plain lookup would name a different
    // folder.
    ASSERT_EQ(private_runtime_folder(), later);
    SingleInstance second;
    EXPECT_FALSE(second.acquire("dev.test.later", data_));
    // The second start still finds the first's socket, so the lookup cannot rely on the runtime
    // folder alone.
    EXPECT_EQ(second.socket_path(), first.socket_path());
    char arg0[] = "devoduzor";
    char* argv[] = {arg0, nullptr};
    second.hand_over(1, argv);
    EXPECT_TRUE(wait_until([&] { return first.clients_done() >= 1; }));
    EXPECT_EQ(first.clients_refused(), 0u);
}

TEST_F(SingleInstanceTest, InstancesOnTwoDataFoldersKeepSocketsOfTheirOwn) {
    const fs::path other = base_.path() / "other" / "DEVODUZOR";
    SingleInstance a, b;
    ASSERT_TRUE(a.acquire("dev.test.two", data_));
    ASSERT_TRUE(b.acquire("dev.test.two", other));
    // Acquiring creates a missing data folder at 0700 and the lock at 0600.
    EXPECT_EQ(test::mode_of(other), 0700u);
    EXPECT_EQ(test::mode_of(other / "dev.test.two.lock"), 0600u);
    a.listen();
    b.listen();
    // The name is the same but the data folders differ, so each instance gets a socket of its own.
    ASSERT_NE(a.socket_path(), b.socket_path());
    for (auto [folder, running] : {std::pair{data_, &a}, std::pair{other, &b}}) {
        SingleInstance again;
        EXPECT_FALSE(again.acquire("dev.test.two", folder));
        EXPECT_EQ(again.socket_path(), running->socket_path());
        char arg0[] = "devoduzor";
        char* argv[] = {arg0, nullptr};
        again.hand_over(1, argv);
        EXPECT_TRUE(wait_until([&] { return running->clients_done() >= 1; })) << folder;
    }
    // Exactly one each: no hand-over reached the other folder's instance.
    EXPECT_EQ(a.clients_done(), 1u);
    EXPECT_EQ(b.clients_done(), 1u);
}

TEST_F(SingleInstanceTest, AnotherUsersConnectionIsRefusedUnread) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    SingleInstance running;
    ASSERT_TRUE(running.acquire("dev.test.peer", data_));
    running.listen();
    // Opened up for the test, so the connection reaches the listener.
    for (const fs::path& dir : {base_.path(), run_}) fs::permissions(dir, fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(running.socket_path(), fs::perms::all, fs::perm_options::replace);
    const std::string path = running.socket_path().string();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is dropped first, because after the uid changes the process can no longer
        // change its groups. Exit codes 2 and 3 tell the two failures apart.
        if (::setresgid(12345, 12345, 12345) != 0 || ::setresuid(12345, 12345, 12345) != 0) ::_exit(2);
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size());
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(3);
        (void)!::send(fd, "/home", 5, MSG_NOSIGNAL);  // the listener may have closed it already
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Only an exit code of 0 means the child connected as the other user.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(wait_until([&] { return running.clients_refused() >= 1; }));
    // The refused client counts as refused, never as done.
    EXPECT_EQ(running.clients_done(), 0u);
}

TEST(AcceptBackoff, GrowsToItsCapAndStartsOverAfterASuccess) {
    AcceptBackoff b;
    std::vector<long long> got;
    for (int i = 0; i < 8; ++i) got.push_back(b.on_failure().count());
    // Doubles from 50: 800 becomes 1600, and the next 3200 is held at the cap of 2000.
    EXPECT_EQ(got, (std::vector<long long>{50, 100, 200, 400, 800, 1600, 2000, 2000}));
    b.on_success();
    // One success resets the sequence to its first step.
    EXPECT_EQ(b.on_failure().count(), 50);
}

}  // namespace
}  // namespace dz
