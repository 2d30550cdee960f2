#pragma once
// The signed update feed of the direct channel: the offered version, its
// notes and publication date, and per platform target the package's address
// and minisign signature.

#include "util/status.h"

#include <optional>
#include <string>
#include <string_view>

namespace dz {

// The platform target this build reads from the feed's `platforms`.
inline constexpr const char* kUpdatePlatform = "linux-x86_64";

struct FeedPackage {
    std::string url;        // https, without credentials
    std::string signature;  // the minisign signature file, base64-encoded once more
};

struct FeedRelease {
    std::string version;
    std::string notes;     // "" when the feed has none
    std::string pub_date;  // "" when the feed has none
    std::optional<FeedPackage> package;  // none when `platform` is not listed
};

// Reads the feed's JSON. A wrong type, a version that does not parse, or a
// listed package with a bad address is an error.
Result<FeedRelease> read_update_feed(std::string_view body, std::string_view platform);

// Ok for an https URL with a host and without user name or password.
Status check_update_url(std::string_view url);

}  // namespace dz
