/*
 * Keeps GTK on X11 while handing the user's own GDK_BACKEND back to programs started for them.
 * use_x11_backend records in one process-wide BackendChoice what it replaced; user_environment,
 * restore_user_backend and user_launch_context read that record to undo the change for child
 * environments and launch contexts.
 */
#include "platform/linux/gdk_backend.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>

namespace dz {
namespace {

constexpr const char* kVariable = "GDK_BACKEND";
constexpr const char* kX11 = "x11";

BackendChoice& choice_state() {
    static BackendChoice choice;
    return choice;
}

bool names_variable(const std::string& entry) {
    const size_t n = std::strlen(kVariable);
    // Requires "=" right after the name: "GDK_BACKEND=x11" matches, while "GDK_BACKENDS=a" and a
    // bare "GDK_BACKEND" do not.
    return entry.size() > n && entry.compare(0, n, kVariable) == 0 && entry[n] == '=';
}

}  // namespace

void use_x11_backend() {
    BackendChoice& choice = choice_state();
    const char* before = std::getenv(kVariable);
    // Already x11 by the user's own choice: their programs keep it.
    if (!(before && std::strcmp(before, kX11) == 0)) {
        choice.overridden = true;
        if (before) choice.user_value = before;
        setenv(kVariable, kX11, 1);
    }
    // Called even when the variable was already x11, so GTK is limited to X11 either way.
    gdk_set_allowed_backends(kX11);
}

const BackendChoice& backend_choice() { return choice_state(); }

std::vector<std::string> user_environment(const std::vector<std::string>& env, const BackendChoice& choice) {
    // Every GDK_BACKEND entry is removed, then the user's value is added back; a user who had none
    // gets none.
    if (!choice.overridden) return env;
    std::vector<std::string> out;
    out.reserve(env.size() + 1);
    for (const auto& entry : env)
        if (!names_variable(entry)) out.push_back(entry);
    if (choice.user_value) out.push_back(std::string(kVariable) + "=" + *choice.user_value);
    return out;
}

void restore_user_backend(GAppLaunchContext* context, const BackendChoice& choice) {
    // Without an override the context already carries the user's value, so it is left alone.
    if (!context || !choice.overridden) return;
    if (choice.user_value)
        g_app_launch_context_setenv(context, kVariable, choice.user_value->c_str());
    else
        g_app_launch_context_unsetenv(context, kVariable);
}

GAppLaunchContext* user_launch_context() {
    GAppLaunchContext* context = nullptr;
    // GDK objects belong to the main thread; elsewhere a plain context does.
    if (g_main_context_is_owner(g_main_context_default()))
        if (GdkDisplay* display = gdk_display_get_default())
            context = G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display));
    if (!context) context = g_app_launch_context_new();
    restore_user_backend(context, backend_choice());
    return context;
}

}  // namespace dz
