/*
 * Plays the sound theme's information sound through libcanberra on a detached thread for each
 * call, and rings the display bell when that fails. The ca_context sits in a mutex-guarded Shared
 * block that every thread holds by shared_ptr, so the first play() creates it and it is destroyed
 * only once the object and all running threads have let go.
 */
#include "platform/linux/canberra_alert_sound.h"

#include <canberra.h>
#include <gdk/gdk.h>
#include <glib.h>

#include <mutex>
#include <thread>

namespace dz {

// Outlives the object while a play thread still runs.
struct CanberraAlertSound::Shared {
    std::mutex mutex;
    ca_context* context = nullptr;
    bool unusable = false;  // creating the context failed once: bell only

    ~Shared() {
        if (context) ca_context_destroy(context);
    }
};

namespace {

// Runs as a GLib idle callback, so the bell rings on the thread that iterates the default main
// context; G_SOURCE_REMOVE makes it ring once per call.
gboolean ring_bell(gpointer) {
    if (GdkDisplay* d = gdk_display_get_default()) gdk_display_beep(d);
    return G_SOURCE_REMOVE;
}

}  // namespace

CanberraAlertSound::CanberraAlertSound() : shared_(std::make_shared<Shared>()) {}
CanberraAlertSound::~CanberraAlertSound() = default;

void CanberraAlertSound::play() {
    std::thread([shared = shared_] {
        // Starts as a failure code, so a context that is unusable or was never created leads to
        // the bell below.
        int rc = CA_ERROR_NOTAVAILABLE;
        {
            std::lock_guard<std::mutex> lk(shared->mutex);
            if (!shared->context && !shared->unusable) {
                if (ca_context_create(&shared->context) != CA_SUCCESS) {
                    shared->context = nullptr;
                    shared->unusable = true;
                } else {
                    ca_context_change_props(shared->context, CA_PROP_APPLICATION_NAME, "DevoduZor",
                                            CA_PROP_APPLICATION_ID, "devoduzor", nullptr);
                }
            }
            // Id 0 for every call, so sounds in quick succession overlap.
            if (shared->context)
                rc = ca_context_play(shared->context, 0, CA_PROP_EVENT_ID, "dialog-information",
                                     CA_PROP_EVENT_DESCRIPTION, "Alert", nullptr);
        }
        if (rc != CA_SUCCESS) g_idle_add(ring_bell, nullptr);
    }).detach();
}

}  // namespace dz
