#pragma once
// The web music service a browser plays on, found from the titles of the
// browser's windows, for a pill icon when the track brings no art.

#include "platform/browser_names.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

// A source names a browser by the same stems as the browsers' window
// classes: on Linux, Chromium's player is "chromium" and Edge's
// "microsoft-edge".
inline constexpr const auto& BROWSER_APP_IDS = BROWSER_NAME_STEMS;

struct MusicSite {
    std::string_view needle;  // in the lower-cased window title
    std::string_view host;
};

// First match wins: "youtube music" before "youtube".
inline constexpr std::array<MusicSite, 10> MUSIC_SITES{{
    {"youtube music", "music.youtube.com"},
    {"soundcloud", "soundcloud.com"},
    {"spotify", "open.spotify.com"},
    {"youtube", "www.youtube.com"},
    {"deezer", "www.deezer.com"},
    {"apple music", "music.apple.com"},
    {"tidal", "listen.tidal.com"},
    {"amazon music", "music.amazon.com"},
    {"bandcamp", "bandcamp.com"},
    {"pandora", "www.pandora.com"},
}};

// Full Unicode lower case of UTF-8 text (simple case mapping); invalid
// bytes are kept as they are.
std::string lower_text(std::string_view s);

bool is_browser_source(std::string_view source);

// The site for a browser source playing `title`: the first browser window
// whose title contains the media title names it. `window_titles` is asked
// only for a browser source with a title.
std::optional<std::string> detect_music_site(std::string_view source, std::string_view title,
                                             const std::function<std::vector<std::string>()>& window_titles);

}  // namespace dz
