// Start-up: single instance first, then files and state, then the shell.

#include "app/app.h"
#include "app/data_dir.h"
#include "app/dispatcher.h"
#include "context/app_context.h"
#include "shell/gtk_shell.h"
#include "shell/single_instance.h"
#include "shell/state_registry.h"

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

struct ContextJob {
    std::optional<dz::AppContext> ctx;
    bool failed = false;
};

void* build_context_thread(void* p) {
    auto* job = static_cast<ContextJob*>(p);
    try {
        job->ctx = dz::build_app_context(dz::embedded_assets(), dz::script_hashes());
    } catch (...) {
        job->failed = true;
    }
    return nullptr;
}

// The application context is large; it is built on a thread with an 8 MiB stack.
std::optional<dz::AppContext> build_context() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u * 1024 * 1024);
    ContextJob job;
    pthread_t t;
    if (pthread_create(&t, &attr, build_context_thread, &job) != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
        std::exit(101);
    }
    pthread_attr_destroy(&attr);
    pthread_join(t, nullptr);
    if (job.failed || !job.ctx) return std::nullopt;
    return job.ctx;
}

bool automation_requested() {
    const char* a = std::getenv("DEVODUZOR_AUTOMATION");
    return a && std::string_view(a) == "1";
}

}  // namespace

int main(int argc, char** argv) {
    // A second start must write nothing: the lock comes before any file.
    dz::SingleInstance instance;
    if (!instance.acquire(dz::kAppIdentifier)) {
        instance.hand_over(argc, argv);
        return 0;
    }

    dz::StateRegistry states;

    auto ctx = build_context();
    if (!ctx) {
        std::fprintf(stderr, "building the application context failed\n");
        return 101;
    }

    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "failed to run DevoduZor: cannot open the display\n");
        return 101;
    }
    instance.listen();

    dz::ShellOptions opts;
    opts.data_dir = dz::data_dir();
    opts.automation = automation_requested();
    dz::GtkShell shell(*ctx, opts);
    dz::App app{shell, states};
    static const dz::CommandTable table = dz::build_command_table();
    shell.set_invoke_handler([&app](dz::Invocation inv) { dz::handle_invoke(table, app, std::move(inv)); });

    return shell.run([] {});
}
