#include "framework/core/bridge/arguments.hpp"

#include <limits>
#include <string>

namespace dravlen::fw {

Result<Json> parse_call_arguments(std::string_view command, std::string_view text) {
    std::string prefix = "invalid arguments for command " + std::string(command) + ": ";
    if (text.size() > kMaxCallArguments) return Error{"invalid bridge request: larger than 1 MiB"};
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return Json::object();
    Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return Error{prefix + "not JSON"};
    if (parsed.is_null()) return Json::object();
    if (!parsed.is_object()) return Error{prefix + "expected a JSON object"};
    return parsed;
}

namespace {

Result<const Json*> member(const Invocation& call, std::string_view name) {
    if (!call.args.is_object()) {
        return Error{"invalid args for command " + call.command + ": expected an object"};
    }
    auto it = call.args.find(name);
    if (it == call.args.end() || it->is_null()) {
        return Error{"command " + call.command + " missing required argument " + std::string(name)};
    }
    return &*it;
}

Error invalid(const Invocation& call, std::string_view name, std::string_view expected) {
    return Error{"invalid argument " + std::string(name) + " for command " + call.command + ": expected " +
                 std::string(expected)};
}

}  // namespace

Result<std::string> arg_string(const Invocation& call, std::string_view name) {
    auto value = member(call, name);
    if (!value) return Error{value.error()};
    if (!(*value)->is_string()) return invalid(call, name, "a string");
    return (*value)->get<std::string>();
}

Result<uint32_t> arg_u32(const Invocation& call, std::string_view name) {
    auto value = member(call, name);
    if (!value) return Error{value.error()};
    const Json& v = **value;
    // Only integers written without fraction or exponent arrive as integer types; floats are refused
    // even when whole (1e3, 3.0), like negative numbers and anything past 2^32 - 1.
    if (v.is_number_unsigned()) {
        auto n = v.get<uint64_t>();
        if (n <= std::numeric_limits<uint32_t>::max()) return static_cast<uint32_t>(n);
    } else if (v.is_number_integer()) {
        auto n = v.get<int64_t>();
        if (n >= 0 && n <= static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) return static_cast<uint32_t>(n);
    }
    return invalid(call, name, "an unsigned 32-bit integer");
}

}  // namespace dravlen::fw
