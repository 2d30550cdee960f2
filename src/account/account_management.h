#pragma once
// Managing the signed-in account: deleting it, changing its password, and
// listing and signing out its devices.

#include "account/account_api.h"
#include "core/app.h"

#include <string>
#include <string_view>

namespace dz {

// 36 bytes: hyphens at 8, 13, 18 and 23, ASCII hexadecimal digits
// (either case) everywhere else.
bool is_uuid(std::string_view s);

inline constexpr const char* kInvalidDevice = "Dispositivo inválido.";

// The signed-out status after the service deleted the account.
ApiResult account_delete(App& app, const std::string& password);
ApiResult account_change_password(App& app, const std::string& current, const std::string& next);
// The service's reply unchanged.
ApiResult devices_list(App& app);
ApiResult device_remove(App& app, const std::string& device_id);

}  // namespace dz
