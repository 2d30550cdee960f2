// minisign signatures made at test time with the minisign tool, checked by
// the updater: good ones pass, every tampering is refused with its reason.

#include "context/default_icon.h"
#include "data_folder_fixture.h"
#include "updates/minisign.h"
#include "util/base64.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace dz {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so signatures and the package come back byte for byte.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs a shell command with no input and its output discarded; a non-zero exit status fails the
// test and prints the command.
void run(const std::string& command) {
    ASSERT_EQ(std::system((command + " </dev/null >/dev/null 2>&1").c_str()), 0) << command;
}

// getline strips each \n but keeps a \r, so lines of a CRLF file would still end in \r.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);) out.push_back(line);
    return out;
}

// Ends every line, the last one included, with \n.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// Decodes a base64 line, lets `edit` change the bytes, and encodes it again.
std::string edit_b64_line(const std::string& line, const std::function<void(std::vector<uint8_t>&)>& edit) {
    auto bytes = base64_decode(line);
    EXPECT_TRUE(bytes);
    edit(*bytes);
    return base64_encode(bytes->data(), bytes->size());
}

class Minisign : public ::testing::Test {
protected:
    // Runs once for the suite: writes the package, makes two key pairs a and b without a password
    // (-W), then signs the package into five signature files, varying the key, the legacy mode
    // (-l) and the trusted comment (-t); paths are wrapped in single quotes for the shell.
    static void SetUpTestSuite() {
        folder_ = new test::TempFolder();
        const fs::path& d = folder_->path();
        std::ofstream(d / "package", std::ios::binary) << kPackage;
        const std::string q = "'" + d.string() + "/";
        run("minisign -G -W -p " + q + "a.pub' -s " + q + "a.key'");
        run("minisign -G -W -p " + q + "b.pub' -s " + q + "b.key'");
        auto sign = [&](const std::string& key, const std::string& out, const std::string& comment,
                        bool legacy) {
            run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + q + key + "' -m " + q +
                "package' -x " + q + out + "' -t '" + comment + "'");
        };
        // Fields of the trusted comment are tab-separated; no-version.sig keeps all of them but
        // version.
        sign("a.key", "good.sig", "timestamp:1765700000\tversion:1.4.0\tfile:package", false);
        sign("a.key", "legacy.sig", "version:1.4.0", true);
        sign("b.key", "other-key.sig", "version:1.4.0", false);
        sign("a.key", "other-version.sig", "version:1.5.0", false);
        sign("a.key", "no-version.sig", "timestamp:1765700000\tfile:package", false);
    }
    static void TearDownTestSuite() { delete folder_; }

    static std::string sig(const std::string& name) { return slurp(folder_->path() / name); }
    static MinisignKey key_a() {
        auto k = read_minisign_key(slurp(folder_->path() / "a.pub"));
        EXPECT_TRUE(k) << k.message();
        return *k;
    }

    // Ends in the raw bytes 1, 2, 3 after a newline, so the package is not plain text.
    static inline const std::string kPackage = "devoduzor-1.4.0 package bytes\n\x01\x02\x03";
    static test::TempFolder* folder_;
};
test::TempFolder* Minisign::folder_ = nullptr;

