/*
 * Registers three asynchronous launcher commands: warming the search worker, running one file
 * query, and building a file preview. Each failure becomes an error outcome that carries its
 * message text. stop_search_worker does nothing when no SearchWorkers state has been registered.
 */
#include "spotlight/search_commands.h"

#include "core/path_argument.h"
#include "spotlight/file_preview.h"
#include "spotlight/file_search.h"
#include "spotlight/search_worker.h"

namespace dz {

void stop_search_worker(App& app) {
    if (auto* workers = app.states.try_get<SearchWorkers>()) workers->stop();
}

void register_search_commands(CommandTable& t) {
    t.add("spotlight_warm", Mode::Async, [](Call& c) {
        auto* workers = c.app().states.try_get<SearchWorkers>();
        // When no worker state is registered yet, the command answers with the same not-ready
        // error as a failed start.
        if (!workers) return Outcome::error(kWorkerNotReady);
        if (Status s = workers->warm(); !s) return Outcome::error(s.message());
        return Outcome::null();
    });
    t.add("spotlight_files", Mode::Async, [](Call& c) {
        std::string query = c.text("query");
        uint64_t seq = c.unsigned_int("seq");
        return spotlight_files(c.app(), query, seq);
    });
    t.add("spotlight_preview", Mode::Async, [](Call& c) {
        auto preview = build_preview(path_argument(c));
        if (!preview) return Outcome::error(preview.message());
        return Outcome::value_of(std::move(preview.value()));
    });
}

}  // namespace dz
