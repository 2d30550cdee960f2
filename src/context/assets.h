#pragma once
// The page assets compiled into the executable, and how a request path finds
// one. Every asset is stored as one brotli stream and decompressed anew on
// each request.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dz {

struct EmbeddedAsset {
    const char* path;  // "/index.html"; the table is sorted by path
    const unsigned char* data;
    size_t size;
};

struct ScriptHash {
    const char* path;
    const char* hash;  // "'sha256-…='"
};

// The content-security policy a served asset goes out with. The entry with
// the empty path holds the policy of every asset without one of its own.
struct PagePolicy {
    const char* path;
    const char* policy;
};

// Defined in the source generated at build time. The script hashes hold one
// entry per script file and one per inline script of a page (under the
// page's path).
std::span<const EmbeddedAsset> embedded_assets();
std::span<const ScriptHash> script_hashes();
std::span<const PagePolicy> page_policies();

// The policy for a table key: its own, else the fallback entry's; nothing
// when the table has neither.
std::optional<std::string_view> policy_for(std::span<const PagePolicy> policies, std::string_view key);

struct ServedAsset {
    std::string key;           // the table key that answered
    std::string bytes;         // decompressed
    std::string content_type;
};

// The content-security hash source of a script: "'sha256-" + base64 of the
// SHA-256 of its bytes with every CR LF and lone CR made LF + "'".
std::string script_hash(std::string_view script);

// Decompresses one stored stream; nothing when it is not a whole valid stream.
std::optional<std::string> decompress_brotli(const unsigned char* data, size_t size);

// Content type by extension (.html, .js, .svg, .css, .json), PNG by content.
std::string asset_content_type(std::string_view key, std::string_view bytes);

// Looks a request path up: one trailing "/" dropped, percent-decoded, empty
// means "index.html"; then the path, path + ".html", path + "/index.html",
// and "/index.html". A stream that does not decompress counts as missing.
std::optional<ServedAsset> serve_asset(std::span<const EmbeddedAsset> table, std::string_view request_path);

}  // namespace dz