TEST_F(Minisign, ChecksPackagesAgainstTheirSignature) {
    std::string good = sig("good.sig");
    auto lines = split_lines(good);
    ASSERT_EQ(lines.size(), 4u);
    std::string flipped_file = kPackage;
    // Flips the lowest bit of one package byte.
    flipped_file[3] ^= 0x01;
    auto with_line = [&](size_t i, const std::string& replacement) {
        auto l = lines;
        l[i] = replacement;
        return join_lines(l);
    };
    // Changing the version in the trusted comment while also asking for 1.4.1 lets the version
    // comparison pass, so only the global signature can catch the edit.
    std::string comment_edit = lines[2];
    comment_edit.replace(comment_edit.find("1.4.0"), 5, "1.4.1");
    struct Case {
        std::string name;
        std::string sig_text;
        std::string data;
        std::string version;
        std::string error;  // empty: accepted
    };
    // Decoded, the signature line starts with two algorithm bytes, "Ed" for legacy and "ED" for
    // prehashed, then an 8-byte key id and the 64-byte signature; so b[1]='d' turns a prehashed
    // signature into a legacy one that no longer matches, b[4] sits in the key id and b[40] in the
    // signature.
    const Case cases[] = {
        {"prehashed", good, kPackage, "1.4.0", ""},
        {"legacy", sig("legacy.sig"), kPackage, "1.4.0", ""},
        {"crlf line ends", [&] {
             std::string s;
             for (const auto& l : lines) s += l + "\r\n";
             return s;
         }(), kPackage, "1.4.0", ""},
        {"another key", sig("other-key.sig"), kPackage, "1.4.0", "The update was signed with another key"},
        {"key id changed", with_line(1, edit_b64_line(lines[1], [](auto& b) { b[4] ^= 0x20; })), kPackage, "1.4.0",
         "The update was signed with another key"},
        {"byte flipped in file", good, flipped_file, "1.4.0", "The update's signature does not match the package"},
        {"byte flipped in file, legacy", sig("legacy.sig"), flipped_file, "1.4.0",
         "The update's signature does not match the package"},
        {"file cut short", good, kPackage.substr(0, kPackage.size() - 1), "1.4.0",
         "The update's signature does not match the package"},
        {"byte flipped in signature", with_line(1, edit_b64_line(lines[1], [](auto& b) { b[40] ^= 0x01; })),
         kPackage, "1.4.0", "The update's signature does not match the package"},
        {"prehashed marked legacy", with_line(1, edit_b64_line(lines[1], [](auto& b) { b[1] = 'd'; })), kPackage,
         "1.4.0", "The update's signature does not match the package"},
        {"trusted comment changed", with_line(2, comment_edit), kPackage, "1.4.1",
         "The update signature's trusted comment has been altered"},
        {"byte flipped in global signature", with_line(3, edit_b64_line(lines[3], [](auto& b) { b[7] ^= 0x80; })),
         kPackage, "1.4.0", "The update signature's trusted comment has been altered"},
        {"signed for another version", sig("other-version.sig"), kPackage, "1.4.0",
         "The update was signed for version 1.5.0, not 1.4.0"},
        {"feed announces another version", good, kPackage, "1.4.1",
         "The update was signed for version 1.4.0, not 1.4.1"},
        {"no version signed", sig("no-version.sig"), kPackage, "1.4.0", "The update signature names no version"},
        {"unknown algorithm", with_line(1, edit_b64_line(lines[1], [](auto& b) { b[1] = 'X'; })), kPackage, "1.4.0",
         "The update signature uses an unknown algorithm"},
        {"signature not base64", with_line(1, "RWQ*notbase64*"), kPackage, "1.4.0",
         "The update signature is not base64"},
        {"signature truncated", with_line(1, lines[1].substr(0, 60)), kPackage, "1.4.0",
         "The update signature"},
        {"global signature not base64", with_line(3, "!!!!"), kPackage, "1.4.0",
         "The update signature's global signature is not base64"},
        {"global signature short",
         with_line(3, edit_b64_line(lines[3], [](auto& b) { b.resize(63); })), kPackage, "1.4.0",
         "The update signature's global signature has the wrong length"},
        {"three lines", lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n", kPackage, "1.4.0",
         "The update signature is not a minisign signature file"},
        {"extra line", good + "more\n", kPackage, "1.4.0", "The update signature is not a minisign signature file"},
        {"no trusted comment label", with_line(2, "version:1.4.0"), kPackage, "1.4.0",
         "The update signature is not a minisign signature file"},
        {"empty", "", kPackage, "1.4.0", "The update signature is not a minisign signature file"},
    };
    MinisignKey key = key_a();
    for (const auto& c : cases) {
        Status s = verify_minisign_text(key, c.sig_text, c.data, c.version);
        if (c.error.empty()) {
            EXPECT_TRUE(s) << c.name << ": " << s.message();
        } else {
            ASSERT_FALSE(s) << c.name;
            // rfind(error, 0) == 0 means the message starts with the expected text, so a case can
            // give just a prefix, as the truncated one does; the message must also stay on a
            // single line.
            EXPECT_EQ(s.message().rfind(c.error, 0), 0u) << c.name << " -> " << s.message();
            EXPECT_EQ(s.message().find('\n'), std::string::npos) << c.name;
        }
    }
}

