#include "core/command.h"

#include <cmath>

namespace dz {

std::string command_not_found_error(std::string_view name) {
    return "command " + std::string(name) + " not found";
}

std::string missing_argument_error(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required argument " + std::string(key);
}

std::string raw_payload_error(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " cannot read argument " + std::string(key) +
           " from a raw byte payload";
}

std::string invalid_argument_error(std::string_view command, std::string_view key, std::string_view why) {
    std::string line = "invalid argument " + std::string(key) + " for command " + std::string(command) + ": " +
                       std::string(why);
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return line;
}

namespace {

std::string type_name(const Json& v) {
    if (v.is_number_unsigned() || v.is_number_integer()) return "integer " + v.dump();
    if (v.is_number_float()) return "number " + v.dump();
    if (v.is_string()) return "a string";
    if (v.is_boolean()) return std::string("boolean ") + (v.get<bool>() ? "true" : "false");
    if (v.is_null()) return "null";
    if (v.is_array()) return "an array";
    return "an object";
}

}  // namespace

const Json* Call::member(std::string_view key) const {
    if (raw_) throw ArgumentError(raw_payload_error(command_, key));
    if (!args_.is_object()) throw ArgumentError(missing_argument_error(command_, key));
    auto it = args_.find(std::string(key));
    if (it == args_.end()) throw ArgumentError(missing_argument_error(command_, key));
    return &*it;
}

void Call::invalid(std::string_view key, const std::string& why) const {
    throw ArgumentError(invalid_argument_error(command_, key, why));
}

std::string Call::text(std::string_view key) const {
    const Json* v = member(key);
    if (!v->is_string()) invalid(key, "expected a string, found " + type_name(*v));
    return v->get<std::string>();
}

bool Call::boolean(std::string_view key) const {
    const Json* v = member(key);
    if (!v->is_boolean()) invalid(key, "expected a boolean, found " + type_name(*v));
    return v->get<bool>();
}

uint32_t Call::u32(std::string_view key) const {
    const Json* v = member(key);
    if (auto n = as_u32(*v)) return *n;
    invalid(key, "expected an integer from 0 to 4294967295, found " + type_name(*v));
}

uint64_t Call::unsigned_int(std::string_view key) const {
    const Json* v = member(key);
    if (auto n = as_u64(*v)) return *n;
    invalid(key, "expected an integer from 0 to 18446744073709551615, found " + type_name(*v));
}

std::vector<std::string> Call::texts(std::string_view key) const {
    const Json* v = member(key);
    if (!v->is_array()) invalid(key, "expected an array of strings, found " + type_name(*v));
    std::vector<std::string> out;
    out.reserve(v->size());
    for (const auto& e : *v) {
        if (!e.is_string()) invalid(key, "expected an array of strings, found an element that is " + type_name(e));
        out.push_back(e.get<std::string>());
    }
    return out;
}

Json Call::any(std::string_view key) const { return *member(key); }

Json Call::object(std::string_view key) const {
    const Json* v = member(key);
    if (!v->is_object()) invalid(key, "expected an object, found " + type_name(*v));
    return *v;
}

std::optional<double> Call::optional_number(std::string_view key) const {
    if (raw_) throw ArgumentError(raw_payload_error(command_, key));
    if (!args_.is_object()) return std::nullopt;
    auto it = args_.find(std::string(key));
    if (it == args_.end() || it->is_null()) return std::nullopt;
    if (!it->is_number()) invalid(key, "expected a number or null, found " + type_name(*it));
    return it->get<double>();
}

}  // namespace dz
