// Shared by the benchmarks that compare the program with a bare view: the
// reference child (one WebKitGTK view of a static page, nothing else) and
// the reading of a numeric setting from the environment.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>

namespace dz::bench {

inline int run_bare_view(int width, int height) {
    gtk_init(nullptr, nullptr);
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(win), width, height);
    WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    gtk_widget_show_all(win);
    webkit_web_view_load_html(view, "<html><body><h1>bare</h1></body></html>", "http://localhost/");
    gtk_main();
    return 0;
}

// The variable's value, at least `least`; `fallback` when it is not set.
inline int env_int(const char* name, int fallback, int least) {
    const char* v = std::getenv(name);
    return v ? std::max(least, std::atoi(v)) : fallback;
}

}  // namespace dz::bench
