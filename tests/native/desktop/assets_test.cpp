// The embedded page assets: lookup order, content types, broken streams,
// script hashes.

#include "context/app_context.h"
#include "context/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace dz {
namespace {

// Compresses s with Brotli at quality 5 and a 22-bit window, so the tests can build streams in the
// same form as the embedded table. n starts as the output capacity, which is the encoder's worst
// case plus some slack. It comes back as the number of bytes written, which the final resize
// keeps.
std::string pack(const std::string& s) {
    size_t n = BrotliEncoderMaxCompressedSize(s.size()) + 16;
    std::string out(n, '\0');
    BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, s.size(), reinterpret_cast<const uint8_t*>(s.data()), &n,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.resize(n);
    return out;
}

// Builds an asset table from literal entries. The pointers in rows point into streams, so a Table
// must outlive every lookup made on its rows.
struct Table {
    std::vector<std::string> streams;
    std::vector<EmbeddedAsset> rows;
    // entries must be given sorted by path
    Table(std::vector<std::pair<const char*, std::string>> entries) {
        // Every stream is copied in before any pointer is taken. A later push_back could
        // reallocate the vector and move the strings, which would leave earlier data() pointers
        // dangling.
        for (auto& [p, bytes] : entries) streams.push_back(bytes);
        for (size_t i = 0; i < entries.size(); ++i)
            rows.push_back({entries[i].first, reinterpret_cast<const unsigned char*>(streams[i].data()),
                            streams[i].size()});
    }
};

TEST(Assets, LookupOrderAndFallbacks) {
    Table t({{"/a/index.html", pack("A-INDEX")},
             {"/broken.html", std::string("\x8b\x02\x80garbage", 10)},
             {"/img/x.png", pack(std::string("\x89PNG\r\n\x1a\nrest", 12))},
             {"/index.html", pack("<html>INDEX</html>")},
             {"/settings.html", pack("<html>SETTINGS</html>")},
             {"/theme.js", pack("js")},
             {"/x y.svg", pack("<svg/>")}});
    // Each case pairs a request with the asset key that must answer it. An empty request or "/"
    // gives the index, and a bare name tries name.html. A folder tries its index.html, a query is
    // dropped and %20 is decoded. Anything unknown or undecodable falls back to "/index.html".
    struct Case {
        const char* request;
        const char* key;
    } cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/settings", "/settings.html"},
        {"/settings/", "/settings.html"},
        {"/settings.html", "/settings.html"},
        {"/a", "/a/index.html"},
        {"/img/none.png", "/index.html"},
        {"/broken.html", "/index.html"},  // a stream that does not decompress counts as missing
        {"/x%20y.svg", "/x y.svg"},
        {"/theme.js?v=1", "/theme.js"},
    };
    // ASSERT stops at the first request that finds nothing, because got is dereferenced just
    // after.
    for (const auto& c : cases) {
        auto got = serve_asset(t.rows, c.request);
        ASSERT_TRUE(got) << c.request;
        EXPECT_EQ(got->key, c.key) << c.request;
    }
    // The served bytes are the decompressed page, not the stored stream.
    EXPECT_EQ(serve_asset(t.rows, "/settings")->bytes, "<html>SETTINGS</html>");
}

// With no "/index.html" in the table the fallback has nothing to give. An unknown path then yields
// no asset, while a listed one is still served.
TEST(Assets, NothingWithoutTheIndex) {
    Table t({{"/theme.js", pack("js")}});
    EXPECT_FALSE(serve_asset(t.rows, "/missing"));
    EXPECT_TRUE(serve_asset(t.rows, "/theme.js"));
}

// The type follows the extension, except for .png, whose bytes must also begin with the PNG
// signature. A .png whose content does not begin with it gets application/octet-stream.
TEST(Assets, ContentTypes) {
    EXPECT_EQ(asset_content_type("/index.html", "<html>"), "text/html");
    EXPECT_EQ(asset_content_type("/i18n/en.js", ""), "text/javascript");
    EXPECT_EQ(asset_content_type("/img/google-calendar.svg", ""), "image/svg+xml");
    EXPECT_EQ(asset_content_type("/img/morvek.png", std::string("\x89PNG\r\n\x1a\n", 8)), "image/png");
    EXPECT_EQ(asset_content_type("/img/fake.png", "not a png"), "application/octet-stream");
}

