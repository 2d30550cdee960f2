#include "context/assets.h"

#include <brotli/decode.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace dz {

std::string script_hash(std::string_view data) {
    std::string norm;
    norm.reserve(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '\r') {
            norm.push_back('\n');
            if (i + 1 < data.size() && data[i + 1] == '\n') ++i;
        } else {
            norm.push_back(data[i]);
        }
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(norm.data()), norm.size());
    char b64[64];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

std::optional<std::string_view> policy_for(std::span<const PagePolicy> policies, std::string_view key) {
    std::optional<std::string_view> fallback;
    for (const auto& p : policies) {
        if (key == p.path) return std::string_view(p.policy);
        if (*p.path == '\0') fallback = p.policy;
    }
    return fallback;
}

std::optional<std::string> decompress_brotli(const unsigned char* data, size_t size) {
    BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!st) return std::nullopt;
    std::string out;
    size_t avail_in = size;
    const uint8_t* next_in = data;
    BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    uint8_t buf[65536];
    while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        size_t avail_out = sizeof buf;
        uint8_t* next_out = buf;
        r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
    }
    bool ok = r == BROTLI_DECODER_RESULT_SUCCESS && avail_in == 0;
    BrotliDecoderDestroyInstance(st);
    if (!ok) return std::nullopt;
    return out;
}

std::string asset_content_type(std::string_view key, std::string_view bytes) {
    auto ends = [&](std::string_view ext) {
        return key.size() >= ext.size() && key.substr(key.size() - ext.size()) == ext;
    };
    if (ends(".html")) return "text/html";
    if (ends(".js")) return "text/javascript";
    if (ends(".svg")) return "image/svg+xml";
    if (ends(".css")) return "text/css";
    if (ends(".json")) return "application/json";
    static const char kPng[] = "\x89PNG\r\n\x1a\n";
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) return "image/png";
    if (ends(".ico")) return "image/x-icon";
    if (ends("LICENSE") || ends(".txt")) return "text/plain";
    return "application/octet-stream";
}

namespace {

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int a = hex(s[i + 1]);
            int b = hex(s[i + 2]);
            if (a >= 0 && b >= 0) {
                out.push_back(static_cast<char>(a * 16 + b));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

const EmbeddedAsset* find(std::span<const EmbeddedAsset> table, std::string_view key) {
    auto it = std::lower_bound(table.begin(), table.end(), key,
                               [](const EmbeddedAsset& a, std::string_view k) { return std::string_view(a.path) < k; });
    if (it != table.end() && std::string_view(it->path) == key) return &*it;
    return nullptr;
}

}  // namespace

std::optional<ServedAsset> serve_asset(std::span<const EmbeddedAsset> table, std::string_view request_path) {
    std::string_view p = request_path;
    if (auto q = p.find_first_of("?#"); q != std::string_view::npos) p = p.substr(0, q);
    if (!p.empty() && p.back() == '/') p.remove_suffix(1);
    std::string path = percent_decode(p);
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty()) path = "index.html";
    const std::string base = "/" + path;
    for (const std::string& key : {base, base + ".html", base + "/index.html", std::string("/index.html")}) {
        const EmbeddedAsset* a = find(table, key);
        if (!a) continue;
        auto bytes = decompress_brotli(a->data, a->size);
        if (!bytes) continue;  // a stream that does not decompress counts as missing
        ServedAsset out;
        out.key = key;
        out.content_type = asset_content_type(key, *bytes);
        out.bytes = std::move(*bytes);
        return out;
    }
    return std::nullopt;
}

}  // namespace dz
