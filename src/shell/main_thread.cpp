#include "shell/main_thread.h"

#include <glib.h>

namespace dz {

void post_to_main_loop(std::function<void()> fn) {
    // Always a source on the default context, never g_main_context_invoke:
    // that runs the work at once on the calling thread whenever the context
    // is free (before the loop runs, between a test's iterations), and GTK
    // would then be touched off the main thread.
    auto* boxed = new std::function<void()>(std::move(fn));
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

void run_on_main_loop(std::function<void()> fn) {
    if (g_main_context_is_owner(g_main_context_default())) {
        fn();
        return;
    }
    post_to_main_loop(std::move(fn));
}

}  // namespace dz
