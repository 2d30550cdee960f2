#pragma once
// The one string a page's bridge posts for a call, and the one string it
// gets back.
//
// Call:  the bridge key, 'j' (JSON arguments) or 'r' (raw bytes), the
//        argument text, a line break, the command name. JSON text never
//        holds a bare line break, so the first one ends the arguments and
//        the command may hold any character.
// Reply: '1' and the value's JSON text, or '0' and the error's JSON text.

#include "util/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace dz {

struct BridgeCall {
    std::string_view command;
    std::string_view args_text;
    bool raw = false;
};

// Nothing when the message does not carry `key` or is not in the call's form.
std::optional<BridgeCall> read_bridge_call(std::string_view message, std::string_view key);

// A value made by json_text_value is sent as its text, unread. A long reply
// is sent in ASCII when that is smaller than the page's copy of it would be
// otherwise (see ascii_reply_text).
std::string bridge_reply(bool ok, const Json& value);

// Replies from this many bytes on are considered for ASCII.
inline constexpr size_t kAsciiReplyFrom = 64 * 1024;

// `text` (a reply: a flag and valid UTF-8 JSON) with every character past
// ASCII written as a \u escape, when that text is shorter than twice its
// UTF-16 length; else `text` as it is. WebKit keeps a string holding any
// character past ASCII at two bytes a character in each copy the reply
// passes through (the decoded UTF-8, the reply's value, its message to the
// web process, the page's string), and an ASCII one at one byte.
std::string ascii_reply_text(std::string text);

}  // namespace dz
