/*
 * Tests for how data_dir and ensure_data_dir find and prepare the data folder. The path comes from
 * APPDATA, then XDG_DATA_HOME, then HOME/.local/share, read again on every call. An empty APPDATA
 * or XDG_DATA_HOME, or a relative XDG_DATA_HOME, counts as unset. data_dir creates nothing; it
 * only renames the folder under the earlier name into place when nothing at all holds the new
 * name. ensure_data_dir creates the folder and its missing parents with mode 0700, leaves an
 * existing one alone and fails with a single-line message.
 */
#include "core/data_dir.h"

#include "data_folder_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace dz {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempFolder;

// nullopt leaves the variable unset. Any other value is set, with "" passed through as an empty
// string.
struct ChoiceCase {
    const char* name;
    std::optional<std::string> appdata;  // relative to the temp folder, "" kept as ""
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string expected;  // relative to the temp folder
};

TEST(DataDir, ChoosesTheFolderFromTheEnvironmentAndCreatesNothing) {
    const ChoiceCase cases[] = {
        {"appdata wins", "roam", "xdg", "home", "roam/DEVODUZOR"},
        {"xdg without appdata", std::nullopt, "xdg", "home", "xdg/DEVODUZOR"},
        {"empty appdata is unset", "", "xdg", "home", "xdg/DEVODUZOR"},
        {"home without xdg", std::nullopt, std::nullopt, "home", "home/.local/share/DEVODUZOR"},
        {"empty xdg is unset", std::nullopt, "", "home", "home/.local/share/DEVODUZOR"},
        {"relative xdg is ignored", std::nullopt, "rel/xdg", "home", "home/.local/share/DEVODUZOR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder t;
        // Values are anchored under the temp folder, e.g. "xdg" becomes <tmp>/xdg and the expected
        // result <tmp>/xdg/DEVODUZOR. Unset, empty and "rel/" values pass through, so they stay
        // unset, empty or relative.
        auto under = [&](const std::optional<std::string>& v) -> std::optional<std::string> {
            if (!v || v->empty() || v->rfind("rel/", 0) == 0) return v;
            return (t.path() / *v).string();
        };
        ScopedEnv env;
        env.set("APPDATA", under(c.appdata));
        env.set("XDG_DATA_HOME", under(c.xdg));
        env.set("HOME", under(c.home));
        EXPECT_EQ(data_dir(), t.path() / c.expected);
        // An empty temp folder shows that even the HOME/.local/share case created no folder.
        EXPECT_TRUE(fs::is_empty(t.path())) << "data_dir must create nothing";
    }
}

TEST(DataDir, ReadsTheEnvironmentAtEveryCall) {
    TempFolder t;
    ScopedEnv env;
    // Changing APPDATA between two calls changes the result, so nothing is cached.
    env.set("APPDATA", (t.path() / "a").string());
    EXPECT_EQ(data_dir(), t.path() / "a" / "DEVODUZOR");
    env.set("APPDATA", (t.path() / "b").string());
    EXPECT_EQ(data_dir(), t.path() / "b" / "DEVODUZOR");
}

enum class Kind { None, Folder, File, DanglingLink, LinkToFolder };

// The marker is both the file's name and its content. So reading marker back under a path shows
// which original folder that path now holds.
void make(const fs::path& p, Kind k, const std::string& marker) {
    switch (k) {
        case Kind::None: break;
        case Kind::Folder:
            fs::create_directory(p);
            test::write_file(p / marker, marker);
            break;
        case Kind::File: test::write_file(p, marker); break;
        // The link points at "nowhere" beside it, which is never created.
        case Kind::DanglingLink: fs::create_symlink(p.parent_path() / "nowhere", p); break;
        case Kind::LinkToFolder:
            fs::create_directory(p.parent_path() / "elsewhere");
            test::write_file(p.parent_path() / "elsewhere" / marker, marker);
            fs::create_symlink(p.parent_path() / "elsewhere", p);
            break;
    }
}

struct MoveCase {
    const char* name;
    Kind current;  // what DEVODUZOR is before the call
    Kind legacy;   // what Sornaveth is before the call
    bool moved;
};

// A move needs the new name to hold nothing, not even a dangling link, and the earlier name to be
// a folder or a link to one. A plain file is never moved. Either way the new path is returned.
TEST(DataDir, MovesTheEarlierFolderIntoPlaceOnlyWhenNothingIsThere) {
    const MoveCase cases[] = {
        {"neither exists", Kind::None, Kind::None, false},
        {"only the earlier folder", Kind::None, Kind::Folder, true},
        {"earlier name is a file", Kind::None, Kind::File, false},
        {"earlier name links to a folder", Kind::None, Kind::LinkToFolder, true},
        {"both folders exist", Kind::Folder, Kind::Folder, false},
        {"a file holds the new name", Kind::File, Kind::Folder, false},
        {"a dangling link holds the new name", Kind::DanglingLink, Kind::Folder, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder t;
        ScopedEnv env;
        env.set("APPDATA", t.path().string());
        const fs::path now = t.path() / "DEVODUZOR", old = t.path() / "Sornaveth";
        make(now, c.current, "new.txt");
        make(old, c.legacy, "old.txt");

        EXPECT_EQ(data_dir(), now);

        if (c.moved) {
            EXPECT_EQ(test::read_file(now / "old.txt"), "old.txt");
            // symlink_status counts a leftover link too, so the earlier name must be gone
            // entirely.
            EXPECT_FALSE(fs::exists(fs::symlink_status(old)));
        } else {
            // Everything that was there is still there, as it was.
            if (c.legacy == Kind::Folder) {
                EXPECT_EQ(test::read_file(old / "old.txt"), "old.txt");
            }
            if (c.legacy == Kind::File) {
                EXPECT_EQ(test::read_file(old), "old.txt");
            }
            if (c.current == Kind::Folder) {
                EXPECT_EQ(test::read_file(now / "new.txt"), "new.txt");
                EXPECT_FALSE(fs::exists(now / "old.txt"));
            }
            if (c.current == Kind::File) {
                EXPECT_EQ(test::read_file(now), "new.txt");
            }
            if (c.current == Kind::DanglingLink) {
                EXPECT_TRUE(fs::is_symlink(now));
            }
            if (c.current == Kind::None) {
                EXPECT_FALSE(fs::exists(fs::symlink_status(now)));
            }
        }
    }
}

TEST(DataDir, LooksAtTheEarlierFolderOnlyWhileTheNewOneIsMissing) {
    TempFolder t;
    ScopedEnv env;
    env.set("APPDATA", t.path().string());
    make(t.path() / "Sornaveth", Kind::Folder, "first.txt");
    // The first call moves the earlier folder, so the new name now exists.
    data_dir();
    make(t.path() / "Sornaveth", Kind::Folder, "second.txt");
    // Because the new name now exists, the recreated earlier folder is left in place and its
    // second marker never arrives.
    data_dir();
    EXPECT_TRUE(fs::exists(t.path() / "DEVODUZOR" / "first.txt"));
    EXPECT_FALSE(fs::exists(t.path() / "DEVODUZOR" / "second.txt"));
    EXPECT_TRUE(fs::exists(t.path() / "Sornaveth" / "second.txt"));
}

TEST(DataDir, EnsureCreatesPrivateFoldersWithTheirParents) {
    TempFolder t;
    ScopedEnv env;
    env.set("APPDATA", (t.path() / "a" / "b").string());
    auto r = ensure_data_dir();
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(*r, t.path() / "a" / "b" / "DEVODUZOR");
    // The parents a and a/b get mode 0700 as well, not only the final folder.
    for (fs::path p : {t.path() / "a", t.path() / "a" / "b", *r}) {
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
    }
    // A second call finds it there and changes nothing.
    ASSERT_TRUE(ensure_data_dir());
}

TEST(DataDir, EnsureLeavesAnExistingFolderAsItIs) {
    TempFolder t;
    ScopedEnv env;
    env.set("APPDATA", t.path().string());
    fs::create_directory(t.path() / "DEVODUZOR");
    ::chmod((t.path() / "DEVODUZOR").c_str(), 0750);
    ASSERT_TRUE(ensure_data_dir());
    struct stat st {};
    ASSERT_EQ(::stat((t.path() / "DEVODUZOR").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
}

TEST(DataDir, EnsureFailsWithOneLineWhenAFileIsInTheWay) {
    TempFolder t;
    ScopedEnv env;
    // blocker will be a plain file, so its child x cannot be created.
    env.set("APPDATA", (t.path() / "blocker" / "x").string());
    test::write_file(t.path() / "blocker", "not a folder");
    auto r = ensure_data_dir();
    ASSERT_FALSE(r);
    // The message must name the blocking path and stay on one line.
    EXPECT_NE(r.message().find("blocker"), std::string::npos) << r.message();
    EXPECT_EQ(r.message().find('\n'), std::string::npos);
}

}  // namespace
}  // namespace dz
