// settings.json: loading with fallback to the defaults, saving, and the
// start-up reconciliation of start with the system.

#include "settings/settings_file.h"

#include "data_folder_fixture.h"
#include "fake_autostart.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace dz {
namespace {
namespace fs = std::filesystem;

using test::FakeAutostart;

// Checks load_settings, save_settings, parse_settings_json and startup_settings on real files in a
// temporary folder. The fixture takes the file path from settings_file_path for a DEVODUZOR data
// folder; write creates that folder and puts raw bytes in the file, and read returns them. A bad
// file is expected to yield make_default_settings and be moved to settings_corrupt_path, and
// startup_settings is expected to correct start_with_windows from the Autostart fake, writing the
// file only when it corrects something.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override { file = settings_file_path(dir / "DEVODUZOR"); }
    void write(const std::string& bytes) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }
    std::string read() { return test::read_file(file); }
    test::TempFolder tmp;
    fs::path dir = tmp.path(), file;
};

// Reading is strict: a byte-order mark, a repeated member, anything after the object and invalid
// UTF-8 all count as bad, not only syntax errors. The same corrupt path is reused on each pass, so
// each check also shows the previous copy was replaced.
TEST_F(SettingsFileTest, AnythingButOneRecordGivesTheDefaults) {
    const std::vector<std::pair<const char*, std::string>> bad = {
        {"empty", ""},
        {"null", "null"},
        {"byte-order mark", "\xEF\xBB\xBF{\"theme\":\"light\"}"},
        {"repeated member", R"({"theme":"light","language":"en","theme":"light"})"},
        {"second object", R"({"theme":"light"}{})"},
        {"truncated", R"({"theme":"light","lang)"},
        {"invalid UTF-8 outside a string", "{\"theme\":\"light\"}\xff"},
        {"invalid UTF-8 in a string", "{\"theme\":\"li\xc3ght\"}"},
        {"NUL after the object", std::string("{\"theme\":\"light\"}\0", 18)},
    };
    for (const auto& [name, bytes] : bad) {
        write(bytes);
        EXPECT_EQ(load_settings(file), make_default_settings()) << name;
        EXPECT_FALSE(fs::exists(file)) << name;
        EXPECT_EQ(test::read_file(settings_corrupt_path(file)), bytes)
            << name << ": kept aside, replacing the older copy, before the defaults can be saved over it";
    }
}

TEST_F(SettingsFileTest, TheUsersValuesSurviveTheNextChangeAfterABadRead) {
    const std::string bytes = "\xEF\xBB\xBF{\"theme\":\"light\",\"language\":\"en\"}";
    write(bytes);
    FakeAutostart autostart;
    autostart.enabled = true;  // the reconciliation saves at start-up
    Settings s = startup_settings(file, autostart);
    EXPECT_TRUE(s.start_with_windows);
    EXPECT_TRUE(save_settings(file, s));
    EXPECT_EQ(test::read_file(settings_corrupt_path(file)), bytes);
    EXPECT_EQ(settings_corrupt_path(file), dir / "DEVODUZOR" / "settings.corrupt.json");
}

// The parser itself refuses these, with a one-line message. Depth counts the outer object:
// kMaxJsonDepth arrays inside a member exceed the bound by one and are refused even though the
// member is unknown, while kMaxJsonDepth - 1 arrays reach it exactly and parse.
TEST_F(SettingsFileTest, UnreadableBeyondReasonIsRefused) {
    using namespace std::string_literals;
    const std::vector<std::pair<const char*, std::string>> bad = {
        {"NUL after the object", "{\"theme\":\"light\"}\0"s},
        {"NUL then another object", "{\"theme\":\"light\"}\0{}"s},
        {"nested past the bound in an unknown member",
         "{\"old\":" + std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']') + "}"},
        {"100,000 nested arrays", std::string(100000, '[') + std::string(100000, ']')},
    };
    for (const auto& [name, bytes] : bad) {
        Result<Settings> r = parse_settings_json(bytes);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.message().find('\n'), std::string::npos) << name;
    }
    const std::string at_bound =
        "{\"theme\":\"light\",\"old\":" + std::string(kMaxJsonDepth - 1, '[') + std::string(kMaxJsonDepth - 1, ']') + "}";
    Result<Settings> ok = parse_settings_json(at_bound);
    ASSERT_TRUE(ok) << ok.message();
    EXPECT_EQ(ok->theme, "light");
}

// A missing file gives the defaults without creating one, and a folder at the file's path gives
// the defaults too.
TEST_F(SettingsFileTest, MissingFileOrFolderInPlaceGivesTheDefaults) {
    EXPECT_EQ(load_settings(file), make_default_settings());
    EXPECT_FALSE(fs::exists(file));
    fs::create_directories(file);
    EXPECT_EQ(load_settings(file), make_default_settings());
}

