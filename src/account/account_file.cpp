/*
 * Converts the account record and its user between JSON and structs, and reads and writes the text
 * of account.json. read_account_file parses strictly and falls back to the empty AccountFile on
 * any failure. account_file_from_value walks kAccountKeys and passes each member it finds, by
 * index, to read_member, so the key array, read_member's cases and the array form must keep the
 * same order. Writing goes through account_file_to_json and dump, which throws on text that is not
 * UTF-8.
 */
#include "account/account_file.h"

#include <array>
#include <limits>

namespace dz {
namespace {

// Each position is also the index into f in user_info_from_value and the place of that field in
// UserInfo's constructor arguments.
constexpr std::array<const char*, 4> kUserKeys{"id", "first_name", "last_name", "email"};
// A key's position is the case number in read_member and the place its value must take in the
// array form.
constexpr std::array<const char*, 7> kAccountKeys{"device_id",      "user",      "sync_enabled", "pending_choice",
                                                  "synced_version", "last_sync", "dirty"};

bool read_text(const Json& v, std::string& out) {
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
}

bool read_bool(const Json& v, bool& out) {
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
}

// A signed 64-bit integer written without fraction or exponent.
bool read_i64(const Json& v, int64_t& out) {
    // nlohmann stores non-negative integers as unsigned, so this branch sees only negatives.
    // Unsigned values are kept up to INT64_MAX, and a float such as 3.0 fails both checks.
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        out = v.get<int64_t>();
        return true;
    }
    if (v.is_number_unsigned()) {
        uint64_t u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
        out = static_cast<int64_t>(u);
        return true;
    }
    return false;
}

// A false return makes the caller discard the whole record, so a partly written a is never used.
bool read_member(AccountFile& a, size_t index, const Json& v) {
    switch (index) {
        case 0: return read_text(v, a.device_id);
        case 1:
            // Null clears the user; any other value must read as a complete UserInfo.
            if (v.is_null()) {
                a.user.reset();
                return true;
            }
            a.user = user_info_from_value(v);
            return a.user.has_value();
        case 2: return read_bool(v, a.sync_enabled);
        case 3: return read_bool(v, a.pending_choice);
        case 4: return read_i64(v, a.synced_version);
        case 5:
            if (v.is_null()) {
                a.last_sync.reset();
                return true;
            }
            // Emplaced first so read_text writes into it; on a non-string the false return
            // discards the record anyway.
            a.last_sync.emplace();
            return read_text(v, *a.last_sync);
        case 6: return read_bool(v, a.dirty);
    }
    return false;
}

}  // namespace

// Unlike the record, all four user members are required: one missing or non-string fails the user,
// and so any record holding it.
std::optional<UserInfo> user_info_from_value(const Json& v) {
    std::array<std::string, 4> f;
    if (v.is_object()) {
        // Repeated members never reach here: the strict parser refuses them.
        for (size_t i = 0; i < kUserKeys.size(); ++i) {
            auto it = v.find(kUserKeys[i]);
            if (it == v.end() || !read_text(*it, f[i])) return std::nullopt;
        }
    } else if (v.is_array()) {
        if (v.size() != kUserKeys.size()) return std::nullopt;
        for (size_t i = 0; i < kUserKeys.size(); ++i)
            if (!read_text(v[i], f[i])) return std::nullopt;
    } else {
        return std::nullopt;
    }
    return UserInfo{std::move(f[0]), std::move(f[1]), std::move(f[2]), std::move(f[3])};
}

Json user_info_to_json(const UserInfo& u) {
    Json o = Json::object();
    o["id"] = u.id;
    o["first_name"] = u.first_name;
    o["last_name"] = u.last_name;
    o["email"] = u.email;
    return o;
}

std::optional<AccountFile> account_file_from_value(const Json& v) {
    AccountFile a;
    if (v.is_object()) {
        for (size_t i = 0; i < kAccountKeys.size(); ++i) {
            auto it = v.find(kAccountKeys[i]);
            // A missing key keeps its default; a present one of the wrong type, even null where a
            // bool belongs, discards the whole record.
            if (it != v.end() && !read_member(a, i, *it)) return std::nullopt;
        }
        return a;
    }
    if (v.is_array()) {
        // Values in member order; the ones left out keep their defaults.
        if (v.size() > kAccountKeys.size()) return std::nullopt;
        // Example: ["d1", null] sets device_id to "d1" and no user, leaving sync_enabled false and
        // synced_version 0.
        for (size_t i = 0; i < v.size(); ++i)
            if (!read_member(a, i, v[i])) return std::nullopt;
        return a;
    }
    return std::nullopt;
}

AccountFile read_account_file(std::string_view text) {
    StrictParse p = parse_strict(text);
    // A parse failure and an unreadable value both give the default record, with an empty
    // device_id and no user.
    if (!p.value) return AccountFile{};
    auto a = account_file_from_value(*p.value);
    return a ? std::move(*a) : AccountFile{};
}

Json account_file_to_json(const AccountFile& a) {
    Json o = Json::object();
    o["device_id"] = a.device_id;
    o["user"] = a.user ? user_info_to_json(*a.user) : Json(nullptr);
    o["sync_enabled"] = a.sync_enabled;
    o["pending_choice"] = a.pending_choice;
    o["synced_version"] = a.synced_version;
    o["last_sync"] = a.last_sync ? Json(*a.last_sync) : Json(nullptr);
    o["dirty"] = a.dirty;
    return o;
}

std::optional<std::string> account_file_text(const AccountFile& a) {
    try {
        // Dumping with the default strict handling throws on invalid UTF-8 in any string, so this
        // one try covers device_id, the user texts and last_sync.
        return account_file_to_json(a).dump(2);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a text member that is not UTF-8
    }
}

}  // namespace dz
