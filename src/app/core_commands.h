#pragma once
// Small commands of the application core: links, battery, alert sound.

#include <optional>
#include <string>
#include <string_view>

namespace dz {

class CommandTable;

// open_url, open_github, get_battery, play_alert and the other small commands.
void register_core_commands(CommandTable& t);

// The program's own page in the Microsoft Store.
inline constexpr std::string_view STORE_PRODUCT_LINK = "ms-windows-store://pdp/?productid=9NWKT2LQ8HZD";

// The maker's public profile on the code-hosting site (open_github).
inline constexpr std::string_view MAKER_PROFILE_URL = "https://github.com/devoduzor";

// Longest link open_url accepts, in UTF-8 bytes.
inline constexpr size_t MAX_LINK_BYTES = 2048;

// The link open_url hands on, or none when it is refused: `url` trimmed of
// white space at both ends, at most MAX_LINK_BYTES, beginning with "http://"
// or "https://" in exactly these lower-case letters, or equal to the Store
// link with ASCII letters in any case.
std::optional<std::string> accepted_link(std::string_view url);

}  // namespace dz
