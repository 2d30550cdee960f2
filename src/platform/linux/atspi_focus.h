#pragma once
// The focused control and its text caret through AT-SPI2, spoken directly
// over its D-Bus bus with GDBus: roles, states, extents and the caret
// offset, never the text. Every call gives up after a few hundred
// milliseconds, so an application that hangs cannot stall the caller.
// Used by one thread; holds no process-wide state.

#include "platform/typing_desktop.h"

#include <memory>
#include <optional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;
typedef struct _GVariantType GVariantType;

namespace dz {

class AtspiFocus {
public:
    // Connects to the accessibility bus of the session; null when there is
    // none.
    static std::unique_ptr<AtspiFocus> connect();
    ~AtspiFocus();

    // Finds the control with the keyboard focus in the active window and
    // remembers it for caret(); none when there is none.
    std::optional<FocusedControl> focused_control();
    // The caret of the remembered control.
    std::optional<DesktopPoint> caret();
    // The bus itself went away.
    bool closed() const;

private:
    explicit AtspiFocus(GDBusConnection* c) : bus_(c) {}
    GVariant* call(const std::string& name, const std::string& path, const char* iface, const char* method,
                   GVariant* args, const char* reply_type);
    std::optional<std::pair<std::string, std::string>> find_focused();

    GDBusConnection* bus_;
    std::string name_, path_;  // the remembered control
};

}  // namespace dz
