#include "platform/linux/secret_key_store.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <cstring>
#include <string>

namespace dz {
namespace {

const SecretSchema* session_key_schema() {
    static const SecretSchema schema = {
        "dev.trelbonix.morvek.SessionKey",
        SECRET_SCHEMA_NONE,
        {
            {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

constexpr const char* kPurpose = "session-token";
constexpr const char* kLabel = "DevoduZor session key";

// One call to the Secret Service, carried out on a private main context so
// that it can be waited for with a limit from any thread, before or while
// the GTK loop runs.
struct PendingCall {
    GMainContext* ctx = nullptr;
    GCancellable* cancel = nullptr;
    bool done = false;
    bool abandoned = false;
    bool failed = false;
    gchar* password = nullptr;  // lookup result
    bool stored = false;        // store result
};

void on_lookup(GObject*, GAsyncResult* res, gpointer data) {
    auto* c = static_cast<PendingCall*>(data);
    GError* err = nullptr;
    c->password = secret_password_lookup_finish(res, &err);
    if (err) {
        c->failed = true;
        g_error_free(err);
    }
    c->done = true;
}

void on_store(GObject*, GAsyncResult* res, gpointer data) {
    auto* c = static_cast<PendingCall*>(data);
    GError* err = nullptr;
    c->stored = secret_password_store_finish(res, &err);
    if (err) {
        c->failed = true;
        g_error_free(err);
    }
    c->done = true;
}

gboolean cancel_call(gpointer data) {
    g_cancellable_cancel(static_cast<GCancellable*>(data));
    return G_SOURCE_REMOVE;
}

gboolean abandon_call(gpointer data) {
    static_cast<PendingCall*>(data)->abandoned = true;
    return G_SOURCE_REMOVE;
}

// Starts the call with `start`, waits for it, cancels it after `timeout` and
// gives it up two seconds later. Returns the finished call, or nullptr when
// it was given up (its memory is then left to the late callback).
template <typename Start>
PendingCall* run_call(std::chrono::milliseconds timeout, Start&& start) {
    auto* c = new PendingCall;
    c->ctx = g_main_context_new();
    c->cancel = g_cancellable_new();
    g_main_context_push_thread_default(c->ctx);

    GSource* limit = g_timeout_source_new(static_cast<guint>(timeout.count()));
    g_source_set_callback(limit, cancel_call, c->cancel, nullptr);
    g_source_attach(limit, c->ctx);
    GSource* last = g_timeout_source_new(static_cast<guint>(timeout.count()) + 2000);
    g_source_set_callback(last, abandon_call, c, nullptr);
    g_source_attach(last, c->ctx);

    start(c);
    while (!c->done && !c->abandoned) g_main_context_iteration(c->ctx, TRUE);

    g_source_destroy(limit);
    g_source_unref(limit);
    g_source_destroy(last);
    g_source_unref(last);
    g_main_context_pop_thread_default(c->ctx);
    if (!c->done) return nullptr;  // never answered: leave it be
    return c;
}

void free_call(PendingCall* c) {
    if (c->password) secret_password_free(c->password);
    g_object_unref(c->cancel);
    g_main_context_unref(c->ctx);
    delete c;
}

enum class Lookup { Found, Missing, Unavailable };

Lookup lookup_key(std::chrono::milliseconds timeout, std::optional<SecretKey>& out) {
    PendingCall* c = run_call(timeout, [](PendingCall* call) {
        secret_password_lookup(session_key_schema(), call->cancel, on_lookup, call, "purpose", kPurpose, nullptr);
    });
    if (!c) return Lookup::Unavailable;
    Lookup r = Lookup::Unavailable;
    if (!c->failed) {
        r = Lookup::Missing;
        if (c->password) {
            SecretKey k;
            size_t len = 0;
            const size_t hex_len = std::strlen(c->password);
            if (hex_len == 2 * SecretKey::kSize &&
                sodium_hex2bin(k.data(), SecretKey::kSize, c->password, hex_len, nullptr, &len, nullptr) == 0 &&
                len == SecretKey::kSize) {
                out = k;
                r = Lookup::Found;
            }
            // Anything else under our schema is no key of ours; a new one replaces it.
        }
    }
    free_call(c);
    return r;
}

bool store_key(std::chrono::milliseconds timeout, const SecretKey& key) {
    std::string hex(2 * SecretKey::kSize + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), key.data(), SecretKey::kSize);
    PendingCall* c = run_call(timeout, [&hex](PendingCall* call) {
        secret_password_store(session_key_schema(), SECRET_COLLECTION_DEFAULT, kLabel, hex.c_str(), call->cancel,
                              on_store, call, "purpose", kPurpose, nullptr);
    });
    sodium_memzero(hex.data(), hex.size());
    if (!c) return false;
    bool ok = !c->failed && c->stored;
    free_call(c);
    return ok;
}

}  // namespace

LinuxSecretKeyStore::LinuxSecretKeyStore(std::filesystem::path fallback_file, std::chrono::milliseconds timeout)
    : file_(std::move(fallback_file)), timeout_(timeout) {}

std::optional<SecretKey> LinuxSecretKeyStore::find_locked() {
    if (cached_) return cached_;
    if (!service_down_) {
        std::optional<SecretKey> k;
        Lookup r = lookup_key(timeout_, k);
        if (r == Lookup::Found) {
            cached_ = k;
            return cached_;
        }
        if (r == Lookup::Unavailable) service_down_ = true;
    }
    // A key file from a run without Secret Service still opens its tokens.
    if (auto k = file_.find_key()) cached_ = k;
    return cached_;
}

std::optional<SecretKey> LinuxSecretKeyStore::find_key() {
    std::lock_guard<std::mutex> lk(mutex_);
    return find_locked();
}

std::optional<SecretKey> LinuxSecretKeyStore::obtain_key() {
    std::lock_guard<std::mutex> lk(mutex_);
    if (auto k = find_locked()) return k;
    if (!service_down_) {
        auto fresh = SecretKey::random();
        if (!fresh) return std::nullopt;
        if (store_key(timeout_, *fresh)) {
            cached_ = fresh;
            return cached_;
        }
        service_down_ = true;
    }
    if (auto k = file_.obtain_key()) cached_ = k;
    return cached_;
}

}  // namespace dz
