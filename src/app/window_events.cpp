#include "app/window_events.h"

#include "desktop/windows.h"

namespace dz {

bool handle_window_event(App& app, const std::string& label, const WindowEvent& ev) {
    if (label == "main" && ev.kind != WindowEvent::Kind::CloseRequested) {
        Json payload = Json::object();
        Json position = Json::object();
        position["x"] = ev.x;
        position["y"] = ev.y;
        switch (ev.kind) {
            case WindowEvent::Kind::DragEnter:
            case WindowEvent::Kind::DragDrop:
                payload["phase"] = ev.kind == WindowEvent::Kind::DragEnter ? "enter" : "drop";
                payload["paths"] = ev.paths;
                payload["position"] = position;
                break;
            case WindowEvent::Kind::DragOver:
                payload["phase"] = "over";
                payload["paths"] = Json::array();
                payload["position"] = position;
                break;
            default:
                payload["phase"] = "leave";
                payload["paths"] = Json::array();
                payload["position"] = nullptr;
                break;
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
