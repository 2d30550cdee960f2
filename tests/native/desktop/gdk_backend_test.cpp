/*
 * These tests check how the GDK_BACKEND value the program chose for itself is undone before
 * reaching other programs. user_environment rewrites an environment list from a BackendChoice,
 * whose parts act as "set by us" and "the user's earlier value". restore_user_backend is checked
 * end to end: a GIO launch context is given to a real shell script started through a desktop
 * entry, and the test reads the value the script recorded.
 */
#include "platform/linux/gdk_backend.h"

#include "data_folder_fixture.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using dz::BackendChoice;
using dz::test::ScopedEnv;
using dz::test::TempFolder;
using dz::test::write_file;

TEST(UserEnvironment, GivesTheUsersGdkBackendBack) {
    const std::vector<std::string> ours = {"HOME=/h", "GDK_BACKEND=x11", "GDK_BACKEND_X=1", "DISPLAY=:1"};
    struct Case {
        const char* what;
        BackendChoice choice;
        std::vector<std::string> env;
        std::vector<std::string> want;
    };
    // The user's value is appended after the other entries, which keep their order. An empty
    // earlier value comes back as "GDK_BACKEND=", not as a removal. When the setting was the
    // user's own, nothing changes.
    const Case cases[] = {
        {"set by us over nothing: removed", {true, std::nullopt}, ours, {"HOME=/h", "GDK_BACKEND_X=1", "DISPLAY=:1"}},
        {"set by us over the user's value: that value again",
         {true, "wayland"},
         ours,
         {"HOME=/h", "GDK_BACKEND_X=1", "DISPLAY=:1", "GDK_BACKEND=wayland"}},
        {"the user's own x11: left alone", {false, std::nullopt}, ours, ours},
        {"an empty user value stays empty", {true, ""}, {"GDK_BACKEND=x11"}, {"GDK_BACKEND="}},
        {"nothing to remove", {true, std::nullopt}, {"A=1"}, {"A=1"}},
    };
    for (const auto& c : cases) EXPECT_EQ(dz::user_environment(c.env, c.choice), c.want) << c.what;
}

// What a program started through a launch context finds in GDK_BACKEND.
std::string backend_seen_by_launched_program(const BackendChoice& choice) {
    TempFolder dir;
    const auto out = dir.path() / "seen";
    const auto script = dir.path() / "record.sh";
    // The script writes to a .tmp file and renames it, so the file appears only when whole.
    // `${GDK_BACKEND-unset}` prints "unset" only when the variable is absent, not when it is
    // empty.
    write_file(script, "#!/bin/sh\necho \"${GDK_BACKEND-unset}\" > \"" + out.string() + ".tmp\" && mv \"" +
                           out.string() + ".tmp\" \"" + out.string() + "\"\n");
    // Execute permission is needed for Exec to run the script.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    GKeyFile* key_file = g_key_file_new();
    g_key_file_set_string(key_file, "Desktop Entry", "Type", "Application");
    g_key_file_set_string(key_file, "Desktop Entry", "Name", "Recorder");
    g_key_file_set_string(key_file, "Desktop Entry", "Exec", script.c_str());
    GDesktopAppInfo* info = g_desktop_app_info_new_from_keyfile(key_file);
    g_key_file_unref(key_file);
    if (!info) return "no app info";
    GAppLaunchContext* context = g_app_launch_context_new();
    dz::restore_user_backend(context, choice);
    GError* error = nullptr;
    const bool ok = g_app_info_launch(G_APP_INFO(info), nullptr, context, &error);
    g_object_unref(context);
    g_object_unref(info);
    // A launch failure returns its message as the result, so the test's mismatch shows why.
    if (!ok) {
        std::string message = error ? error->message : "launch failed";
        if (error) g_error_free(error);
        return message;
    }
    // Launching does not wait for the script, so the file is polled every 10 ms for up to 20 s. On
    // timeout, the read gives an empty string.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(out);
    std::string seen;
    std::getline(in, seen);
    return seen;
}

TEST(UserLaunchContext, ALaunchedProgramSeesTheUsersGdkBackend) {
    ScopedEnv env;
    // The launched program inherits GDK_BACKEND=x11 from this process unless the context changes
    // it. That gives the three expected results: removed, replaced with "wayland", and left as
    // x11.
    env.set("GDK_BACKEND", "x11");  // as the program runs after choosing X11
    EXPECT_EQ(backend_seen_by_launched_program({true, std::nullopt}), "unset");
    EXPECT_EQ(backend_seen_by_launched_program({true, "wayland"}), "wayland");
    EXPECT_EQ(backend_seen_by_launched_program({false, std::nullopt}), "x11");
}

}  // namespace
