// The shared file writer and reader: private modes, the ways a write may be
// told to behave, and what the reader refuses.

#include "util/private_file.h"

#include "data_folder_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>

namespace dz {
namespace {

namespace fs = std::filesystem;
using test::mode_of;
using test::read_file;
using test::TempFolder;
using test::write_file;

size_t entries(const fs::path& dir) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(PrivateFile, ReplacesWholeWithAPrivateFileAndLeavesNothingBeside) {
    TempFolder t;
    const fs::path target = t.path() / "a.json";
    write_file(target, "old");
    ::chmod(target.c_str(), 0644);
    ASSERT_TRUE(write_private_file(target, "new"));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(entries(t.path()), 1u);
}

TEST(PrivateFile, KeepExistingNeverReplacesWhatIsThere) {
    TempFolder t;
    const fs::path target = t.path() / "session.key";
    PrivateWrite how;
    how.keep_existing = true;
    ASSERT_FALSE(write_private_file_detailed(target, "first", how));
    EXPECT_EQ(read_file(target), "first");

    auto failed = write_private_file_detailed(target, "second", how);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->step, WriteFailure::Step::Replace);
    EXPECT_EQ(failed->err, EEXIST);
    EXPECT_EQ(read_file(target), "first");
    EXPECT_EQ(entries(t.path()), 1u) << "the temporary file is removed";

    // A dangling link counts as something there too.
    fs::create_symlink(t.path() / "nowhere", t.path() / "link");
    EXPECT_TRUE(write_private_file_detailed(t.path() / "link", "x", how));
    EXPECT_FALSE(fs::exists(t.path() / "nowhere"));
}

TEST(PrivateFile, AFixedTemporaryNameIsReusedAndMadePrivate) {
    TempFolder t;
    const fs::path target = t.path() / "data.json";
    // Left behind by a run that died, readable by others and longer than
    // what comes now.
    write_file(t.path() / "data.json.tmp", std::string(100, 'x'));
    ::chmod((t.path() / "data.json.tmp").c_str(), 0644);
    PrivateWrite how;
    how.temporary_name = "data.json.tmp";
    ASSERT_TRUE(write_private_file(target, "{}", how));
    EXPECT_EQ(read_file(target), "{}");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_FALSE(fs::exists(t.path() / "data.json.tmp"));
}

TEST(PrivateFile, FailuresAreTheSystemTextAndTouchNothing) {
    TempFolder t;
    fs::create_directory(t.path() / "folder");
    auto failed = write_private_file_detailed(t.path() / "folder", "x");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->step, WriteFailure::Step::Target);
    EXPECT_EQ(write_private_file(t.path() / "folder", "x").message(), system_error_text(EISDIR));
    EXPECT_NE(system_error_text(EISDIR).find(" (os error 21)"), std::string::npos);
    EXPECT_EQ(system_error_text(EISDIR).find('\n'), std::string::npos);

    // No folder to write in.
    failed = write_private_file_detailed(t.path() / "missing" / "a", "x");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->step, WriteFailure::Step::Temporary);
    EXPECT_EQ(failed->err, ENOENT);
    EXPECT_EQ(entries(t.path()), 1u);
}

TEST(PrivateFolders, CreatesEachMissingFolderPrivateAndLeavesOthers) {
    TempFolder t;
    ::chmod(t.path().c_str(), 0755);
    ASSERT_TRUE(create_private_folders(t.path() / "a" / "b" / ""));  // a trailing slash too
    EXPECT_EQ(mode_of(t.path()), 0755u);
    EXPECT_EQ(mode_of(t.path() / "a"), 0700u);
    EXPECT_EQ(mode_of(t.path() / "a" / "b"), 0700u);
    EXPECT_TRUE(create_private_folders(t.path() / "a" / "b"));
    EXPECT_TRUE(create_private_folders(""));

    write_file(t.path() / "file", "x");
    EXPECT_EQ(create_private_folders(t.path() / "file" / "sub").message(), system_error_text(ENOTDIR));
    EXPECT_EQ(create_private_folders(t.path() / "file").message(), system_error_text(ENOTDIR));
}

TEST(PrivateFolders, AFolderOfOursOpenToOthersIsMadePrivate) {
    TempFolder t;
    const fs::path web = t.path() / "data" / "webview";
    ASSERT_TRUE(make_private_folder(web));
    EXPECT_EQ(mode_of(t.path() / "data"), 0700u);
    EXPECT_EQ(mode_of(web), 0700u);
    ASSERT_EQ(::chmod(web.c_str(), 0755), 0);  // made by an earlier version
    ASSERT_TRUE(make_private_folder(web));
    EXPECT_EQ(mode_of(web), 0700u);
    write_file(t.path() / "file", "x");
    EXPECT_FALSE(make_private_folder(t.path() / "file"));
}

TEST(StaleTemporaries, OnlyOurOwnLeftoversGo) {
    TempFolder t;
    const char* gone[] = {".settings.json.a1B2c3", ".account.json.XXXXXX", ".session.bin.000000"};
    const char* kept[] = {"settings.json",        "account.json",          ".settings.json.abc",
                          ".settings.json.abcdefg", ".settings.jsonx123456", ".other.json.abcdef",
                          "data.json",            "data.corrupt.json"};
    for (const char* n : gone) write_file(t.path() / n, "partial");
    for (const char* n : kept) write_file(t.path() / n, "keep");
    fs::create_directory(t.path() / ".account.json.folder");
    write_file(t.path() / "elsewhere", "keep");
    fs::create_symlink(t.path() / "elsewhere", t.path() / ".account.json.linked");

    remove_stale_temporaries(t.path(), {"settings.json", "account.json", "session.bin"});

    for (const char* n : gone) EXPECT_FALSE(fs::exists(t.path() / n)) << n;
    for (const char* n : kept) EXPECT_EQ(read_file(t.path() / n), "keep") << n;
    EXPECT_TRUE(fs::is_directory(t.path() / ".account.json.folder"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.path() / ".account.json.linked")));
    EXPECT_EQ(read_file(t.path() / "elsewhere"), "keep") << "a link goes, never what it points at";
    remove_stale_temporaries(t.path() / "missing", {"settings.json"});  // no folder: nothing to do
}

TEST(ReadWholeFile, GivesTheBytesOrTheReason) {
    TempFolder t;
    const std::string bytes("a\0b\xFF", 4);
    write_file(t.path() / "f", bytes);
    fs::create_directory(t.path() / "d");
    ASSERT_EQ(::mkfifo((t.path() / "p").c_str(), 0600), 0);

    struct Case {
        const char* name;
        int err;
    };
    const Case cases[] = {{"f", 0}, {"d", EISDIR}, {"p", EINVAL}, {"missing", ENOENT}};
    for (const Case& c : cases) {
        FileBytes r = read_whole_file(t.path() / c.name);  // a pipe with no writer must not block
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.bytes, c.err ? std::string() : bytes) << c.name;
    }
}

}  // namespace
}  // namespace dz
