#pragma once
// Making the account's copy of the settings this device's live record, key
// by key: only known keys with values of the right kind are taken, each is
// kept within its allowed values falling back to this device's current one,
// start_with_windows stays this device's own, and the setters' side effects
// run for what changed.

#include "account/account_api.h"
#include "core/app.h"
#include "settings/settings.h"
#include "util/json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dz {

inline constexpr const char* kInvalidAccountSettings = "Configurações da conta inválidas.";

// Leaves `value` alone when it is one of `allowed` byte for byte; otherwise
// makes it a copy of `fallback`.
void keep_allowed_value(std::string& value, std::initializer_list<std::string_view> allowed,
                        const std::string& fallback);

// The account's object laid over `current`: members that are not settings
// keys, start_with_windows, and values of the wrong kind (a number with a
// fraction or exponent, a negative one or one above 32 bits for a number
// key) are skipped; missing members keep their current values.
Settings merge_remote_settings(const Settings& current, const Json& remote);

// The merged candidate brought within the allowed values, ranges and rules,
// each key falling back on the current record.
Settings sanitize_remote_settings(const Settings& current, Settings candidate);

// The whole apply: merge, sanitise, side effects, store, save, tell every
// window, then record `version` and `updated_at` as synced. Fails with
// "Configurações da conta inválidas." when `remote` is not an object
// (nothing touched), with the poisoned-lock text, or with the text of a
// failed save; the account's sync fields stay as they were on failure.
// With `unchanged_since`, a local change noted after that generation wins:
// nothing is applied and the live record is uploaded instead.
ApiResult apply_remote_settings(App& app, const Json& remote, int64_t version,
                                const std::optional<std::string>& updated_at,
                                std::optional<uint64_t> unchanged_since = std::nullopt);

}  // namespace dz
