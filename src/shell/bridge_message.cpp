#include "shell/bridge_message.h"

namespace dz {

std::optional<BridgeCall> read_bridge_call(std::string_view message, std::string_view key) {
    if (key.empty() || message.size() <= key.size() || message.substr(0, key.size()) != key) return std::nullopt;
    char flag = message[key.size()];
    if (flag != 'j' && flag != 'r') return std::nullopt;
    std::string_view rest = message.substr(key.size() + 1);
    size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;
    return BridgeCall{rest.substr(nl + 1), rest.substr(0, nl), flag == 'r'};
}

std::string bridge_reply(bool ok, const Json& value) {
    // Written straight after the flag, the way dump_compact writes it.
    std::string out(1, ok ? '1' : '0');
    nlohmann::detail::serializer<Json> s(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                                         nlohmann::detail::error_handler_t::replace);
    s.dump(value, false, false, 0);
    return out;
}

}  // namespace dz
