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

std::string bridge_reply(bool ok, const Json& value);

}  // namespace dz
