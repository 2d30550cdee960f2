#include "app/window_events.h"

#include "desktop/windows.h"

namespace dz {
namespace {

const char* drag_phase(WindowEvent::Kind kind) {
    switch (kind) {
        case WindowEvent::Kind::DragEnter: return "enter";
        case WindowEvent::Kind::DragOver: return "over";
        case WindowEvent::Kind::DragDrop: return "drop";
        default: return "leave";
    }
}

}  // namespace

bool handle_window_event(App& app, const std::string& label, const WindowEvent& ev) {
    if (label == "main" && ev.kind != WindowEvent::Kind::CloseRequested) {
        const bool with_paths = ev.kind == WindowEvent::Kind::DragEnter || ev.kind == WindowEvent::Kind::DragDrop;
        // Built on the fly, so written with its keys in sorted order.
        Json payload = Json::object();
        payload["paths"] = Json::array();
        if (with_paths) {
            // A name that is not UTF-8 cannot travel as JSON text; it is
            // left out rather than reach the page altered.
            for (const auto& p : ev.paths)
                if (valid_utf8(p)) payload["paths"].push_back(p);
        }
        payload["phase"] = drag_phase(ev.kind);
        if (ev.kind == WindowEvent::Kind::DragLeave) {
            payload["position"] = nullptr;
        } else {
            Json position = Json::object();
            position["x"] = ev.x;
            position["y"] = ev.y;
            payload["position"] = position;
        }
        app.shell.emit("morvek_files_drag", payload);
        return false;
    }
    if (label == "login" && ev.kind == WindowEvent::Kind::CloseRequested) {
        close_login_window(app);
        return true;
    }
    return false;
}

}  // namespace dz
