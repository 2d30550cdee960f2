/*
 * Serves a minimal org.freedesktop.Secret.Service over GDBus from a thread of its own. The
 * constructor starts run() and waits for it to finish setting up. run() opens a private
 * session-bus connection in a fresh main context, registers the service object, the default-alias
 * collection and a subtree for the login collection and its items, then claims the well-known
 * name. Every method and property call goes to the static handlers in FakeSecretServiceCalls,
 * which read and write items_ under mutex_, while tests call put() and items() from their own
 * thread. An item's object path is built from its index in items_. The destructor queues a quit on
 * the service's context and joins the thread.
 */
#include "fake_secret_service.h"

#include <stdexcept>

namespace dz::test {
namespace {

constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kCollectionPath = "/org/freedesktop/secrets/collection/login";
constexpr const char* kDefaultAliasPath = "/org/freedesktop/secrets/aliases/default";
// The single session path that OpenSession returns and that every secret struct names.
constexpr const char* kSessionPath = "/org/freedesktop/secrets/session/s1";

// GDBus checks incoming arguments against these signatures for registered objects, so handlers can
// read fixed child positions without checking types.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession"><arg type="s" direction="in"/><arg type="v" direction="in"/>
      <arg type="v" direction="out"/><arg type="o" direction="out"/></method>
    <method name="SearchItems"><arg type="a{ss}" direction="in"/>
      <arg type="ao" direction="out"/><arg type="ao" direction="out"/></method>
    <method name="GetSecrets"><arg type="ao" direction="in"/><arg type="o" direction="in"/>
      <arg type="a{o(oayays)}" direction="out"/></method>
    <method name="ReadAlias"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="Unlock"><arg type="ao" direction="in"/>
      <arg type="ao" direction="out"/><arg type="o" direction="out"/></method>
    <method name="Lock"><arg type="ao" direction="in"/>
      <arg type="ao" direction="out"/><arg type="o" direction="out"/></method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Collection">
    <method name="CreateItem"><arg type="a{sv}" direction="in"/><arg type="(oayays)" direction="in"/>
      <arg type="b" direction="in"/><arg type="o" direction="out"/><arg type="o" direction="out"/></method>
    <method name="SearchItems"><arg type="a{ss}" direction="in"/><arg type="ao" direction="out"/></method>
    <property name="Items" type="ao" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Locked" type="b" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <method name="GetSecret"><arg type="o" direction="in"/><arg type="(oayays)" direction="out"/></method>
    <method name="Delete"><arg type="o" direction="out"/></method>
    <property name="Locked" type="b" access="read"/>
    <property name="Attributes" type="a{ss}" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
</node>)xml";

GDBusNodeInfo* node_info() {
    // Parsed once, on the first call; a function-local static is initialised thread-safely and
    // kept for the life of the process.
    static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    return info;
}
// Returns null for a name not declared in the XML above.
GDBusInterfaceInfo* iface(const char* name) { return g_dbus_node_info_lookup_interface(node_info(), name); }

// Index 3 gives ".../collection/login/i3", the same child name that enumerate() lists for that
// item.
std::string item_path(size_t i) { return std::string(kCollectionPath) + "/i" + std::to_string(i); }

// The index of an item path of ours, or -1.
long item_index(const std::string& path) {
    // Example: ".../login/i12" yields 12, a path under another object yields -1, and
    // ".../login/ix" makes stol throw, which the catch turns into -1. stol reads only leading
    // digits, so ".../login/i3x" yields 3; "i-2" yields -2, which callers reject by checking for i
    // >= 0.
    const std::string prefix = std::string(kCollectionPath) + "/i";
    if (path.compare(0, prefix.size(), prefix) != 0) return -1;
    try {
        return std::stol(path.substr(prefix.size()));
    } catch (...) {
        return -1;
    }
}

// Expects an a{ss} dictionary. A key that appears twice keeps its last value. The "&s" strings are
// borrowed from dict and are copied into the map at once.
std::map<std::string, std::string> read_attributes(GVariant* dict) {
    std::map<std::string, std::string> out;
    GVariantIter it;
    const gchar *k, *v;
    g_variant_iter_init(&it, dict);
    while (g_variant_iter_next(&it, "{&s&s}", &k, &v)) out[k] = v;
    return out;
}

// Builds the (oayays) secret struct: session path, empty parameters (a plain session needs none),
// the secret bytes, and a content type. The returned variant is floating, so it is consumed by the
// "@" slot of the caller's g_variant_new or builder call.
GVariant* secret_struct(const std::string& secret) {
    return g_variant_new("(o@ay@ays)", kSessionPath,
                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1),
                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, secret.data(), secret.size(), 1),
                         "text/plain");
}

}  // namespace

