// The tray with real hosts: a StatusNotifierItem host of the test's own that
// reads the menu over dbusmenu and sends a panel's events, and an XEmbed
// tray (trayer) on a display of the test's own; and the tray with neither.

#include "app/tray_menu.h"
#include "core/language.h"
#include "desktop_fixture.h"
#include "private_bus.h"
#include "shell/gtk_tray.h"
#include "tray_host.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace dz::test {
namespace {

PrivateBus& private_bus() {
    static PrivateBus bus;
    return bus;
}

// Iterates the main loop until `done` holds; false when it never does.
bool wait_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A child process of the test's own, ended with it.
class Child {
public:
    explicit Child(std::vector<std::string> argv, int out_fd = -1) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (out_fd >= 0) ::dup2(out_fd, STDOUT_FILENO);
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

private:
    pid_t pid_ = -1;
};

// An X server of the test's own, so no tray manager of another test or of
// the desktop is on it; made the process's display before GTK opens one.
class PrivateDisplay {
public:
    PrivateDisplay() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        server_ = std::make_unique<Child>(
            std::vector<std::string>{"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", "800x600x24"},
            fds[1]);
        ::close(fds[1]);
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        ::close(fds[0]);
        if (number.empty()) return;
        name_ = ":" + number;
        ::setenv("DISPLAY", name_.c_str(), 1);
    }
    bool ok() const { return !name_.empty(); }

private:
    std::unique_ptr<Child> server_;
    std::string name_;
};

std::vector<std::string> labels(const std::vector<TrayHost::Entry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.separator ? "---" : e.label);
    return out;
}

class TrayWithHostTest : public DesktopTest {
protected:
    TrayDeps deps;
    std::vector<std::string> notes;

    void SetUp() override {
        DesktopTest::SetUp();
        (void)private_bus();
        ::setenv("NO_AT_BRIDGE", "1", 1);
        if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
        set_ui_language(UiLanguage::Portuguese);
        deps.run_later = [](std::chrono::milliseconds, std::function<void()> fn) { fn(); };
    }
    void TearDown() override {
        set_ui_language(UiLanguage::Portuguese);
        DesktopTest::TearDown();
    }
    GtkTray& make_tray() {
        auto tray = std::make_unique<GtkTray>([this](const std::string& line) { notes.push_back(line); });
        return static_cast<GtkTray&>(states.manage<TrayApi>(std::move(tray)));
    }
    TrayIconSpec spec() {
        TrayIconSpec s;
        s.id = kTrayIconId;
        s.tooltip = tray_tooltip();
        s.menu = build_tray_menu(app);
        s.rgba16.assign(16 * 16 * 4, 200);
        s.on_menu_event = [this](const std::string& id) { on_tray_menu_event(app, id, deps); };
        return s;
    }
};

