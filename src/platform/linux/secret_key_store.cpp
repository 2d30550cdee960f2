#include "platform/linux/secret_key_store.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace dz {
namespace {

// Sealing does not wait again on a service that just failed to answer.
constexpr std::chrono::seconds kQuietAfterSilence{60};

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

enum class Lookup { Found, Missing, Unanswered };

// One exchange with the Secret Service (open a connection of its own, then
// search or store), carried out on a private main context so that it can be
// waited for with a limit from any thread, before or while the GTK loop runs.
// Every call opens its own service object: a service that restarted since
// the last call is met afresh.
struct PendingCall {
    GMainContext* ctx = nullptr;
    GCancellable* cancel = nullptr;
    bool done = false;
    bool abandoned = false;
    SecretService* service = nullptr;
    GHashTable* attributes = nullptr;
    SecretValue* value = nullptr;  // what a store writes
    Lookup lookup = Lookup::Unanswered;
    std::optional<SecretKey> key;
    bool stored = false;
};

bool parse_key(const char* text, size_t len, SecretKey& out) {
    size_t got = 0;
    return len == 2 * SecretKey::kSize &&
           sodium_hex2bin(out.data(), SecretKey::kSize, text, len, nullptr, &got, nullptr) == 0 &&
           got == SecretKey::kSize;
}

void on_search(GObject*, GAsyncResult* res, gpointer data) {
    auto* c = static_cast<PendingCall*>(data);
    GError* err = nullptr;
    GList* items = secret_service_search_finish(c->service, res, &err);
    if (err) {
        g_error_free(err);
        c->done = true;
        return;
    }
    // Our key, or an answer that it is not there. A locked item, or one
    // whose secret did not come, may be our key: that is no answer.
    bool unsure = false;
    for (GList* l = items; l && !c->key; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (secret_item_get_locked(item)) {
            unsure = true;
            continue;
        }
        SecretValue* v = secret_item_get_secret(item);
        if (!v) {
            unsure = true;
            continue;
        }
        gsize len = 0;
        const gchar* text = secret_value_get(v, &len);
        SecretKey k;
        if (parse_key(text, len, k)) c->key = k;
        // Anything else under our schema is no key of ours; a new one replaces it.
        secret_value_unref(v);
    }
    g_list_free_full(items, g_object_unref);
    c->lookup = c->key ? Lookup::Found : unsure ? Lookup::Unanswered : Lookup::Missing;
    c->done = true;
}

void on_store(GObject*, GAsyncResult* res, gpointer data) {
    auto* c = static_cast<PendingCall*>(data);
    GError* err = nullptr;
    c->stored = secret_service_store_finish(c->service, res, &err);
    if (err) {
        c->stored = false;
        g_error_free(err);
    }
    c->done = true;
}

void on_collection(GObject*, GAsyncResult* res, gpointer data) {
    auto* c = static_cast<PendingCall*>(data);
    GError* err = nullptr;
    SecretCollection* collection = secret_collection_for_alias_finish(res, &err);
    if (err) g_error_free(err);
    // Storing into a locked keyring, or making a keyring, would prompt the
    // user; the key file serves instead.
    const bool open = collection && !secret_collection_get_locked(collection);
    if (collection) g_object_unref(collection);
    if (!open) {
        c->done = true;
        return;
    }
    secret_service_store(c->service, session_key_schema(), c->attributes, SECRET_COLLECTION_DEFAULT, kLabel, c->value,
                         c->cancel, on_store, c);
}

void on_open(GObject*, GAsyncResult* res, gpointer data) {
    auto* c = static_cast<PendingCall*>(data);
    GError* err = nullptr;
    c->service = secret_service_open_finish(res, &err);
    if (err || !c->service) {
        if (err) g_error_free(err);
        c->done = true;
        return;
    }
    if (c->value) {
        secret_collection_for_alias(c->service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, c->cancel,
                                    on_collection, c);
    } else {
        // Without SECRET_SEARCH_UNLOCK: a locked keyring is reported, never
        // prompted for.
        secret_service_search(c->service, session_key_schema(), c->attributes,
                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), c->cancel,
                              on_search, c);
    }
}

gboolean cancel_call(gpointer data) {
    g_cancellable_cancel(static_cast<GCancellable*>(data));
    return G_SOURCE_REMOVE;
}

gboolean abandon_call(gpointer data) {
    static_cast<PendingCall*>(data)->abandoned = true;
    return G_SOURCE_REMOVE;
}

