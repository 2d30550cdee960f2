#pragma once
// An address taken apart by the same parser the transfer layer uses, so a
// check on its host holds for the host the transfer reaches.

#include <functional>
#include <optional>
#include <string>

namespace dz {

struct UrlParts {
    std::string scheme;  // lower case
    std::string host;    // lower case, without brackets or port
    std::string port;    // the scheme's default when none is written
    bool credentials = false;  // a user name or password is written in it
    std::string url;     // the address as the parser writes it back
};

// None when the text is no absolute address.
using ParseUrl = std::function<std::optional<UrlParts>(const std::string& url)>;

}  // namespace dz
