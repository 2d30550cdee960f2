#pragma once
// Starting the user's programs through GIO with the user's file mask, which
// is set in the started program alone (see util/file_mode_mask.h).

#include <gio/gio.h>

namespace dz {

// Starts `app` on `uris` (none: nullptr) with `context`. A desktop entry's
// program starts with inherited_file_mask(); GIO's other kinds of app, which
// this platform does not make, start as GIO starts them. False with `error`
// set when it does not start.
bool launch_app_for_user(GAppInfo* app, GList* uris, GAppLaunchContext* context, GError** error);

// The program the desktop chose for `uri` (its scheme's handler, else the
// one for its content), started on it as above.
bool launch_default_for_uri_for_user(const char* uri, GAppLaunchContext* context, GError** error);

}  // namespace dz
