#include "framework/core/bridge/arguments.hpp"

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

}  // namespace dravlen::fw
