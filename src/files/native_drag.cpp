/*
 * Keeps the paths that exist, hands the drag to the DragSource on the main thread and blocks the
 * caller on a promise until the drag reports its end.
 */
#include "files/native_drag.h"

#include "platform/drag_source.h"

#include <sys/stat.h>

#include <future>
#include <memory>

namespace dz {

std::vector<std::string> existing_paths(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) {
        struct stat st {};
        if (!p.empty() && p.find('\0') == std::string::npos && ::stat(p.c_str(), &st) == 0) out.push_back(p);
    }
    return out;
}

Status run_file_drag_out(App& app, const std::vector<std::string>& paths) {
    DragOffer offer;
    offer.paths = existing_paths(paths);
    if (offer.paths.empty()) return Status::fail("arquivo para arrastar não encontrado");
    auto* source = app.states.try_get<DragSource>();
    if (!source) return Status::fail("não foi possível iniciar o arraste nativo");

    // One reply: the drag's end, or a lost reply when the main thread
    // dropped the task without running it.
    auto reply = std::make_shared<std::promise<Status>>();
    std::future<Status> ended = reply->get_future();
    app.shell.post_main([source, offer = std::move(offer), reply]() mutable {
        // The extra holder lets the callback fulfil the promise once: the first call moves it out,
        // and a repeated call finds it empty.
        auto once = std::make_shared<std::shared_ptr<std::promise<Status>>>(std::move(reply));
        source->start(offer, [once](Status s) {
            if (auto p = std::move(*once)) p->set_value(std::move(s));
        });
    });
    // The posted task is then the only owner, so a task destroyed unrun breaks the promise and
    // get() throws.
    reply.reset();
    try {
        return ended.get();
    } catch (const std::future_error&) {
        return Status::fail("não foi possível iniciar o arraste nativo");
    }
}

}  // namespace dz