// verify_minisign takes the whole signature file base64-encoded, as the feed carries it, and input
// that is not base64 is refused with that reason.
TEST_F(Minisign, TheFeedCarriesTheSignatureFileInBase64) {
    MinisignKey key = key_a();
    EXPECT_TRUE(verify_minisign(key, base64_encode(sig("good.sig")), kPackage, "1.4.0"));
    Status s = verify_minisign(key, "not base64 at all", kPackage, "1.4.0");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message().rfind("The update signature is not base64", 0), 0u) << s.message();
}

// A public key file has a comment line and a base64 key line; the key reads the same from the
// whole file, from the key line alone or from the file in base64.
TEST_F(Minisign, ReadsPublicKeysInTheirForms) {
    std::string file = slurp(folder_->path() / "a.pub");
    auto lines = split_lines(file);
    ASSERT_EQ(lines.size(), 2u);
    auto from_file = read_minisign_key(file);
    auto from_line = read_minisign_key(lines[1]);
    auto from_b64 = read_minisign_key_b64(base64_encode(file));
    ASSERT_TRUE(from_file && from_line && from_b64);
    EXPECT_EQ(from_file->public_key, from_line->public_key);
    EXPECT_EQ(from_file->key_id, from_b64->key_id);
    // The configured key of the program is a well-formed minisign key too.
    EXPECT_TRUE(read_minisign_key_b64(kUpdatePublicKeyB64));

    struct Case {
        std::string text;
        std::string error;
    };
    // Decoded, the key line is two algorithm bytes "Ed", an 8-byte key id and the 32-byte public
    // key, so dropping a byte or making the algorithm "ED" is refused as not an Ed25519 key.
    const Case bad[] = {
        {"", "The update public key is not a minisign public key"},
        {file + "extra\n", "The update public key is not a minisign public key"},
        {"#notbase64#", "The update public key is not base64"},
        {edit_b64_line(lines[1], [](auto& b) { b.pop_back(); }), "The update public key is not a minisign Ed25519 key"},
        {edit_b64_line(lines[1], [](auto& b) { b[1] = 'D'; }), "The update public key is not a minisign Ed25519 key"},
    };
    for (const auto& c : bad) {
        auto k = read_minisign_key(c.text);
        ASSERT_FALSE(k) << c.text;
        EXPECT_EQ(k.message().rfind(c.error, 0), 0u) << c.text << " -> " << k.message();
    }
}

// signed_version returns the value of the one field named exactly version, separated by tab or
// space and kept as written; two version fields, a longer name such as myversion, or none at all
// give an empty string.
TEST(MinisignComment, FindsTheOneSignedVersion) {
    struct Case {
        const char* comment;
        const char* version;
    };
    const Case cases[] = {
        {"version:1.4.0", "1.4.0"},
        {"timestamp:1765700000\tversion:1.4.0\tfile:package", "1.4.0"},
        {"timestamp:1 version:v1.4.0-beta", "v1.4.0-beta"},
        {"version:1.4.0 version:1.5.0", ""},
        {"myversion:1.4.0", ""},
        {"timestamp:1765700000\tfile:package", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(signed_version(c.comment), c.version) << c.comment;
}

}  // namespace
}  // namespace dz
