// A program started to outlive us: a session of its own and the user's file
// mask, set in the program alone.

#include "data_folder_fixture.h"
#include "platform/linux/detached_spawn.h"
#include "util/file_mode_mask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace dz {
namespace {

namespace fs = std::filesystem;

TEST(DetachedSpawn, TheProgramGetsTheUsersFileMaskAndASessionWhileOurMaskStays) {
    const mode_t before = ::umask(022);
    use_private_file_mask();
    test::TempFolder t;
    const fs::path out = t.path() / "report.txt";
    const fs::path script = t.path() / "report.sh";
    // Its mask, its session and its own pid.
    test::write_file(script,
                     "echo \"$(umask) $(cut -d' ' -f6 /proc/$$/stat) $$\" > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n");
    ASSERT_TRUE(spawn_detached("/bin/sh", {script.string(), out.string()}));
    EXPECT_EQ(current_file_mask(), 077u);
    for (int i = 0; i < 3000 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::istringstream report(test::read_file(out));
    std::string mask, session, pid;
    report >> mask >> session >> pid;
    EXPECT_EQ(mask, "0022");
    EXPECT_FALSE(pid.empty());
    EXPECT_EQ(session, pid) << "a session of its own";

    const Status missing = spawn_detached(t.path() / "no-such-program", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message().find('\n'), std::string::npos);
    EXPECT_EQ(current_file_mask(), 077u);
    ::umask(before);
}

}  // namespace
}  // namespace dz
