/*
 * Finds the focused control on the desktop through the AT-SPI accessibility bus over D-Bus.
 * connect asks the session bus for the accessibility bus address and opens its own connection to
 * that address. focused_control walks the registry's applications and their frames to the active
 * one, remembers the focused object's bus name and path, and reads its role, editable state and
 * extents. caret reuses that remembered object, so it answers only after a focused_control that
 * found one. Every call is synchronous with a short timeout.
 */
#include "platform/linux/atspi_focus.h"

#include <gio/gio.h>

#include <vector>

namespace dz {

namespace {

// Each object call waits at most this long; the address request in connect, which may have to
// start the bus, gets longer.
constexpr int kCallTimeoutMs = 300;
constexpr int kLaunchTimeoutMs = 3000;

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRoot = "/org/a11y/atspi/accessible/root";

// Roles and states of the AT-SPI interface.
constexpr uint32_t kRolePasswordText = 40;
constexpr uint32_t kTextRoles[] = {11 /* combo box */, 40, 60 /* terminal */, 61 /* text */, 73 /* paragraph */,
                                   77 /* edit bar */, 79 /* entry */, 82 /* document frame */,
                                   94 /* document text */, 95 /* document web */};
constexpr int kStateActive = 1;
constexpr int kStateEditable = 7;
constexpr int kStateFocused = 12;

// Limits of one search, so a huge tree cannot keep the thread.
constexpr size_t kMaxApps = 64;
constexpr size_t kMaxFrames = 32;

using Ref = std::pair<std::string, std::string>;  // bus name, object path

// Reads one state bit from word bit/32 at position bit%32: bit 12 is bit 12 of the first word. A
// bit beyond the returned words counts as off.
bool has_state(GVariant* states, int bit) {
    // (au): two 32-bit words of state bits.
    GVariant* arr = g_variant_get_child_value(states, 0);
    gsize n = 0;
    const guint32* words = static_cast<const guint32*>(g_variant_get_fixed_array(arr, &n, sizeof(guint32)));
    bool on = size_t(bit / 32) < n && (words[bit / 32] >> (bit % 32)) & 1u;
    g_variant_unref(arr);
    return on;
}

// Collects the (bus name, path) pairs of a children or matches reply; the strings are copied
// before the reply is released.
std::vector<Ref> refs_of(GVariant* reply) {
    // (a(so))
    std::vector<Ref> out;
    GVariant* arr = g_variant_get_child_value(reply, 0);
    GVariantIter it;
    g_variant_iter_init(&it, arr);
    const char* name;
    const char* path;
    while (g_variant_iter_next(&it, "(&s&o)", &name, &path)) out.emplace_back(name, path);
    g_variant_unref(arr);
    return out;
}

}  // namespace

std::unique_ptr<AtspiFocus> AtspiFocus::connect() {
    GError* err = nullptr;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!session) {
        g_clear_error(&err);
        return nullptr;
    }
    // Starts the accessibility bus when the session has not yet.
    GVariant* r = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                              nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                              kLaunchTimeoutMs, nullptr, &err);
    // The session bus is used only to learn the accessibility bus address and is released right
    // after.
    g_object_unref(session);
    if (!r) {
        g_clear_error(&err);
        return nullptr;
    }
    const char* address = nullptr;
    g_variant_get(r, "(&s)", &address);
    GDBusConnection* bus = nullptr;
    // An empty address leaves bus null, and connect fails.
    if (address && *address)
        bus = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &err);
    g_variant_unref(r);
    g_clear_error(&err);
    if (!bus) return nullptr;
    // A closed connection does not end the process; closed() reports it instead.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    return std::unique_ptr<AtspiFocus>(new AtspiFocus(bus));
}

