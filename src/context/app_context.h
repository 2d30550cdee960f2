#pragma once
// Everything the shell receives at start-up that is fixed at build time:
// identity, the window table, page permissions, the updater configuration
// and the embedded page assets.

#include "context/assets.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dz {

inline constexpr const char* kProductName = "DevoduZor";
inline constexpr const char* kAppVersion = "1.3.5";
inline constexpr const char* kAppIdentifier = "dev.trelbonix.morvek";
inline constexpr const char* kPageOrigin = "devoduzor://localhost";
inline constexpr const char* kPageScheme = "devoduzor";

struct WindowEntry {
    std::string_view label;
    std::string_view page;
    std::string_view title;
    double width;
    double height;
    bool created_at_start;
    bool centred;
    bool focused_when_created;
    bool focusable;
    bool transparent;
    bool always_on_top;
    bool skip_taskbar;
    bool shadow;
    // Where no compositor blends the transparent parts, the window is cut to
    // the rectangles of its input shape, which cover all its page draws.
    bool cut_to_input_shape;
};

// In table order: main, splash, side, spotlight, hud, login, calendar_event,
// settings, update.
std::span<const WindowEntry> window_table();
const WindowEntry* find_window_entry(std::string_view label);

struct SemVer {
    unsigned major = 0, minor = 0, patch = 0;
};
std::optional<SemVer> parse_semver(std::string_view text);

struct UpdaterConfig {
    std::string feed_url;
    std::string public_key_b64;  // a minisign public-key file, base64-encoded once more
    bool signed_version_required = true;
    uint64_t max_package_bytes = 512ull << 20;  // a downloaded package larger than this is refused
    std::string windows_install_mode = "passive";
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// Built-in shell operations a page may call, as "interface:command".
class PagePermissions {
public:
    PagePermissions();
    bool allowed(std::string_view op, std::string_view window_label, bool local_page) const;
    size_t size() const { return ops_.size(); }
    const std::set<std::string, std::less<>>& ops() const { return ops_; }

private:
    std::set<std::string, std::less<>> ops_;
};

// The text a refused built-in call is rejected with.
std::string permission_refusal(std::string_view op);

struct AppContext {
    std::string identifier;
    std::string product_name;
    std::string version;
    UpdaterConfig updater;
    PackageInfo package;
    std::span<const WindowEntry> windows;
    PagePermissions permissions;
    std::span<const EmbeddedAsset> assets;
    std::span<const ScriptHash> hashes;
    std::span<const PagePolicy> policies;  // sent with every served asset
    std::array<unsigned char, 1024> default_icon{};  // 16 × 16 RGBA
};

// Assembles the context around the given asset table. Reads nothing from
// disk or the environment.
AppContext build_app_context(std::span<const EmbeddedAsset> assets, std::span<const ScriptHash> hashes,
                             std::span<const PagePolicy> policies = {});

}  // namespace dz
