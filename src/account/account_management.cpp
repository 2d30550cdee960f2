/*
 * Sends account requests to the service and shapes the replies: a failed request's result is
 * returned unchanged, a successful password change or device removal answers null, and a deletion
 * signs out on this device and answers with the new status.
 */
#include "account/account_management.h"

#include "account/account_status.h"
#include "account/local_sign_out.h"

namespace dz {

bool is_uuid(std::string_view s) {
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // The four hyphens of the 8-4-4-4-12 layout.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

ApiResult account_delete(App& app, const std::string& password) {
    Json body = Json::object();
    body["password"] = password;
    ApiResult r = api_request(app, "POST", "/v1/me/delete", body, true);
    if (!r.ok()) return r;
    // Reached only after the service accepted the deletion; a refused password keeps the local
    // session.
    sign_out_locally(app);
    return account_status(app);
}

ApiResult account_change_password(App& app, const std::string& current, const std::string& next) {
    Json body = Json::object();
    body["current_password"] = current;
    body["new_password"] = next;
    ApiResult r = api_request(app, "POST", "/v1/me/password", body, true);
    if (!r.ok()) return r;
    return Json(nullptr);
}

ApiResult devices_list(App& app) { return api_request(app, "GET", "/v1/me/devices", std::nullopt, true); }

ApiResult device_remove(App& app, const std::string& device_id) {
    // A malformed id fails here without sending any request.
    if (!is_uuid(device_id)) return local_error(kInvalidDevice);
    ApiResult r = api_request(app, "POST", "/v1/me/devices/" + device_id + "/remove", std::nullopt, true);
    if (!r.ok()) return r;
    return Json(nullptr);
}

}  // namespace dz
