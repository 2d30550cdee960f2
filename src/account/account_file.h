#pragma once
// The account record kept in account.json and the signed-in user inside it.

#include "util/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dz {

// The signed-in user as the account service describes it.
struct UserInfo {
    std::string id;
    std::string first_name;
    std::string last_name;
    std::string email;

    bool operator==(const UserInfo&) const = default;
};

// An object with the four members as strings (other members ignored), or an
// array of the four strings in member order; anything else is unreadable.
std::optional<UserInfo> user_info_from_value(const Json& v);
Json user_info_to_json(const UserInfo& u);

// The persisted account. Members in the order they are written.
struct AccountFile {
    std::string device_id;           // empty: none made yet
    std::optional<UserInfo> user;    // the signed-in user
    bool sync_enabled = false;
    bool pending_choice = false;     // the server holds settings and the user has not chosen yet
    int64_t synced_version = 0;      // 0: nothing synced
    std::optional<std::string> last_sync;  // the server's updated_at text, as received
    bool dirty = false;              // local settings changed since the last upload

    bool operator==(const AccountFile&) const = default;
};

// Reads a parsed value as the record: every member optional, unknown members
// ignored; a member of the wrong type makes the whole value unreadable. An
// array of the values in member order is accepted too.
std::optional<AccountFile> account_file_from_value(const Json& v);

// Reads the text of account.json. Anything unreadable (invalid UTF-8, a BOM,
// a repeated member, a wrong type, trailing text) gives the empty record.
AccountFile read_account_file(std::string_view text);

Json account_file_to_json(const AccountFile& a);

// The file's text: JSON indented by two spaces. Nothing when a text member
// is not valid UTF-8 and so cannot be written as JSON.
std::optional<std::string> account_file_text(const AccountFile& a);

}  // namespace dz
