#include "platform/linux/detached_spawn.h"

#include "platform/linux/gdk_backend.h"
#include "util/file_mode_mask.h"

#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>

extern char** environ;

namespace dz {
namespace {

// In the child, before its exec: a session of its own, no signal blocked or
// ignored, and the user's file mask (carried in `mask`). Async-signal-safe.
void detach_in_child(void* mask) {
    (void)::setsid();
    sigset_t none;
    sigemptyset(&none);
    (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) (void)::sigaction(sig, &dfl, nullptr);
    set_file_mask_in_child(mask);
}

}  // namespace

Status spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
    std::vector<std::string> owned;
    owned.reserve(args.size() + 1);
    owned.push_back(program.string());
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The program is the user's: it gets the user's GDK_BACKEND, not ours.
    std::vector<std::string> env_entries;
    for (char** e = environ; *e; ++e) env_entries.emplace_back(*e);
    env_entries = user_environment(env_entries, backend_choice());
    std::vector<char*> envp;
    for (auto& e : env_entries) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Without G_SPAWN_DO_NOT_REAP_CHILD the program is started by a child
    // that ends at once, so it is never a child of ours to reap. Descriptors
    // of ours past the standard three are closed in it.
    void* mask = reinterpret_cast<void*>(static_cast<uintptr_t>(inherited_file_mask()));
    GError* error = nullptr;
    const gboolean ok = g_spawn_async(
        nullptr, argv.data(), envp.data(),
        GSpawnFlags(G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
        detach_in_child, mask, nullptr, &error);
    if (ok) return Status::ok();
    std::string message = error ? error->message : "the program did not start";
    if (error) g_error_free(error);
    for (char& c : message)
        if (c == '\n' || c == '\r') c = ' ';
    return Status::fail(message);
}

}  // namespace dz