TEST_F(TrayWithHostTest, HostShowsTheSixEntriesAndItsEventsReachTheTray) {
    TrayHost host;
    ASSERT_TRUE(host.ready());
    GtkTray& tray = make_tray();
    ASSERT_TRUE(tray.create(spec()));

    ASSERT_TRUE(wait_until([&] { return host.item().has_value() && tray.backend() == "sni"; }));
    const TrayHost::Item item = *host.item();
    GVariant* props = host.properties(item);
    ASSERT_NE(props, nullptr);
    const gchar* menu_path = nullptr;
    const gchar* icon = nullptr;
    ASSERT_TRUE(g_variant_lookup(props, "Menu", "&o", &menu_path));
    ASSERT_TRUE(g_variant_lookup(props, "IconName", "&s", &icon));
    const std::string menu(menu_path), icon_path(icon);
    g_variant_unref(props);
    // The host reads our picture from a PNG file.
    std::ifstream png(icon_path, std::ios::binary);
    char sig[8] = {};
    png.read(sig, 8);
    EXPECT_EQ(std::string(sig + 1, 3), "PNG") << icon_path;

    const std::vector<std::pair<UiLanguage, std::vector<std::string>>> languages{
        {UiLanguage::Portuguese,
         {"Mostrar/Ocultar DevoduZor", "Abrir Spotlight", "Configurações", "Sobre o DevoduZor", "---",
          "Sair do DevoduZor"}},
        {UiLanguage::English,
         {"Show/Hide DevoduZor", "Open Spotlight", "Settings", "About DevoduZor", "---", "Quit DevoduZor"}},
    };
    for (const auto& [lang, texts] : languages) {
        set_ui_language(lang);
        refresh_tray_menu(app);
        EXPECT_TRUE(wait_until([&] { return labels(host.layout(item, menu)) == texts; }))
            << testing::PrintToString(labels(host.layout(item, menu)));
    }
    const auto entries = host.layout(item, menu);
    ASSERT_EQ(entries.size(), 6u);

    // A panel opens the menu, the pointer rests on quit, then on about, and
    // the menu closes: the tray reports it by position.
    EXPECT_FALSE(tray.menu_open());
    ASSERT_TRUE(host.event(item, menu, 0, "opened"));
    EXPECT_TRUE(wait_until([&] { return tray.menu_open(); }));
    ASSERT_TRUE(host.event(item, menu, entries[5].id, "hovered"));
    EXPECT_TRUE(wait_until([&] { return tray.hovered_index() == 5; }));
    ASSERT_TRUE(host.event(item, menu, entries[3].id, "hovered"));
    EXPECT_TRUE(wait_until([&] { return tray.hovered_index() == 3; }));
    ASSERT_TRUE(host.event(item, menu, 0, "closed"));
    EXPECT_TRUE(wait_until([&] { return !tray.menu_open() && tray.hovered_index() == -1; }));

    // Clicks through the host run the items: Settings opens its window, Quit
    // ends the program (no morvek shown: at once).
    ASSERT_TRUE(host.event(item, menu, entries[2].id, "clicked"));
    EXPECT_TRUE(wait_until([&] { return shell.has_op("show settings"); }));
    ASSERT_TRUE(host.event(item, menu, entries[5].id, "clicked"));
    EXPECT_TRUE(wait_until([&] { return shell.exit_code == 0; }));
    EXPECT_TRUE(notes.empty()) << notes.front();
}

class TrayWithoutHostTest : public TrayWithHostTest {
protected:
    std::unique_ptr<PrivateDisplay> display;
    void SetUp() override {
        if (!gdk_display_get_default()) display = std::make_unique<PrivateDisplay>();
        TrayWithHostTest::SetUp();
    }
};

TEST_F(TrayWithoutHostTest, SaysOnceWhyNoIconShowsAndShowsItWhenAHostComes) {
    GtkTray& tray = make_tray();
    ASSERT_TRUE(tray.create(spec()));
    ASSERT_TRUE(wait_until([&] { return notes.size() == 1; }));
    EXPECT_NE(notes[0].find("StatusNotifierItem"), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find("_NET_SYSTEM_TRAY_S0"), std::string::npos) << notes[0];
    EXPECT_EQ(tray.backend(), "");
    {
        // A panel starts: the item registers with it at once.
        TrayHost host;
        ASSERT_TRUE(host.ready());
        EXPECT_TRUE(wait_until([&] { return host.item().has_value() && tray.backend() == "sni"; }));
        EXPECT_EQ(notes.size(), 1u);  // one note for the whole time without a host
    }
    // The panel ends: the note again, and the XEmbed icon waits for a tray.
    EXPECT_TRUE(wait_until([&] { return notes.size() == 2 && tray.backend().empty(); }));
    // An XEmbed tray starts: the icon docks in it.
    Child trayer({"trayer", "--expand", "true"});
    EXPECT_TRUE(wait_until([&] { return tray.backend() == "status-icon"; }));
    EXPECT_EQ(notes.size(), 2u);
}

}  // namespace
}  // namespace dz::test