// CR LF and a lone CR both hash as LF, yet a blank line still changes the hash, so only the
// line-end style is ignored.
TEST(Assets, ScriptHashIgnoresLineEnds) {
    EXPECT_EQ(script_hash("a\r\nb\rc\n"), script_hash("a\nb\nc\n"));
    EXPECT_NE(script_hash("a\nb"), script_hash("a\n\nb"));
    std::string h = script_hash("");
    // The 53 characters are the 8 of "'sha256-", then 44 base64 characters for a 32-byte digest,
    // then the closing quote.
    EXPECT_EQ(h.size(), 53u);
    EXPECT_EQ(h.substr(0, 8), "'sha256-");
    EXPECT_EQ(h, "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

// Checks the real built-in table. Paths must be strictly increasing, so no path repeats. Each
// listed file must be served under its own key, not through the index fallback.
TEST(Assets, EmbeddedTableHoldsThePagesAndHashes) {
    auto table = embedded_assets();
    ASSERT_FALSE(table.empty());
    for (size_t i = 1; i < table.size(); ++i) EXPECT_LT(std::string(table[i - 1].path), std::string(table[i].path));
    for (const char* p : {"/index.html", "/splash.html", "/settings.html", "/theme.js", "/i18n.js", "/i18n/en.js",
                          "/i18n/es.js", "/vendor/lucide.js"}) {
        auto got = serve_asset(table, p);
        ASSERT_TRUE(got) << p;
        EXPECT_EQ(got->key, p);
    }
    // The theme script's hash matches the file, also when saved with CR LF.
    std::ifstream in(std::string(DZ_SOURCE_DIR) + "/ui/theme.js", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string crlf;
    // Builds a CR LF copy by putting a '\r' before each '\n'. The file and this copy must both
    // give the hash stored for "/theme.js".
    for (char c : ss.str()) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    // found stays empty if script_hashes has no "/theme.js" entry, and then both comparisons below
    // fail.
    std::string found;
    for (const auto& h : script_hashes())
        if (std::string(h.path) == "/theme.js") found = h.hash;
    EXPECT_EQ(found, script_hash(ss.str()));
    EXPECT_EQ(found, script_hash(crlf));
}

// The value of one directive of a policy, without its name.
std::string directive(std::string_view policy, std::string_view name) {
    // The trailing space keeps a name from matching a longer directive that starts with it, such
    // as "script-src" inside "script-src-elem". A match that is not at the start counts only when
    // it follows "; ". For "default-src 'none'; script-src 'self'" and "script-src", at is 20 and
    // the result is "'self'". A missing directive gives "".
    std::string key = std::string(name) + " ";
    size_t at = policy.find(key);
    if (at == std::string_view::npos || (at > 0 && policy.substr(at - 2, 2) != "; ")) return "";
    size_t end = policy.find(';', at);
    // When no ';' follows, end stays npos and substr takes the rest of the policy.
    return std::string(policy.substr(at + key.size(), end == std::string_view::npos ? end : end - at - key.size()));
}

// The outside services are reached by the native side: every source a
// served page's policy names is our own origin, a data: or blob: URL the page
// makes, a hash, or none at all.
TEST(Assets, NoPagesPolicyNamesAnOutsideAddress) {
    // Walks each embedded .html page's policy, one directive and one source at a time. Only these
    // sources pass: the own origin, 'none', data:, blob:, a sha256 hash, and 'unsafe-inline'
    // within style-src only.
    int pages = 0;
    for (const auto& a : embedded_assets()) {
        std::string key = a.path;
        if (!key.ends_with(".html")) continue;
        ++pages;
        auto policy = policy_for(page_policies(), key);
        ASSERT_TRUE(policy) << key;
        std::string_view rest = *policy;
        while (!rest.empty()) {
            size_t end = rest.find(';');
            std::string_view one = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            while (one.starts_with(' ')) one.remove_prefix(1);
            size_t sp = one.find(' ');
            std::string_view name = one.substr(0, sp);
            std::string_view sources = sp == std::string_view::npos ? std::string_view() : one.substr(sp + 1);
            while (!sources.empty()) {
                size_t next = sources.find(' ');
                std::string_view s = sources.substr(0, next);
                sources = next == std::string_view::npos ? std::string_view() : sources.substr(next + 1);
                // Consecutive spaces yield empty tokens, which are skipped.
                if (s.empty()) continue;
                bool ours = s == "'self'" || s == "'none'" || s == "data:" || s == "blob:" ||
                            (s == "'unsafe-inline'" && name == "style-src") || s.starts_with("'sha256-");
                EXPECT_TRUE(ours) << key << " " << name << " " << s;
            }
        }
    }
    // Guards against the loop passing with no pages checked at all.
    EXPECT_GT(pages, 0);
}

TEST(Assets, EveryPageGoesOutWithAPolicyHashingItsOwnInlineScripts) {
    auto table = embedded_assets();
    int pages = 0;
    for (const auto& a : table) {
        std::string key = a.path;
        // The length check comes first so that substr never throws on a short path.
        if (key.size() < 5 || key.substr(key.size() - 5) != ".html") continue;
        ++pages;
        auto policy = policy_for(page_policies(), key);
        ASSERT_TRUE(policy) << key;
        EXPECT_EQ(directive(*policy, "default-src"), "'none'") << key;
        EXPECT_EQ(directive(*policy, "object-src"), "'none'") << key;
        EXPECT_EQ(directive(*policy, "frame-src"), "'none'") << key;
        EXPECT_EQ(directive(*policy, "form-action"), "'none'") << key;
        EXPECT_EQ(directive(*policy, "base-uri"), "'none'") << key;
        std::string scripts = directive(*policy, "script-src");
        // rfind at position 0 only tests for a prefix, so the value must start with 'self'.
        EXPECT_EQ(scripts.rfind("'self'", 0), 0u) << key;
        // Any 'unsafe-' keyword in script-src is refused.
        EXPECT_EQ(scripts.find("unsafe"), std::string::npos) << key;
        for (const char* d : {"connect-src", "img-src"}) {
            std::string sources = directive(*policy, d);
            EXPECT_EQ(sources.rfind("'self'", 0), 0u) << key << " " << d;
            EXPECT_EQ(sources.find("http:"), std::string::npos) << key << " " << d;
            // Sources are padded with spaces so that a token at either end still matches as a
            // whole word. data: is refused in connect-src but allowed in img-src, which is why it
            // is skipped there.
            for (const char* any : {" * ", " https: ", " data: "}) {
                if (std::string(d) == "connect-src" || std::string(any) != " data: ") {
                    EXPECT_EQ((" " + sources + " ").find(any), std::string::npos) << key << " " << d;
                }
            }
        }
        // Each bare <script> of the page is allowed by its hash, and nothing
        // else inline is.
        auto served = serve_asset(table, key);
        ASSERT_TRUE(served) << key;
        std::string expected = "'self'";
        // Only a literal "<script>" with no attributes counts, so a tag with src or any other
        // attribute adds no hash. The body starts 8 characters on, the length of "<script>", and
        // ends at the next "</script>". The hashes must follow 'self' in page order.
        for (size_t at = served->bytes.find("<script>"); at != std::string::npos;
             at = served->bytes.find("<script>", at + 1)) {
            size_t body = at + 8;
            expected += " " + script_hash(served->bytes.substr(body, served->bytes.find("</script>", body) - body));
        }
        EXPECT_EQ(scripts, expected) << key;
    }
    EXPECT_GT(pages, 0);
    // Any other asset gets the base policy, with no hash.
    auto other = policy_for(page_policies(), "/img/logo.png");
    ASSERT_TRUE(other);
    EXPECT_EQ(directive(*other, "script-src"), "'self'");
    EXPECT_FALSE(policy_for({}, "/index.html"));
}

// Expects exactly nine windows in this order and fixed counts of each flag. Each page is
// label.html, except for "main" and "calendar_event".
TEST(WindowTable, NineWindowsWithTheirFlags) {
    auto t = window_table();
    ASSERT_EQ(t.size(), 9u);
    std::vector<std::string> labels;
    for (const auto& e : t) labels.emplace_back(e.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"main", "splash", "side", "spotlight", "hud", "login",
                                                 "calendar_event", "settings", "update"}));
    int at_start = 0, taskbar = 0, opaque = 0, shadow = 0, unfocusable = 0;
    for (const auto& e : t) {
        at_start += e.created_at_start;
        taskbar += !e.skip_taskbar;
        opaque += !e.transparent;
        shadow += e.shadow;
        unfocusable += !e.focusable;
        std::string page(e.page);
        if (e.label == "main") EXPECT_EQ(page, "index.html");
        else if (e.label == "calendar_event") EXPECT_EQ(page, "calendar-event.html");
        else EXPECT_EQ(page, std::string(e.label) + ".html");
    }
    EXPECT_EQ(at_start, 2);
    EXPECT_EQ(taskbar, 4);
    EXPECT_EQ(opaque, 1);
    EXPECT_EQ(shadow, 1);
    EXPECT_EQ(unfocusable, 1);
    // Lookup is by the exact, case-sensitive label, and an unknown label returns nullptr.
    EXPECT_EQ(find_window_entry("settings")->width, 780);
    EXPECT_EQ(find_window_entry("Settings"), nullptr);
    EXPECT_EQ(std::string(find_window_entry("side")->title), "DevoduZor \u2014 Duza Lateral");
}

// Every known window may focus, drag and listen, but only from a local page. The other listed
// operations are refused even in "main". A non-local page or an unknown window is refused too. The
// refusal text names the operation.
TEST(PagePermissions, OnlyTheListedOperationsInKnownWindowsOfLocalPages) {
    PagePermissions p;
    EXPECT_EQ(p.size(), 94u);
    for (const char* w : {"main", "splash", "side", "spotlight", "hud", "login", "calendar_event", "settings", "update"}) {
        EXPECT_TRUE(p.allowed("window:set_focus", w, true));
        EXPECT_TRUE(p.allowed("window:start_dragging", w, true));
        EXPECT_TRUE(p.allowed("event:listen", w, true));
    }
    for (const char* op : {"window:close", "window:hide", "window:set_size", "window:show", "webview:create_webview",
                           "updater:check", "notification:notify", "nope:nope"})
        EXPECT_FALSE(p.allowed(op, "main", true)) << op;
    EXPECT_FALSE(p.allowed("window:set_focus", "main", false));
    EXPECT_FALSE(p.allowed("window:set_focus", "other", true));
    EXPECT_NE(permission_refusal("window:close").find("window:close"), std::string::npos);
}

// The version string and its parsed major, minor and patch numbers must agree. The update feed
// must be HTTPS and end in the stable channel's path.
TEST(AppContextTest, IdentityAndUpdaterConfiguration) {
    AppContext ctx = build_app_context({}, {});
    EXPECT_EQ(ctx.identifier, "dev.trelbonix.morvek");
    EXPECT_EQ(ctx.version, "1.3.5");
    EXPECT_EQ(ctx.package.version.major, 1u);
    EXPECT_EQ(ctx.package.version.minor, 3u);
    EXPECT_EQ(ctx.package.version.patch, 5u);
    EXPECT_EQ(ctx.updater.public_key_b64.size(), 152u);
    EXPECT_NE(ctx.updater.feed_url.find("/releases/exe/stable/latest.json"), std::string::npos);
    EXPECT_EQ(ctx.updater.feed_url.rfind("https://", 0), 0u);
    // parse_semver needs exactly three dot-separated numbers, with no leading zero and nothing
    // after the last one.
    EXPECT_FALSE(parse_semver("1.3"));
    EXPECT_FALSE(parse_semver("1.03.5"));
    EXPECT_FALSE(parse_semver("1.3.5x"));
}

}  // namespace
}  // namespace dz