// The handlers, with access to the service's state.
struct FakeSecretServiceCalls {
    // Every wanted pair must be present with an equal value; extra attributes on the item are
    // allowed. An empty wanted map matches every item.
    static bool matches(const FakeSecretService::Item& item, const std::map<std::string, std::string>& wanted) {
        for (const auto& [k, v] : wanted) {
            auto it = item.attributes.find(k);
            if (it == item.attributes.end() || it->second != v) return false;
        }
        return true;
    }

    // Returns a floating "ao"; an empty vector gives an empty array, which is still a valid reply.
    static GVariant* paths(const std::vector<std::string>& ps) {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("ao"));
        for (const auto& p : ps) g_variant_builder_add(&b, "o", p.c_str());
        return g_variant_builder_end(&b);
    }

    // Attributes are parsed before the lock is taken. Matches are returned as paths in index
    // order.
    static std::vector<std::string> search(FakeSecretService* s, GVariant* attrs) {
        const auto wanted = read_attributes(attrs);
        std::vector<std::string> out;
        std::lock_guard<std::mutex> lk(s->mutex_);
        for (size_t i = 0; i < s->items_.size(); ++i)
            if (matches(s->items_[i], wanted)) out.push_back(item_path(i));
        return out;
    }

    // Handles every method on the service, the alias collection and the subtree nodes, branching
    // on the method name and, where it matters, the interface. Parked invocations get an extra
    // reference so they stay alive unanswered until run() releases them after the loop stops. The
    // caller's call therefore stays pending until its own timeout. In Hung mode every call is
    // parked; in Locked mode only Unlock and CreateItem are.
    static void method(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface, const gchar* name,
                       GVariant* params, GDBusMethodInvocation* inv, gpointer data) {
        auto* s = static_cast<FakeSecretService*>(data);
        const std::string m = name;
        const bool locked = s->mode_ == FakeSecretService::Mode::Locked;
        // A hung keyring; a locked one waits on a password no one types.
        if (s->mode_ == FakeSecretService::Mode::Hung || (locked && (m == "Unlock" || m == "CreateItem"))) {
            std::lock_guard<std::mutex> lk(s->mutex_);
            s->unanswered_.push_back(G_DBUS_METHOD_INVOCATION(g_object_ref(inv)));
            return;
        }
        const std::string in = interface;
        if (m == "OpenSession") {
            const gchar* algorithm = nullptr;
            GVariant* input = nullptr;
            // "&s" borrows the algorithm string from params, while "v" hands back a new reference,
            // which the next line drops.
            g_variant_get(params, "(&sv)", &algorithm, &input);
            g_variant_unref(input);
            if (std::string(algorithm) != "plain") {
                g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.NotSupported",
                                                           "only plain sessions");
                return;
            }
            // The plain algorithm exchanges no key material, so the output is an empty string
            // boxed in a variant.
            g_dbus_method_invocation_return_value(inv, g_variant_new("(vo)", g_variant_new_string(""), kSessionPath));
        } else if (m == "SearchItems") {
            // Service.SearchItems returns (unlocked, locked); in Locked mode every match goes into
            // the second list, so a client sees the items but not their secrets.
            // Collection.SearchItems has a single list and ignores the mode.
            GVariant* attrs = g_variant_get_child_value(params, 0);
            auto found = search(s, attrs);
            g_variant_unref(attrs);
            if (in == "org.freedesktop.Secret.Service") {
                std::vector<std::string> none;
                g_dbus_method_invocation_return_value(
                    inv, g_variant_new("(@ao@ao)", paths(locked ? none : found), paths(locked ? found : none)));
            } else {
                g_dbus_method_invocation_return_value(inv, g_variant_new("(@ao)", paths(found)));
            }
        } else if (m == "GetSecrets") {
            // When locked, the reply is an empty dictionary rather than an error. Paths that name
            // no stored item are skipped.
            GVariant* wanted = g_variant_get_child_value(params, 0);
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE("a{o(oayays)}"));
            if (!locked) {
                std::lock_guard<std::mutex> lk(s->mutex_);
                GVariantIter it;
                const gchar* p;
                g_variant_iter_init(&it, wanted);
                while (g_variant_iter_next(&it, "&o", &p)) {
                    long i = item_index(p);
                    if (i >= 0 && static_cast<size_t>(i) < s->items_.size())
                        g_variant_builder_add(&b, "{o@(oayays)}", p, secret_struct(s->items_[i].secret));
                }
            }
            // Released only after the loop, because each p is borrowed from this variant.
            g_variant_unref(wanted);
            g_dbus_method_invocation_return_value(inv, g_variant_new("(@a{o(oayays)})", g_variant_builder_end(&b)));
        } else if (m == "GetSecret") {
            // A locked keyring and an unknown item path both get the IsLocked error.
            long i = item_index(path);
            std::lock_guard<std::mutex> lk(s->mutex_);
            if (locked || i < 0 || static_cast<size_t>(i) >= s->items_.size()) {
                g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.Secret.Error.IsLocked", "locked");
                return;
            }
            g_dbus_method_invocation_return_value(inv, g_variant_new("(@(oayays))", secret_struct(s->items_[i].secret)));
        } else if (m == "ReadAlias") {
            // Any alias name resolves to the one login collection.
            g_dbus_method_invocation_return_value(inv, g_variant_new("(o)", kCollectionPath));
        } else if (m == "Unlock" || m == "Lock") {
            GVariant* objects = g_variant_get_child_value(params, 0);
            // Echoes the requested objects as handled, with "/" as the prompt path for "no prompt
            // needed". mode_ does not change, so Lock has no effect on later calls.
            g_dbus_method_invocation_return_value(inv, g_variant_new("(@ao@o)", objects, g_variant_new_object_path("/")));
        } else if (m == "CreateItem") {
            // CreateItem takes its attributes and label from the property dictionary; when either
            // is absent, the item keeps an empty map or label.
            GVariant* props = g_variant_get_child_value(params, 0);
            GVariant* secret = g_variant_get_child_value(params, 1);
            gboolean replace = FALSE;
            g_variant_get_child(params, 2, "b", &replace);
            FakeSecretService::Item item;
            GVariant* attrs = g_variant_lookup_value(props, "org.freedesktop.Secret.Item.Attributes", G_VARIANT_TYPE("a{ss}"));
            if (attrs) {
                item.attributes = read_attributes(attrs);
                g_variant_unref(attrs);
            }
            GVariant* label = g_variant_lookup_value(props, "org.freedesktop.Secret.Item.Label", G_VARIANT_TYPE_STRING);
            if (label) {
                item.label = g_variant_get_string(label, nullptr);
                g_variant_unref(label);
            }
            // Child 2 of the (oayays) struct is the secret value; the session, parameters and
            // content type are not read.
            GVariant* value = g_variant_get_child_value(secret, 2);
            gsize len = 0;
            const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(value, &len, 1));
            // For an empty array the data pointer can be null, so an empty string with length 0 is
            // assigned instead.
            item.secret.assign(bytes ? bytes : "", len);
            g_variant_unref(value);
            g_variant_unref(secret);
            g_variant_unref(props);
            // With replace set, the loop runs to the end, so the last item whose attributes equal
            // the new item's is overwritten. For example, items [A, B] that both match make at =
            // 1. Without replace, or with no match, at stays at size() and the item is appended,
            // getting the next index path.
            size_t at;
            {
                std::lock_guard<std::mutex> lk(s->mutex_);
                at = s->items_.size();
                for (size_t i = 0; replace && i < s->items_.size(); ++i)
                    if (s->items_[i].attributes == item.attributes) at = i;
                if (at == s->items_.size()) s->items_.push_back(item);
                else s->items_[at] = item;
            }
            // The second "/" tells the caller that no prompt is needed.
            g_dbus_method_invocation_return_value(inv, g_variant_new("(oo)", item_path(at).c_str(), "/"));
        } else if (m == "Delete") {
            // Answers with no prompt; items_ is not touched.
            g_dbus_method_invocation_return_value(inv, g_variant_new("(o)", "/"));
        } else {
            g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.UnknownMethod", name);
        }
    }

    // Checks are made in order. Collections, Locked, Created and Modified are answered the same
    // for any interface and path. Label and Items on the Collection interface come next. Label and
    // Attributes for the item at path are answered last. Anything else fails with
    // UNKNOWN_PROPERTY.
    static GVariant* property(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface,
                              const gchar* name, GError** error, gpointer data) {
        auto* s = static_cast<FakeSecretService*>(data);
        const std::string p = name, in = interface;
        const bool locked = s->mode_ == FakeSecretService::Mode::Locked;
        if (p == "Collections") return paths({kCollectionPath});
        // Service, collection and every item report the same lock state, taken from mode_.
        if (p == "Locked") return g_variant_new_boolean(locked);
        if (p == "Created" || p == "Modified") return g_variant_new_uint64(0);
        if (in == "org.freedesktop.Secret.Collection") {
            if (p == "Label") return g_variant_new_string("Login");
            if (p == "Items") {
                std::vector<std::string> all;
                std::lock_guard<std::mutex> lk(s->mutex_);
                for (size_t i = 0; i < s->items_.size(); ++i) all.push_back(item_path(i));
                return paths(all);
            }
        }
        long i = item_index(path);
        std::lock_guard<std::mutex> lk(s->mutex_);
        if (i >= 0 && static_cast<size_t>(i) < s->items_.size()) {
            const auto& item = s->items_[i];
            if (p == "Label") return g_variant_new_string(item.label.c_str());
            if (p == "Attributes") {
                GVariantBuilder b;
                g_variant_builder_init(&b, G_VARIANT_TYPE("a{ss}"));
                for (const auto& [k, v] : item.attributes) g_variant_builder_add(&b, "{ss}", k.c_str(), v.c_str());
                return g_variant_builder_end(&b);
            }
        }
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
        return nullptr;
    }

    // One table serves the service object, the alias collection and every subtree node; the
    // handlers tell them apart by interface and path.
    static constexpr GDBusInterfaceVTable vtable = {method, property, nullptr, {}};

    // Lists the children "i0" to "iN-1", one per stored item. g_new0 with n + 1 slots leaves the
    // final null terminator; GDBus frees the array after use.
    static gchar** enumerate(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        auto* s = static_cast<FakeSecretService*>(data);
        std::lock_guard<std::mutex> lk(s->mutex_);
        gchar** out = g_new0(gchar*, s->items_.size() + 1);
        for (size_t i = 0; i < s->items_.size(); ++i) out[i] = g_strdup_printf("i%zu", i);
        return out;
    }

    // A null node means the collection path itself; any child node is an item. The second slot
    // stays null as the terminator. The extra reference balances the one GDBus drops when it frees
    // the result.
    static GDBusInterfaceInfo** introspect(GDBusConnection*, const gchar*, const gchar*, const gchar* node, gpointer) {
        GDBusInterfaceInfo** out = g_new0(GDBusInterfaceInfo*, 2);
        out[0] = g_dbus_interface_info_ref(iface(node ? "org.freedesktop.Secret.Item" : "org.freedesktop.Secret.Collection"));
        return out;
    }

    // Every node gets the same vtable and service pointer. Because the subtree is registered with
    // DISPATCH_TO_UNENUMERATED_NODES, calls to item paths beyond the stored items still arrive
    // here. The handlers' range checks turn those calls away.
    static const GDBusInterfaceVTable* dispatch(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                const gchar*, gpointer* out_data, gpointer data) {
        *out_data = data;
        return &vtable;
    }

    static constexpr GDBusSubtreeVTable subtree = {enumerate, introspect, dispatch, {}};
};

