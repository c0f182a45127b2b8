#include "core/bridge_protocol.hpp"

namespace sonwick {

std::variant<Invocation, std::string> parse_invocation(std::string_view message) {
  Json parsed = Json::parse(message, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::string("malformed bridge message");
  auto command = parsed.find("command");
  if (command == parsed.end() || !command->is_string()) return std::string("bridge message without a command name");
  Invocation invocation;
  if (auto id = parsed.find("id"); id != parsed.end()) invocation.id = *id;
  invocation.command = command->get<std::string>();
  if (auto args = parsed.find("args"); args != parsed.end() && args->is_object()) {
    invocation.args = std::move(*args);
  } else {
    invocation.args = Json::object();
  }
  return invocation;
}

Json answer_of(const Json& id, const CommandResult& result) {
  Json answer = Json::object();
  answer["id"] = id;
  if (const Json* value = std::get_if<Json>(&result)) {
    answer["ok"] = true;
    answer["value"] = *value;
  } else {
    answer["ok"] = false;
    answer["error"] = std::get<CommandError>(result).text;
  }
  return answer;
}

}  // namespace sonwick
