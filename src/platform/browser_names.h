#pragma once
// The web browsers as the desktop names them: stems found, lower-cased, in
// their window classes ("Chromium", "Microsoft-edge") and in their media
// players' names and desktop ids ("chromium", "microsoft-edge").

#include <array>
#include <string_view>

namespace dz {

inline constexpr std::array<std::string_view, 9> BROWSER_NAME_STEMS{"firefox", "chrom",     "brave",    "vivaldi", "opera",
                                                                    "edge",    "librewolf", "waterfox", "epiphany"};

}  // namespace dz
