// The single-instance guard: where its lock lives, what it refuses there,
// and a listener that no client can hold up.

#include "shell/single_instance.h"

#include "data_folder_fixture.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace dz {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Points XDG_RUNTIME_DIR, TMPDIR and XDG_CACHE_HOME at folders inside one temporary base, so the
// three candidates private_runtime_folder tries all live under base_. run_ starts as owner-only,
// so it is the first choice. base_ must stay declared before run_ and tmp_dir_, because those two
// are built from base_.path() in declaration order.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(run_, ec_);
        fs::create_directories(tmp_dir_, ec_);
        fs::permissions(run_, fs::perms::owner_all, fs::perm_options::replace);
        env_.set("XDG_RUNTIME_DIR", run_.string());
        env_.set("TMPDIR", tmp_dir_.string());
        env_.set("XDG_CACHE_HOME", (base_.path() / "cache").string());
    }
    // The second candidate is a per-user name in TMPDIR, built from the real uid.
    fs::path shared_tmp() const { return tmp_dir_ / ("devoduzor-" + std::to_string(::getuid())); }
    // The last candidate sits under XDG_CACHE_HOME.
    fs::path cache_run() const { return base_.path() / "cache" / "devoduzor-run"; }

    test::TempFolder base_;
    fs::path run_ = base_.path() / "run";
    fs::path tmp_dir_ = base_.path() / "tmp";
    test::ScopedEnv env_;
    // Takes errors from create_directories, so a folder that already exists does not throw.
    std::error_code ec_;
};

// Replacing owner_all with all opens the runtime folder to group and others. That sends the guard
// to the shared name, which it creates with mode 0700.
TEST_F(SingleInstanceTest, TakesOnlyAFolderThatIsOursAndClosed) {
    EXPECT_EQ(private_runtime_folder(), run_);

    // A runtime folder open to others is passed over for the shared name.
    fs::permissions(run_, fs::perms::all, fs::perm_options::replace);
    EXPECT_EQ(private_runtime_folder(), shared_tmp());
    EXPECT_EQ(test::mode_of(shared_tmp()), 0700u);
}

// Each case leaves the shared name in a state the guard must not take over, so it falls through to
// the cache folder, which it makes 0700. The chown case runs only as root, since only root can
// hand a folder to uid 12345.
TEST_F(SingleInstanceTest, ASharedNameSomeoneElsePreparedIsNotUsed) {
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
    if (::getuid() == 0) {
        cases.push_back({"another user's folder", [](const fs::path& p) {
                             fs::create_directories(p);
                             fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace);
                             ASSERT_EQ(::chown(p.c_str(), 12345, 12345), 0);
                         }});
    }
    for (const Case& c : cases) {
        // Both candidates are cleared before each case, so a folder left by the last case cannot
        // decide this one.
        fs::remove_all(shared_tmp());
        fs::remove_all(cache_run());
        c.prepare(shared_tmp());
        EXPECT_EQ(private_runtime_folder(), cache_run()) << c.what;
        EXPECT_EQ(test::mode_of(cache_run()), 0700u) << c.what;
    }
}

// All three candidates are blocked. The runtime folder is open, the shared name is a file, and the
// cache root is a file, so no cache folder can be made under it. acquire still returns true and
// warns. The find('\n') check proves the warning is a single line that ends in its newline.
TEST_F(SingleInstanceTest, WithoutAnyPrivateFolderItSaysItRunsUnguarded) {
    fs::permissions(run_, fs::perms::all, fs::perm_options::replace);
    test::write_file(shared_tmp(), "x");
    test::write_file(base_.path() / "cache", "not a folder");
    std::string why;
    EXPECT_EQ(private_runtime_folder(&why), fs::path());
    EXPECT_FALSE(why.empty());

    SingleInstance a;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(a.acquire("dev.test.guard"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("running without the guard"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

// Whatever stale entry sits at the lock path, the first acquire wins and the second is refused.
// The path ends up as a regular file, not a link, and the target's "keep" is never overwritten
// through the link.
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
        const fs::path lock = run_ / "dev.test.guard.lock";
        fs::remove(lock);
        c.prepare(lock);
        SingleInstance first, second;
        EXPECT_TRUE(first.acquire("dev.test.guard")) << c.what;
        EXPECT_FALSE(second.acquire("dev.test.guard")) << c.what;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock))) << c.what;
    }
    EXPECT_EQ(test::read_file(target), "keep");
}

// Returns -1 when the connect fails. The copy stops one byte short of sun_path, so with the zeroed
// addr the path always keeps its terminating zero.
int connect_to(const fs::path& socket) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Polls every 10 ms for up to 60 s, then checks once more after the deadline. That last check
// counts a condition that came true during the final sleep.
bool wait_until(const std::function<bool()>& done) {
    for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

// The silent client sends 5 bytes with no end and stays connected. All 40 later starts must still
// be counted while it is open, and the count reaches 41 only once the listener drops it after its
// time-out.
TEST_F(SingleInstanceTest, AClientThatNeverClosesHoldsUpNoLaterHandOver) {
    SingleInstance running;
    ASSERT_TRUE(running.acquire("dev.test.listen"));
    running.listen();
    // Connects, sends half a hand-over and then nothing, for the whole test.
    int silent = connect_to(run_ / "dev.test.listen.sock");
    ASSERT_GE(silent, 0);
    ASSERT_EQ(::write(silent, "/home", 5), 5);

    // More hand-overs than the listen backlog holds.
    constexpr size_t kStarts = 40;
    char arg0[] = "devoduzor";
    char* argv[] = {arg0, nullptr};
    for (size_t i = 0; i < kStarts; ++i) {
        SingleInstance second;
        ASSERT_FALSE(second.acquire("dev.test.listen"));
        second.hand_over(1, argv);
    }
    EXPECT_TRUE(wait_until([&] { return running.clients_done() >= kStarts; })) << running.clients_done();
    // The silent one is cut off after its time-out.
    EXPECT_TRUE(wait_until([&] { return running.clients_done() >= kStarts + 1; })) << running.clients_done();
    ::close(silent);
}

// The delay doubles from 50 ms. After 1600, doubling gives 3200, which is capped at 2000. One
// on_success starts the sequence again at 50.
TEST(AcceptBackoff, GrowsToItsCapAndStartsOverAfterASuccess) {
    AcceptBackoff b;
    std::vector<long long> got;
    for (int i = 0; i < 8; ++i) got.push_back(b.on_failure().count());
    EXPECT_EQ(got, (std::vector<long long>{50, 100, 200, 400, 800, 1600, 2000, 2000}));
    b.on_success();
    EXPECT_EQ(b.on_failure().count(), 50);
}

}  // namespace
}  // namespace dz