AtspiFocus::~AtspiFocus() {
    if (bus_) {
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
}

bool AtspiFocus::closed() const {
    return g_dbus_connection_is_closed(bus_);
}

// Returns the reply, or null on any failure, with the error text discarded. NO_AUTO_START keeps a
// call from launching a missing service, and the reply must match reply_type.
GVariant* AtspiFocus::call(const std::string& name, const std::string& path, const char* iface,
                           const char* method, GVariant* args, const char* reply_type) {
    GError* err = nullptr;
    GVariant* r = g_dbus_connection_call_sync(bus_, name.c_str(), path.c_str(), iface, method, args,
                                              G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                              kCallTimeoutMs, nullptr, &err);
    g_clear_error(&err);
    return r;
}

// Applications and frames are capped at kMaxApps and kMaxFrames. The first active frame decides
// the answer; later frames and applications are not searched.
std::optional<Ref> AtspiFocus::find_focused() {
    GVariant* apps_reply = call(kRegistry, kRoot, kAccessible, "GetChildren", nullptr, "(a(so))");
    if (!apps_reply) return std::nullopt;
    std::vector<Ref> apps = refs_of(apps_reply);
    g_variant_unref(apps_reply);
    if (apps.size() > kMaxApps) apps.resize(kMaxApps);

    for (const Ref& app : apps) {
        GVariant* frames_reply = call(app.first, app.second, kAccessible, "GetChildren", nullptr, "(a(so))");
        if (!frames_reply) continue;
        std::vector<Ref> frames = refs_of(frames_reply);
        g_variant_unref(frames_reply);
        if (frames.size() > kMaxFrames) frames.resize(kMaxFrames);
        for (const Ref& frame : frames) {
            GVariant* st = call(frame.first, frame.second, kAccessible, "GetState", nullptr, "(au)");
            if (!st) continue;
            const bool active = has_state(st, kStateActive);
            const bool focused = has_state(st, kStateFocused);
            g_variant_unref(st);
            if (!active) continue;
            // An active frame that is itself focused is the answer.
            if (focused) return frame;
            // The focused descendant of the active window, in one request.
            GVariantBuilder states;
            g_variant_builder_init(&states, G_VARIANT_TYPE("ai"));
            // The state set is given as two 32-bit words, with only the focused bit set, in the
            // first.
            g_variant_builder_add(&states, "i", gint32(1u << kStateFocused));
            g_variant_builder_add(&states, "i", gint32(0));
            GVariant* rule = g_variant_new("(aiia{ss}iaiiasib)", &states, 1 /* all */, nullptr, 1, nullptr, 1,
                                           nullptr, 1, FALSE);
            GVariant* m = call(frame.first, frame.second, "org.a11y.atspi.Collection", "GetMatches",
                               g_variant_new("(@(aiia{ss}iaiiasib)uib)", rule, 1u /* canonical */, 1, TRUE),
                               "(a(so))");
            if (!m) return std::nullopt;
            std::vector<Ref> hits = refs_of(m);
            g_variant_unref(m);
            if (hits.empty()) return std::nullopt;
            return hits.front();
        }
    }
    return std::nullopt;
}

std::optional<FocusedControl> AtspiFocus::focused_control() {
    // Cleared first, so that a failed search leaves caret() with nothing to ask.
    name_.clear();
    path_.clear();
    std::optional<Ref> ref = find_focused();
    if (!ref) return std::nullopt;
    name_ = ref->first;
    path_ = ref->second;

    FocusedControl fc;
    uint32_t role = 0;
    if (GVariant* r = call(name_, path_, kAccessible, "GetRole", nullptr, "(u)")) {
        g_variant_get(r, "(u)", &role);
        g_variant_unref(r);
    }
    bool editable = false;
    if (GVariant* st = call(name_, path_, kAccessible, "GetState", nullptr, "(au)")) {
        editable = has_state(st, kStateEditable);
        g_variant_unref(st);
    }
    // The password role is also in kTextRoles, so a password field counts as text-like too.
    fc.password = role == kRolePasswordText;
    fc.text_like = editable;
    for (uint32_t t : kTextRoles)
        if (role == t) fc.text_like = true;
    if (GVariant* e = call(name_, path_, "org.a11y.atspi.Component", "GetExtents", g_variant_new("(u)", 0u),
                           "((iiii))")) {
        gint32 x, y, w, h;
        g_variant_get(e, "((iiii))", &x, &y, &w, &h);
        g_variant_unref(e);
        // Width and height must be positive; the far edges are summed in 64 bits before narrowing
        // to int.
        if (w > 0 && h > 0) fc.rect = DesktopRect{x, y, int(int64_t(x) + w), int(int64_t(y) + h)};
    }
    return fc;
}

std::optional<DesktopPoint> AtspiFocus::caret() {
    if (name_.empty()) return std::nullopt;
    // The caret offset is the Text interface's CaretOffset property; a value that is not int32, or
    // a negative one, gives none.
    GVariant* r = call(name_, path_, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", "org.a11y.atspi.Text", "CaretOffset"), "(v)");
    if (!r) return std::nullopt;
    GVariant* v = nullptr;
    g_variant_get(r, "(v)", &v);
    g_variant_unref(r);
    gint32 offset = -1;
    if (v && g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) offset = g_variant_get_int32(v);
    if (v) g_variant_unref(v);
    if (offset < 0) return std::nullopt;

    auto extents = [&](gint32 at, gint32& x, gint32& y, gint32& w, gint32& h) {
        GVariant* e = call(name_, path_, "org.a11y.atspi.Text", "GetCharacterExtents", g_variant_new("(iu)", at, 0u),
                           "(iiii)");
        if (!e) return false;
        g_variant_get(e, "(iiii)", &x, &y, &w, &h);
        g_variant_unref(e);
        // An extent with zero width and zero height counts as no position.
        return w > 0 || h > 0;
    };
    gint32 x = 0, y = 0, w = 0, h = 0;
    // The point is the character's left edge at its vertical middle: y 100 and h 20 give 110.
    if (extents(offset, x, y, w, h)) return DesktopPoint{x, int((int64_t(y) * 2 + h) / 2)};
    // After the last character the caret stands at its right edge.
    if (offset > 0 && extents(offset - 1, x, y, w, h)) return DesktopPoint{int(int64_t(x) + w), int((int64_t(y) * 2 + h) / 2)};
    return std::nullopt;
}

}  // namespace dz