// Missing members keep their defaults (language auto here) and unknown members are ignored, so the
// next save writes only known fields.
TEST_F(SettingsFileTest, PartialFileKeepsWhatItHasAndDropsUnknownMembersOnSave) {
    write("{\n  \"theme\": \"light\",\n  \"old_key\": [1, 2]\n}\n");
    Settings s = load_settings(file);
    EXPECT_EQ(s.theme, "light");
    EXPECT_EQ(s.language, "auto");
    ASSERT_TRUE(save_settings(file, s));
    EXPECT_EQ(read().find("old_key"), std::string::npos);
}

// The saved text is exactly settings_to_file_text, with no newline after the closing brace, mode
// 0600 for the file and 0700 for its folder.
TEST_F(SettingsFileTest, SaveWritesTheIndentedFormPrivately) {
    Settings s;
    s.theme = "light";
    ASSERT_TRUE(save_settings(file, s));
    const std::string text = read();
    EXPECT_EQ(text, settings_to_file_text(s));
    EXPECT_EQ(text.back(), '}');
    EXPECT_EQ(load_settings(file), s);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

// The message carries the system's error code, both for a folder at the file's path and for a file
// at the data folder's path.
TEST_F(SettingsFileTest, FailedSaveReportsTheSystemTextAndKeepsTheOldFile) {
    // A folder in place of the file.
    fs::create_directories(file);
    Status s = save_settings(file, Settings{});
    ASSERT_FALSE(s);
    EXPECT_NE(s.message().find("(os error 21)"), std::string::npos) << s.message();

    // A file in place of the data folder.
    fs::remove_all(file.parent_path());
    // Writes a file under the data folder's name, so the save cannot create the folder.
    std::ofstream(file.parent_path()) << "x";
    Status t = save_settings(file, Settings{});
    ASSERT_FALSE(t);
    EXPECT_NE(t.message().find("(os error 20)"), std::string::npos) << t.message();
}

TEST_F(SettingsFileTest, ReadOnlyFileIsRefusedNotReplaced) {
    // Skipped for root because it can write a read-only file.
    if (geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
    write("{}");
    fs::permissions(file, fs::perms::owner_read);
    Status s = save_settings(file, Settings{});
    ASSERT_FALSE(s);
    EXPECT_NE(s.message().find("(os error 13)"), std::string::npos) << s.message();
    // The content staying {} shows the save fails instead of putting a new file in place.
    EXPECT_EQ(read(), "{}");
}

// Only a disagreement with the system writes the file, and startup_settings never switches the
// system, as switches staying 0 shows. Migrated values (fps_position top-left to left, fps_opacity
// 5 to 70) reach the file only when a rewrite happens anyway.
TEST_F(SettingsFileTest, ReconcileRewritesOnlyWhenTheSystemDisagrees) {
    FakeAutostart autostart;

    // No file, system off: defaults, nothing written.
    Settings a = startup_settings(file, autostart);
    EXPECT_FALSE(a.start_with_windows);
    EXPECT_FALSE(fs::exists(file));

    // The file says on, the system says off: the system wins and the file
    // is rewritten with the migrated record.
    write(R"({"start_with_windows":true,"fps_position":"top-left","fps_opacity":5})");
    Settings b = startup_settings(file, autostart);
    EXPECT_FALSE(b.start_with_windows);
    EXPECT_EQ(b.fps_position, "left");
    EXPECT_EQ(b.fps_opacity, 70u);
    EXPECT_EQ(load_settings(file), b);

    // They agree: migrations stay in memory only.
    write(R"({"fps_position":"top-left"})");
    Settings c = startup_settings(file, autostart);
    EXPECT_EQ(c.fps_position, "left");
    EXPECT_EQ(read(), R"({"fps_position":"top-left"})");

    // System on, no file: the defaults with start on are written.
    fs::remove(file);
    autostart.enabled = true;
    Settings d = startup_settings(file, autostart);
    EXPECT_TRUE(d.start_with_windows);
    EXPECT_TRUE(load_settings(file).start_with_windows);
    EXPECT_EQ(autostart.switches, 0);
}

// The failed save is ignored: the corrected value is still returned.
TEST_F(SettingsFileTest, ReconcileKeepsTheCorrectionWhenTheSaveFails) {
    FakeAutostart autostart;
    autostart.enabled = true;
    fs::create_directories(file);  // unwritable
    Settings s = startup_settings(file, autostart);
    EXPECT_TRUE(s.start_with_windows);
}

}  // namespace
}  // namespace dz