// The thread is started before the wait. The predicate is checked under mutex_, so a notify sent
// before this thread waits is not missed. On failure the thread is joined before throwing, because
// the destructor does not run after a throwing constructor, and destroying a joinable std::thread
// terminates the process.
FakeSecretService::FakeSecretService(Mode mode) : mode_(mode) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock<std::mutex> lk(mutex_);
    // Wait for the name to be ours (or for the failure to take it).
    ready_cv_.wait(lk, [this] { return ready_; });
    if (!failure_.empty()) {
        lk.unlock();
        thread_.join();
        throw std::runtime_error(failure_);
    }
}

void FakeSecretService::run() {
    // Pushing its own context as the thread default makes the connection, its registrations and
    // their callbacks dispatch on this thread's loop, not on the test thread's context.
    ctx_ = g_main_context_new();
    g_main_context_push_thread_default(ctx_);
    loop_ = g_main_loop_new(ctx_, FALSE);
    GError* err = nullptr;
    // The address comes from DBUS_SESSION_BUS_ADDRESS when it is set. The connection is opened on
    // its own rather than shared, so the fake has its own unique name and closing it gives up the
    // well-known name.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (address) {
        conn_ = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &err);
        g_free(address);
    }
    if (conn_) {
        // Keeps the process alive if the bus disappears before this connection is closed.
        g_dbus_connection_set_exit_on_close(conn_, FALSE);
        registrations_.push_back(g_dbus_connection_register_object(conn_, kServicePath,
                                                                   iface("org.freedesktop.Secret.Service"),
                                                                   &FakeSecretServiceCalls::vtable, this, nullptr, &err));
        // Clients reach the default collection through its alias path too.
        if (!err)
            registrations_.push_back(g_dbus_connection_register_object(
                conn_, kDefaultAliasPath, iface("org.freedesktop.Secret.Collection"), &FakeSecretServiceCalls::vtable,
                this, nullptr, &err));
    }
    guint subtree = 0;
    // Registered only after both objects registered cleanly; a set err skips every later step.
    if (conn_ && !err)
        subtree = g_dbus_connection_register_subtree(conn_, kCollectionPath, &FakeSecretServiceCalls::subtree,
                                                     G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES, this,
                                                     nullptr, &err);
    if (conn_ && !err) {
        // The name is requested after all objects are registered, so any client that sees the name
        // can already reach them.
        GVariant* r = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err);
        if (r) {
            guint32 got = 0;
            g_variant_get(r, "(u)", &got);
            g_variant_unref(r);
            // Reply 1 means this connection became the primary owner; with the do-not-queue flag,
            // any other reply means another connection holds the name.
            if (got != 1) failure_ = "org.freedesktop.secrets is taken";
        }
    }
    {
        // An error message replaces any failure_ set above. ready_ is set under the same mutex the
        // constructor waits on.
        std::lock_guard<std::mutex> lk(mutex_);
        if (err) failure_ = err->message;
        ready_ = true;
    }
    ready_cv_.notify_all();
    if (err) g_error_free(err);
    // The loop runs only after a successful start; on failure the thread goes straight to cleanup,
    // and the constructor joins it.
    if (failure_.empty()) g_main_loop_run(loop_);

    // Parked calls are released only here, so hung and locked calls stay pending for the fake's
    // whole life.
    for (auto* inv : unanswered_) g_object_unref(inv);
    unanswered_.clear();
    // Objects are unregistered before the connection closes; closing the connection also gives up
    // the well-known name.
    if (conn_) {
        for (guint id : registrations_)
            if (id) g_dbus_connection_unregister_object(conn_, id);
        if (subtree) g_dbus_connection_unregister_subtree(conn_, subtree);
        g_dbus_connection_close_sync(conn_, nullptr, nullptr);
        g_object_unref(conn_);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
}

// ctx_ and loop_ are set by run() before it signals ready, and the destructor runs only after a
// successful constructor, so both are valid here. The quit is queued on the service thread's
// context and runs there; join then waits for run() to finish cleanup.
FakeSecretService::~FakeSecretService() {
    g_main_context_invoke(ctx_, [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }, loop_);
    thread_.join();
}

// The new item's object path uses the next index.
void FakeSecretService::put(const Item& item) {
    std::lock_guard<std::mutex> lk(mutex_);
    items_.push_back(item);
}

// Returns a copy taken under the lock, so tests can read it while the service thread keeps
// answering.
std::vector<FakeSecretService::Item> FakeSecretService::items() {
    std::lock_guard<std::mutex> lk(mutex_);
    return items_;
}

}  // namespace dz::test
