// What may sit in the data folder in place of a file of ours (a pipe, a
// link) never makes a read wait for ever nor a write land elsewhere; and the
// mask that keeps what we create private.

#include "app/data_store.h"
#include "platform/file_secret_key_store.h"
#include "settings/settings_file.h"
#include "util/file_mode_mask.h"
#include "util/private_file.h"

#include "data_folder_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dz {
namespace {

namespace fs = std::filesystem;
using test::mode_of;
using test::TempFolder;

// A pipe with no writer: opening it to read waits for one unless told not to.
void plant_pipe(const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p; }

TEST(UnusualFiles, APipeInPlaceOfAFileIsReadAsNoFileWithoutWaiting) {
    TempFolder t;
    for (const char* name : {"session.key", "settings.json", "data.json", "account.json"}) plant_pipe(t.path() / name);

    FileSecretKeyStore keys(t.path() / "session.key");
    EXPECT_FALSE(keys.find_key());
    auto made = keys.obtain_key();  // the pipe is replaced by a key
    ASSERT_TRUE(made);
    EXPECT_EQ(keys.find_key(), made);

    EXPECT_EQ(load_settings(t.path() / "settings.json"), make_default_settings());
    EXPECT_FALSE(load_document(t.path()));  // "not a regular file": the page is told it could not read
    EXPECT_EQ(read_whole_file(t.path() / "account.json").err, EINVAL);
}

TEST(FileModeMask, PrivateForUsAndTheInheritedOneForProgramsWeStart) {
    const mode_t before = ::umask(022);
    use_private_file_mask();
    EXPECT_EQ(inherited_file_mask(), 022u);
    TempFolder t;
    ASSERT_EQ(::mkdir((t.path() / "d").c_str(), 0777), 0);
    int fd = ::open((t.path() / "f").c_str(), O_WRONLY | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(mode_of(t.path() / "d"), 0700u);
    EXPECT_EQ(mode_of(t.path() / "f"), 0600u);
    // A child gets the inherited mask from its own set-up; ours stays.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        set_file_mask_in_child(reinterpret_cast<void*>(uintptr_t(inherited_file_mask())));
        ::_exit(int(::umask(0)));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 022);
    EXPECT_EQ(current_file_mask(), 077u) << "read without being set";
    const mode_t after = ::umask(before);
    EXPECT_EQ(after, 077u);
}

}  // namespace
}  // namespace dz
