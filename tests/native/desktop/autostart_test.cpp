// Start with the system: the XDG autostart entry and the packaged task.

#include "settings/autostart.h"
#include "platform/linux/xdg_autostart.h"

#include "data_folder_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace dz {
namespace {
namespace fs = std::filesystem;

// tmp is declared before dir, so it is constructed first. dir is initialised from tmp.path() and
// would read an unbuilt folder if the two were swapped.
class XdgAutostartTest : public ::testing::Test {
protected:
    std::string read(const fs::path& p) { return test::read_file(p); }
    test::TempFolder tmp;
    fs::path dir = tmp.path();
};

TEST_F(XdgAutostartTest, SwitchesTheEntryOnAndOff) {
    // The executable path contains a space, to check that the Exec line quotes it.
    XdgAutostart a(dir / "config" / "autostart", [] { return Result<fs::path>(fs::path("/opt/Devo duZor/bin/devoduzor")); });
    EXPECT_FALSE(a.is_enabled());
    // Off when there is nothing: success.
    EXPECT_TRUE(a.set_enabled(false));

    ASSERT_TRUE(a.set_enabled(true));
    // Switching on twice succeeds and still leaves a single file in the folder.
    ASSERT_TRUE(a.set_enabled(true));
    EXPECT_TRUE(a.is_enabled());
    const std::string text = read(a.entry_path());
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=\"/opt/Devo duZor/bin/devoduzor\"\n"), std::string::npos) << text;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "config" / "autostart"), fs::directory_iterator()), 1);

    ASSERT_TRUE(a.set_enabled(false));
    EXPECT_FALSE(a.is_enabled());
    EXPECT_FALSE(fs::exists(a.entry_path()));
}

TEST_F(XdgAutostartTest, FailuresAreReportedAndChangeNothing) {
    // When the executable path cannot be found, set_enabled returns that error text unchanged and
    // writes no entry.
    XdgAutostart no_exe(dir, [] { return Result<fs::path>::fail("No such file or directory (os error 2)"); });
    Status s = no_exe.set_enabled(true);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message(), "No such file or directory (os error 2)");
    EXPECT_FALSE(no_exe.is_enabled());

    // A folder where the entry goes is not an entry, and cannot be replaced.
    XdgAutostart a(dir, [] { return Result<fs::path>(fs::path("/usr/bin/devoduzor")); });
    fs::create_directories(a.entry_path());
    EXPECT_FALSE(a.is_enabled());
    // While a directory occupies the entry path, switching on and switching off both fail.
    EXPECT_FALSE(a.set_enabled(true));
    EXPECT_FALSE(a.set_enabled(false));
}

TEST_F(XdgAutostartTest, AnEntryTheDesktopSwitchedOffCountsAsOff) {
    XdgAutostart a(dir, [] { return Result<fs::path>(fs::path("/usr/bin/devoduzor")); });
    const std::string head = "[Desktop Entry]\nType=Application\nName=DevoduZor\nExec=\"/usr/bin/devoduzor\"\n";
    struct Case {
        std::string text;
        bool on;
    };
    // Hidden=true or X-GNOME-Autostart-enabled=false turns the entry off, but only inside [Desktop
    // Entry]. A value that is not a boolean keeps the default of on. A file without that group
    // counts as off.
    for (const Case& c : std::vector<Case>{
             {head, true},
             {head + "Hidden=false\nX-GNOME-Autostart-enabled=true\n", true},
             {head + "Hidden=true\n", false},
             {head + "X-GNOME-Autostart-enabled=false\n", false},
             {head + "Hidden=false\nX-GNOME-Autostart-enabled=false\n", false},
             {head + "Hidden=maybe\n", true},  // not a boolean: the default
             {"[Other]\nHidden=true\n" + head, true},  // another group's keys do not count
             {"not a desktop entry at all\n", false},
         }) {
        test::write_file(a.entry_path(), c.text);
        EXPECT_EQ(a.is_enabled(), c.on) << c.text;
    }
    // Switching on again writes a fresh entry, which counts as on.
    test::write_file(a.entry_path(), head + "Hidden=true\n");
    ASSERT_TRUE(a.set_enabled(true));
    EXPECT_TRUE(a.is_enabled());
}

TEST(DesktopExec, QuotesAndEscapesThePath) {
    struct Case {
        std::string path;
        std::string value;
    };
    // The path is wrapped in double quotes. A quote, $ or ` gets a backslash, and value escaping
    // then doubles every backslash, so a quote ends up after two backslashes and a literal
    // backslash becomes four. % becomes %% and a newline becomes backslash-n.
    for (const Case& c : std::vector<Case>{
             {"/usr/bin/devoduzor", "\"/usr/bin/devoduzor\""},
             {"/a b/c", "\"/a b/c\""},
             {"/a\"b", "\"/a\\\\\"b\""},    // \" then the value escape doubles the backslash
             {"/a$b`c", "\"/a\\\\$b\\\\`c\""},
             {"/a\\b", "\"/a\\\\\\\\b\""},  // a literal backslash is four
             {"/100%/x", "\"/100%%/x\""},
             {"/a\nb", "\"/a\\nb\""},
         })
        EXPECT_EQ(desktop_exec_value(c.path), c.value) << c.path;
}

// Stands in for the system startup task service and records each mode asked. It then checks, in
// order: throw if throws is set, fail if error is set, answer false for Disable, otherwise answer
// state.
class FakeStartupTasks : public StartupTaskService {
public:
    std::optional<std::string> error;
    bool throws = false;
    bool state = false;            // what Enable ends in
    std::vector<StartupTaskMode> asked;
    Result<bool> request(StartupTaskMode mode) override {
        asked.push_back(mode);
        if (throws) throw std::runtime_error("worker died");
        if (error) return Result<bool>::fail(*error);
        if (mode == StartupTaskMode::Disable) return false;
        return state;
    }
};

TEST(PackagedAutostart, SwitchingAndQuerying) {
    FakeStartupTasks tasks;
    PackagedAutostart a(tasks);

    tasks.state = true;  // Enabled
    EXPECT_TRUE(a.set_enabled(true));
    EXPECT_TRUE(a.is_enabled());
    EXPECT_TRUE(a.set_enabled(false));

    tasks.state = false;  // the user turned it off in the system
    // When enabling ends in false, set_enabled fails with a fixed message that points to the
    // system settings. The query then reports off.
    Status refused = a.set_enabled(true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(),
              "O Windows não permitiu iniciar com o sistema. Ative o DevoduZor em Configurações \u203a Aplicativos "
              "\u203a Inicialização.");
    EXPECT_FALSE(a.is_enabled());

    tasks.error = "Element not found.";
    // A service error's text is passed through unchanged.
    EXPECT_EQ(a.set_enabled(true).message(), "Element not found.");
    EXPECT_FALSE(a.is_enabled());  // a failed query counts as off

    tasks.error.reset();
    tasks.throws = true;
    // A thrown exception becomes a fixed message instead of escaping set_enabled.
    EXPECT_EQ(a.set_enabled(false).message(), "falha ao consultar a inicialização do Windows");
    EXPECT_FALSE(a.is_enabled());
}

}  // namespace
}  // namespace dz