void free_call(PendingCall* c) {
    if (c->service) g_object_unref(c->service);
    if (c->attributes) g_hash_table_unref(c->attributes);
    if (c->value) secret_value_unref(c->value);
    g_object_unref(c->cancel);
    g_main_context_unref(c->ctx);
    delete c;
}

// Runs the exchange, cancels it after `timeout` and gives it up a little
// later. Returns the finished call, or nullptr when it was given up (its
// memory is then left to the late callback, which never runs).
PendingCall* run_call(std::chrono::milliseconds timeout, SecretValue* value) {
    auto* c = new PendingCall;
    c->ctx = g_main_context_new();
    c->cancel = g_cancellable_new();
    c->attributes = secret_attributes_build(session_key_schema(), "purpose", kPurpose, nullptr);
    c->value = value;
    g_main_context_push_thread_default(c->ctx);

    const auto limit_ms = static_cast<guint>(timeout.count());
    GSource* limit = g_timeout_source_new(limit_ms);
    g_source_set_callback(limit, cancel_call, c->cancel, nullptr);
    g_source_attach(limit, c->ctx);
    GSource* last =
        g_timeout_source_new(limit_ms + static_cast<guint>(LinuxSecretKeyStore::kGiveUpAfterCancel.count()));
    g_source_set_callback(last, abandon_call, c, nullptr);
    g_source_attach(last, c->ctx);

    secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, c->cancel, on_open, c);
    while (!c->done && !c->abandoned) g_main_context_iteration(c->ctx, TRUE);

    g_source_destroy(limit);
    g_source_unref(limit);
    g_source_destroy(last);
    g_source_unref(last);
    g_main_context_pop_thread_default(c->ctx);
    if (!c->done) return nullptr;
    return c;
}

Lookup lookup_key(std::chrono::milliseconds timeout, std::optional<SecretKey>& out) {
    PendingCall* c = run_call(timeout, nullptr);
    if (!c) return Lookup::Unanswered;
    Lookup r = c->lookup;
    if (r == Lookup::Found) out = c->key;
    free_call(c);
    return r;
}

bool store_key(std::chrono::milliseconds timeout, const SecretKey& key) {
    std::string hex(2 * SecretKey::kSize + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), key.data(), SecretKey::kSize);
    SecretValue* value = secret_value_new(hex.c_str(), 2 * SecretKey::kSize, "text/plain");
    sodium_memzero(hex.data(), hex.size());
    PendingCall* c = run_call(timeout, value);
    if (!c) return false;
    bool ok = c->stored;
    free_call(c);
    return ok;
}

}  // namespace

LinuxSecretKeyStore::LinuxSecretKeyStore(std::filesystem::path fallback_file, std::chrono::milliseconds timeout)
    : file_(std::move(fallback_file)), timeout_(timeout) {}

KeySearch LinuxSecretKeyStore::find_keys() {
    std::lock_guard<std::mutex> lk(mutex_);
    KeySearch out;
    if (!service_key_) {
        std::optional<SecretKey> k;
        switch (lookup_key(timeout_, k)) {
        case Lookup::Found: service_key_ = k; break;
        case Lookup::Missing: known_missing_ = true; break;
        case Lookup::Unanswered:
            out.all_answered = false;
            silent_at_ = std::chrono::steady_clock::now();
            break;
        }
    }
    if (service_key_) out.keys.push_back(*service_key_);
    // A key file from a run without the Secret Service still opens its tokens.
    KeySearch in_file = file_.find_keys();
    for (const SecretKey& k : in_file.keys)
        if (std::find(out.keys.begin(), out.keys.end(), k) == out.keys.end()) out.keys.push_back(k);
    out.all_answered = out.all_answered && in_file.all_answered;
    return out;
}

std::optional<SecretKey> LinuxSecretKeyStore::obtain_key() {
    std::lock_guard<std::mutex> lk(mutex_);
    if (service_key_) return service_key_;
    const auto now = std::chrono::steady_clock::now();
    if (!silent_at_ || now - *silent_at_ >= kQuietAfterSilence) {
        std::optional<SecretKey> k;
        // A search that just found no key is not made again.
        Lookup r = known_missing_ ? Lookup::Missing : lookup_key(timeout_, k);
        known_missing_ = false;
        if (r == Lookup::Found) {
            service_key_ = k;
            return service_key_;
        }
        if (r == Lookup::Missing) {
            auto fresh = SecretKey::random();
            if (fresh && store_key(timeout_, *fresh)) {
                service_key_ = fresh;
                return service_key_;
            }
        }
        silent_at_ = std::chrono::steady_clock::now();
    }
    return file_.obtain_key();
}

}  // namespace dz
