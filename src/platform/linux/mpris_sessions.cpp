/*
 * Finds and drives media players on the D-Bus session bus through the MPRIS interfaces. One shared
 * connection is cached under mu_, and each caller gets its own reference. list() asks the bus for
 * names under the MPRIS prefix, reads each player's PlaybackStatus, follows playerctld's order
 * when it is running, and picks the current player from the per-player state in seen_. A player
 * whose call timed out is skipped for kMprisHungPause. wait_for_change subscribes once per
 * connection to owner changes of MPRIS names, then blocks on a WakeSignal that the main-loop
 * handler notifies.
 */
#include "platform/linux/mpris_sessions.h"

#include "platform/linux/gdk_backend.h"
#include "platform/linux/media_art_reader.h"
#include "platform/linux/user_launch.h"
#include "shell/main_thread.h"
#include "util/utf8_text.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <future>
#include <memory>

#include "platform/linux/x11_browser_windows.h"
#undef Status

namespace dz {

namespace {

// The trailing dot means only names below the MPRIS root match. playerctld's name matches as well,
// so it is tested first when names are listed.
constexpr const char* kPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kPlayerctld = "org.mpris.MediaPlayer2.playerctld";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootIface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerIface = "org.mpris.MediaPlayer2.Player";
constexpr auto kListingFresh = std::chrono::milliseconds(300);

struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct ConnUnref {
    void operator()(GDBusConnection* c) const { g_object_unref(c); }
};
using ConnPtr = std::unique_ptr<GDBusConnection, ConnUnref>;

// Holds either a reply or the details of the failure, and converts to true only when a reply came.
struct Reply {
    VariantPtr v;
    std::string error;
    bool timed_out = false;
    std::string remote;  // the D-Bus error name, when the peer sent one
    explicit operator bool() const { return v != nullptr; }
};

// An error text on one line and of a sane length: a player's own error
// message may be of any size, and it becomes a command's reply.
std::string one_line(std::string_view text) {
    constexpr size_t kMaxUnits = 512;
    // Cutting to four bytes per unit before the UTF-8 repair keeps a huge message from being
    // converted whole; the text is then cut to 512 UTF-16 units.
    std::string s = lossy_utf8(text.substr(0, kMaxUnits * 4));
    s = std::string(cut_utf16_units(s, kMaxUnits));
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

// A blocking call with kMprisCallTimeoutMs and NO_AUTO_START, so a name that is not running is not
// started by the bus. A null type skips checking the reply, and a floating params value is
// consumed by GLib.
Reply call(GDBusConnection* c, const char* dest, const char* path, const char* iface, const char* method,
           GVariant* params, const GVariantType* type) {
    Reply r;
    GError* err = nullptr;
    GVariant* v = g_dbus_connection_call_sync(c, dest, path, iface, method, params, type,
                                              G_DBUS_CALL_FLAGS_NO_AUTO_START, kMprisCallTimeoutMs, nullptr, &err);
    if (v) {
        r.v.reset(v);
        return r;
    }
    if (err) {
        r.timed_out = g_error_matches(err, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
        // The remote error name is read before stripping, because stripping removes it from the
        // message.
        if (gchar* name = g_dbus_error_get_remote_error(err)) {
            r.remote = name;
            g_free(name);
        }
        g_dbus_error_strip_remote_error(err);
        r.error = one_line(err->message);
        g_error_free(err);
    } else {
        // GLib returned neither a value nor an error; the reply still carries a reason.
        r.error = "no answer";
    }
    return r;
}

// A property's value, unboxed.
Reply get_prop(GDBusConnection* c, const std::string& name, const char* iface, const char* prop) {
    Reply r = call(c, name.c_str(), kPath, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", iface, prop),
                   G_VARIANT_TYPE("(v)"));
    if (!r) return r;
    GVariant* inner = nullptr;
    // Properties.Get answers (v). The inner value, a new reference, replaces the outer one, which
    // reset frees.
    g_variant_get(r.v.get(), "(v)", &inner);
    r.v.reset(inner);
    return r;
}

Reply get_all(GDBusConnection* c, const std::string& name, const char* iface) {
    Reply r = call(c, name.c_str(), kPath, "org.freedesktop.DBus.Properties", "GetAll", g_variant_new("(s)", iface),
                   G_VARIANT_TYPE("(a{sv})"));
    if (!r) return r;
    // GetAll answers (a{sv}); child 0 is the dictionary itself.
    r.v.reset(g_variant_get_child_value(r.v.get(), 0));
    return r;
}

// A member of an a{sv}, unboxed; null when missing.
VariantPtr member(GVariant* dict, const char* key) {
    if (!dict) return nullptr;
    // For an a{sv}, the lookup returns the value already taken out of its variant.
    return VariantPtr(g_variant_lookup_value(dict, key, nullptr));
}

std::string text_member(GVariant* dict, const char* key) {
    VariantPtr v = member(dict, key);
    // A missing key or a value that is not a string gives empty text.
    if (!v || !g_variant_is_of_type(v.get(), G_VARIANT_TYPE_STRING)) return {};
    return g_variant_get_string(v.get(), nullptr);
}

// A boolean member; `absent` when missing or of another type.
bool flag_member(GVariant* dict, const char* key, bool absent) {
    VariantPtr v = member(dict, key);
    if (!v || !g_variant_is_of_type(v.get(), G_VARIANT_TYPE_BOOLEAN)) return absent;
    return g_variant_get_boolean(v.get());
}

Json variant_json(GVariant* v) {
    const GVariantType* t = g_variant_get_type(v);
    if (g_variant_type_equal(t, G_VARIANT_TYPE_STRING) || g_variant_type_equal(t, G_VARIANT_TYPE_OBJECT_PATH))
        return Json(g_variant_get_string(v, nullptr));
    // Only the array of pointers is freed, because g_variant_get_strv lends the strings from v.
    if (g_variant_type_equal(t, G_VARIANT_TYPE_STRING_ARRAY)) {
        Json a = Json::array();
        gsize n = 0;
        const gchar** items = g_variant_get_strv(v, &n);
        for (gsize i = 0; i < n; ++i) a.push_back(items[i]);
        g_free(items);
        return a;
    }
    if (g_variant_type_equal(t, G_VARIANT_TYPE_BOOLEAN)) return Json(static_cast<bool>(g_variant_get_boolean(v)));
    if (g_variant_type_equal(t, G_VARIANT_TYPE_INT32)) return Json(g_variant_get_int32(v));
    if (g_variant_type_equal(t, G_VARIANT_TYPE_UINT32)) return Json(g_variant_get_uint32(v));
    if (g_variant_type_equal(t, G_VARIANT_TYPE_INT64)) return Json(g_variant_get_int64(v));
    if (g_variant_type_equal(t, G_VARIANT_TYPE_UINT64)) return Json(g_variant_get_uint64(v));
    if (g_variant_type_equal(t, G_VARIANT_TYPE_DOUBLE)) return Json(g_variant_get_double(v));
    // Any other type, such as int16, bytes or a nested dictionary, becomes null, so odd metadata
    // never fails the whole conversion.
    return Json(nullptr);
}

Json metadata_json(GVariant* dict) {
    Json out = Json::object();
    if (!dict || !g_variant_is_of_type(dict, G_VARIANT_TYPE_VARDICT)) return out;
    GVariantIter it;
    g_variant_iter_init(&it, dict);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // The key is borrowed from the dictionary, and the value is a new reference that is released
    // on each turn. A repeated key keeps its last value.
    while (g_variant_iter_next(&it, "{&sv}", &key, &value)) {
        out[key] = variant_json(value);
        g_variant_unref(value);
    }
    return out;
}

std::optional<PlaybackStatus> status_of(GVariant* v) {
    if (!v || !g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) return std::nullopt;
    std::string_view s = g_variant_get_string(v, nullptr);
    if (s == "Playing") return PlaybackStatus::Playing;
    if (s == "Paused") return PlaybackStatus::Paused;
    // Any other string, such as Stopped, counts as Other; a value that is not a string gives no
    // status.
    return PlaybackStatus::Other;
}

}  // namespace

MprisSessions::MprisSessions() : x_(std::make_unique<x11::Connection>("media")) {}

// The subscription is removed before its connection is released.
MprisSessions::~MprisSessions() {
    if (signal_conn_) {
        g_dbus_connection_signal_unsubscribe(signal_conn_, owner_sub_);
        g_object_unref(signal_conn_);
    }
    if (conn_) g_object_unref(conn_);
}

MediaSessions::Wait MprisSessions::wait_for_change(std::chrono::milliseconds max) {
    ConnPtr c(connection());
    if (!c) return Wait::Unsupported;
    // This branch runs on the first call and whenever connection() has handed out a new connection
    // since. The subscription moves to that connection.
    if (signal_conn_ != c.get()) {
        if (signal_conn_) {
            g_dbus_connection_signal_unsubscribe(signal_conn_, owner_sub_);
            g_object_unref(signal_conn_);
        }
        // A reference of its own, separate from conn_, keeps the subscribed connection alive after
        // forget() drops conn_.
        signal_conn_ = static_cast<GDBusConnection*>(g_object_ref(c.get()));
        // Delivered on the main loop (this thread has no context of its
        // own); the handler only posts the wake. Players' PropertiesChanged
        // are not asked for: the watcher polls while a player is there, and
        // a player may send megabytes in them.
        auto wake = +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                        gpointer self) { static_cast<WakeSignal*>(self)->notify(); };
        // The namespace flag matches names equal to or below org.mpris.MediaPlayer2. changed_ is
        // the handler's data, so it has to outlive the subscription, which the destructor removes.
        owner_sub_ = g_dbus_connection_signal_subscribe(
            signal_conn_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
            "org.mpris.MediaPlayer2", G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE, wake, &changed_, nullptr);
        // A player may have come between the caller's last look and now.
        return Wait::Changed;
    }
    // Later calls block on changed_ for at most max.
    return changed_.wait(max) ? Wait::Changed : Wait::TimedOut;
}

// Returns a new reference that the caller must drop; callers wrap it in ConnPtr. A closed
// connection is replaced through g_bus_get_sync, and null means there is no session bus.
GDBusConnection* MprisSessions::connection() {
    std::lock_guard<std::mutex> lk(mu_);
    if (!conn_ || g_dbus_connection_is_closed(conn_)) {
        if (conn_) g_object_unref(conn_);
        conn_ = nullptr;
        GError* err = nullptr;
        conn_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
        if (err) g_error_free(err);
        if (!conn_) return nullptr;
    }
    return static_cast<GDBusConnection*>(g_object_ref(conn_));
}

Status MprisSessions::open() {
    ConnPtr c(connection());
    if (!c) return Status::fail("sem barramento de sessão D-Bus");
    return Status::ok();
}

// Drops only the cached reference, so the next connection() fetches the bus again. signal_conn_ is
// left alone until wait_for_change sees the new connection.
void MprisSessions::forget() {
    std::lock_guard<std::mutex> lk(mu_);
    if (conn_) g_object_unref(conn_);
    conn_ = nullptr;
}

bool MprisSessions::hung(const std::string& name) {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = seen_.find(name);
    // An unknown name is never hung; a known one is hung only until its pause ends.
    return it != seen_.end() && std::chrono::steady_clock::now() < it->second.hung_until;
}

void MprisSessions::note_timeout(const std::string& name, int) {
    std::lock_guard<std::mutex> lk(mu_);
    // Creates the player's entry if it is missing, so the pause holds even before list() has seen
    // the player.
    seen_[name].hung_until = std::chrono::steady_clock::now() + kMprisHungPause;
}

std::optional<PlaybackStatus> MprisSessions::read_status(GDBusConnection* c, const std::string& name) {
    // Skipping a hung player keeps one stuck player from costing a full call timeout on every
    // pass.
    if (hung(name)) return std::nullopt;
    Reply r = get_prop(c, name, kPlayerIface, "PlaybackStatus");
    if (!r) {
        if (r.timed_out) note_timeout(name, 0);
        return std::nullopt;
    }
    return status_of(r.v.get());
}

Result<MprisSessions::Listing> MprisSessions::list() {
    ConnPtr c(connection());
    if (!c) return Result<Listing>::fail("sem barramento de sessão D-Bus");
    Reply names = call(c.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                       nullptr, G_VARIANT_TYPE("(as)"));
    if (!names) return Result<Listing>::fail(names.error);
    std::vector<std::string> players;
    bool playerctld = false;
    {
        GVariantIter* it = nullptr;
        const gchar* n = nullptr;
        g_variant_get(names.v.get(), "(as)", &it);
        while (g_variant_iter_next(it, "&s", &n)) {
            std::string_view name(n);
            // playerctld is tested first because it also starts with the prefix; it is kept out of
            // players.
            if (name == kPlayerctld) playerctld = true;
            else if (name.substr(0, std::char_traits<char>::length(kPrefix)) == kPrefix) players.emplace_back(name);
        }
        g_variant_iter_free(it);
    }
    // Sorted so that binary_search can be used below; it also makes the alphabetical order the
    // tie-break later on.
    std::sort(players.begin(), players.end());

    // This pass's statuses, read without holding the lock.
    std::vector<std::optional<PlaybackStatus>> status;
    status.reserve(players.size());
    // These calls may block up to the timeout, and read_status takes mu_ itself in hung and
    // note_timeout. So they run before mu_ is held at 764.
    for (const std::string& p : players) status.push_back(read_status(c.get(), p));

    std::vector<std::string> order;
    if (playerctld) {
        // playerctld's PlayerNames is kept only for names that are present now, and without
        // repeats.
        Reply r = get_prop(c.get(), kPlayerctld, "com.github.altdesktop.playerctld", "PlayerNames");
        if (r && g_variant_is_of_type(r.v.get(), G_VARIANT_TYPE_STRING_ARRAY)) {
            gsize n = 0;
            const gchar** items = g_variant_get_strv(r.v.get(), &n);
            for (gsize i = 0; i < n; ++i)
                if (std::binary_search(players.begin(), players.end(), std::string(items[i])) &&
                    std::find(order.begin(), order.end(), items[i]) == order.end())
                    order.emplace_back(items[i]);
            g_free(items);
        }
    }

    Listing out;
    auto now = std::chrono::steady_clock::now();
    // Held until return, because everything below reads and writes seen_.
    std::lock_guard<std::mutex> lk(mu_);
    // Forget players that left; note changes of the ones that answered.
    for (auto it = seen_.begin(); it != seen_.end();)
        it = std::binary_search(players.begin(), players.end(), it->first) ? std::next(it) : seen_.erase(it);
    for (size_t i = 0; i < players.size(); ++i) {
        auto [it, fresh] = seen_.try_emplace(players[i]);
        Seen& s = it->second;
        // A new player counts as active now, even when its status could not be read.
        if (fresh) s.active = now;
        // A player without a status this pass keeps its previous status and times.
        if (!status[i]) continue;
        // Example: Paused becoming Playing sets both active and started to now, while a player
        // that stays Playing keeps its earlier started.
        if (fresh || *status[i] != s.status) {
            s.active = now;
            if (*status[i] == PlaybackStatus::Playing) s.started = now;
        }
        s.status = *status[i];
    }
    if (order.empty()) {
        order = players;
        // Without playerctld, the most recently active player comes first. The sort is stable, so
        // ties stay alphabetical. Every name has an entry by now, so seen_[] adds nothing.
        std::stable_sort(order.begin(), order.end(),
                         [&](const std::string& a, const std::string& b) { return seen_[a].active > seen_[b].active; });
    } else {
        // Players that playerctld did not list are added after its order, alphabetically.
        for (const std::string& p : players)
            if (std::find(order.begin(), order.end(), p) == order.end()) order.push_back(p);
    }
    out.names = order;
    const std::string* best = nullptr;
    for (const std::string& p : order) {
        const Seen& s = seen_[p];
        if (s.status != PlaybackStatus::Playing) continue;
        // playerctld's order already puts the latest to start first.
        if (!best || (!playerctld && s.started > seen_[*best].started)) best = &p;
    }
    if (best) out.current = *best;
    else if (!order.empty()) out.current = order.front();
    return out;
}

std::optional<std::string> MprisSessions::current_session() {
    // Each call runs a full list(), including a status call to every player.
    auto l = list();
    if (!l) return std::nullopt;
    return l->current;
}

Result<std::vector<std::string>> MprisSessions::sessions() {
    auto l = list();
    if (!l) return Result<std::vector<std::string>>::fail(l.message());
    return l->names;
}

std::optional<PlaybackStatus> MprisSessions::playback_status(const std::string& session) {
    ConnPtr c(connection());
    if (!c) return std::nullopt;
    return read_status(c.get(), session);
}

Result<PlayerReport> MprisSessions::report(const std::string& session) {
    ConnPtr c(connection());
    if (!c) return Result<PlayerReport>::fail("sem barramento de sessão D-Bus");
    if (hung(session)) return Result<PlayerReport>::fail("o player não responde");
    Reply player = get_all(c.get(), session, kPlayerIface);
    if (!player) {
        if (player.timed_out) note_timeout(session, 0);
        return Result<PlayerReport>::fail(player.error);
    }
    PlayerReport out;
    // Metadata comes from the Player interface's GetAll.
    VariantPtr meta = member(player.v.get(), "Metadata");
    out.metadata = metadata_json(meta.get());
    // Identity and DesktopEntry come from the root interface. If that call fails, the report is
    // still returned with both left empty.
    Reply root = get_all(c.get(), session, kRootIface);
    if (root) {
        out.identity = text_member(root.v.get(), "Identity");
        out.desktop_entry = text_member(root.v.get(), "DesktopEntry");
    } else if (root.timed_out) {
        note_timeout(session, 0);
    }
    return out;
}

Status MprisSessions::control(const std::string& session, MediaAction action) {
    ConnPtr c(connection());
    if (!c) return Status::fail("sem barramento de sessão D-Bus");
    const char* method = "PlayPause";
    const char* can = "CanPause";
    // Each action is paired with the MPRIS capability property that must allow it.
    switch (action) {
        case MediaAction::Play: method = "Play", can = "CanPlay"; break;
        case MediaAction::Pause: method = "Pause", can = "CanPause"; break;
        case MediaAction::Toggle: method = "PlayPause", can = "CanPause"; break;
        case MediaAction::Next: method = "Next", can = "CanGoNext"; break;
        case MediaAction::Previous: method = "Previous", can = "CanGoPrevious"; break;
    }
    Reply props = get_all(c.get(), session, kPlayerIface);
    if (!props) return Status::fail(props.error);
    // A missing CanControl or capability, or one of the wrong type, counts as allowed; only an
    // explicit false refuses.
    if (!flag_member(props.v.get(), "CanControl", true) || !flag_member(props.v.get(), can, true))
        return Status::fail(kMediaControlRefused);
    Reply r = call(c.get(), session.c_str(), kPath, kPlayerIface, method, nullptr, nullptr);
    if (r) return Status::ok();
    // A player that answers NotSupported is reported as a refusal rather than as an error.
    if (r.remote == "org.freedesktop.DBus.Error.NotSupported") return Status::fail(kMediaControlRefused);
    return Status::fail(r.error);
}

Result<bool> MprisSessions::raise(const std::string& session) {
    ConnPtr c(connection());
    if (!c) return Result<bool>::fail("sem barramento de sessão D-Bus");
    Reply can = get_prop(c.get(), session, kRootIface, "CanRaise");
    if (!can) return Result<bool>::fail(can.error);
    // A CanRaise that is false or not a boolean gives false, not an error.
    if (!g_variant_is_of_type(can.v.get(), G_VARIANT_TYPE_BOOLEAN) || !g_variant_get_boolean(can.v.get())) return false;
    Reply r = call(c.get(), session.c_str(), kPath, kRootIface, "Raise", nullptr, nullptr);
    if (!r) return Result<bool>::fail(r.error);
    return true;
}

Status MprisSessions::launch_desktop_app(const std::string& desktop_id) {
    // Started from the main thread, where the launch context is the
    // display's own (startup notification).
    auto done = std::make_shared<std::promise<Status>>();
    // The promise is shared, so the posted task can still set it safely after the wait below has
    // given up.
    std::future<Status> result = done->get_future();
    // The session's DesktopEntry is an id without the suffix, and GDesktopAppInfo looks up the
    // file name.
    std::string id = desktop_id + ".desktop";
    post_to_main_loop([done, id] {
        GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str());
        if (!info) {
            done->set_value(Status::fail("o app do player não está instalado"));
            return;
        }
        GError* err = nullptr;
        GAppLaunchContext* context = user_launch_context();
        const bool ok = launch_app_for_user(G_APP_INFO(info), nullptr, context, &err);
        g_object_unref(context);
        g_object_unref(info);
        if (ok) {
            done->set_value(Status::ok());
            return;
        }
        std::string msg = err ? one_line(err->message) : "o app não abriu";
        if (err) g_error_free(err);
        done->set_value(Status::fail(msg));
    });
    // The calling thread waits at most 10 s for the main loop to run the launch.
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return Status::fail("o app não abriu a tempo");
    return result.get();
}

std::optional<uint32_t> MprisSessions::session_pid(const std::string& session) {
    ConnPtr c(connection());
    if (!c) return std::nullopt;
    // The bus daemon reports the Unix process id of the process that owns the session's name.
    Reply r = call(c.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                   "GetConnectionUnixProcessID", g_variant_new("(s)", session.c_str()), G_VARIANT_TYPE("(u)"));
    if (!r) return std::nullopt;
    guint32 pid = 0;
    g_variant_get(r.v.get(), "(u)", &pid);
    return pid;
}

ArtBytes MprisSessions::read_art(const std::string& url, size_t max_bytes) { return read_art_bytes(url, max_bytes); }

std::vector<std::string> MprisSessions::browser_window_titles() {
    // x_mu_ makes calls on the shared X connection take turns.
    std::lock_guard<std::mutex> lk(x_mu_);
    return x11::browser_window_titles(*x_);
}

}  // namespace dz
