// The tray on a real display: the menu we show ourselves reports its
// hovered entry, and menu changes from other threads never show a torn menu.
// The tray with a StatusNotifierItem host is tested in bus/. Skipped where
// there is no display.

#include "shell/gtk_tray.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace dz {
namespace {

void pump(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Where the tray shows the menu itself (the XEmbed icon), the hovered entry
// is read from our own GtkMenu, by position with the separator counted.
TEST(GtkTrayTest, OurOwnMenuReportsOpenHoverAndClicks) {
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
    GtkTray tray([](const std::string&) {});
    std::string clicked;
    TrayIconSpec spec;
    spec.id = "devoduzor";
    spec.tooltip = "DevoduZor";
    spec.menu = {{"toggle", "Mostrar", false}, {"", "", true}, {"quit", "Sair", false}};
    spec.rgba16.assign(1024, 200);
    spec.on_menu_event = [&](const std::string& id) { clicked = id; };
    // Every change of the readings is told, so a watcher can rest between.
    std::atomic<int> told{0};
    tray.set_menu_observer([&] { ++told; });
    ASSERT_TRUE(tray.create(spec));
    EXPECT_EQ(tray.menu_length(), 3);
    pump(50);
    EXPECT_FALSE(tray.menu_open());

    GtkWidget* menu = nullptr;
    for (GList* l = gtk_window_list_toplevels(); l; l = l->next) {
        GtkWidget* w = gtk_bin_get_child(GTK_BIN(l->data));
        if (w && GTK_IS_MENU(w)) menu = w;
    }
    ASSERT_NE(menu, nullptr);
    // As the XEmbed icon pops it up on a right click.
    int before = told.load();
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, 3, GDK_CURRENT_TIME);
    G_GNUC_END_IGNORE_DEPRECATIONS
    for (int i = 0; i < 100 && !tray.menu_open(); ++i) pump(20);
    ASSERT_TRUE(tray.menu_open());
    EXPECT_GT(told.load(), before) << "the opening was not told";
    EXPECT_EQ(tray.hovered_index(), -1);
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    before = told.load();
    gtk_menu_shell_select_item(GTK_MENU_SHELL(menu), GTK_WIDGET(g_list_nth_data(children, 2)));
    pump(50);
    EXPECT_EQ(tray.hovered_index(), 2);
    EXPECT_GT(told.load(), before) << "the hover was not told";
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), GTK_WIDGET(g_list_nth_data(children, 2)), TRUE);
    g_list_free(children);
    pump(100);
    EXPECT_EQ(clicked, "quit");
    EXPECT_FALSE(tray.menu_open());
    EXPECT_EQ(tray.hovered_index(), -1);
    const int after_close = told.load();
    pump(100);
    EXPECT_EQ(told.load(), after_close);  // nothing changes, nothing is told
}

// Six entries whose texts all carry the same tag, long enough to live on
// the heap, with the separator where the real menu has it.
std::vector<TrayMenuItem> tagged_menu(int tag) {
    std::vector<TrayMenuItem> menu;
    for (int i = 0; i < 6; ++i) {
        if (i == 4) {
            menu.push_back({"", "", true});
            continue;
        }
        menu.push_back({"item" + std::to_string(i), "generation " + std::to_string(tag) + " of the tray menu", false});
    }
    return menu;
}

// True when every entry of a shown menu belongs to one generation.
bool whole(const std::vector<std::string>& shown) {
    if (shown.size() != 6 || !shown[4].empty()) return false;
    for (size_t i = 0; i < shown.size(); ++i)
        if (i != 4 && shown[i] != shown[0]) return false;
    return shown[0].rfind("generation ", 0) == 0;
}

TEST(GtkTrayTest, MenuChangesFromThreadsNeverShowATornMenu) {
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
    GtkTray tray([](const std::string&) {});
    TrayIconSpec spec;
    spec.id = "devoduzor";
    spec.menu = tagged_menu(0);
    spec.rgba16.assign(1024, 200);
    ASSERT_TRUE(tray.create(spec));
    ASSERT_TRUE(whole(tray.shown_menu()));

    // Writers on other threads (a refresh after a sync comes from a worker)
    // while the main loop rebuilds the menu from what they wrote.
    constexpr int kThreads = 4, kRounds = 400;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            for (int r = 1; r <= kRounds; ++r) (void)tray.set_menu("devoduzor", tagged_menu(t * 100000 + r));
            --running;
        });
    int torn = 0, checks = 0;
    while (running.load() > 0) {
        g_main_context_iteration(nullptr, FALSE);
        ++checks;
        if (!whole(tray.shown_menu())) ++torn;
    }
    for (auto& w : writers) w.join();
    pump(50);
    EXPECT_EQ(torn, 0) << "of " << checks << " looks at the menu";
    // The menu shown at the end is the last one written.
    std::vector<std::string> last;
    for (const auto& item : tray.items()) last.push_back(item.separator ? "" : item.text);
    EXPECT_EQ(tray.shown_menu(), last);
    EXPECT_EQ(tray.menu_length(), 6);
}

}  // namespace
}  // namespace dz
