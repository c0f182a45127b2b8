/*
 * Reads a document's message into an Invocation and writes a command's result back as answer text.
 * Only malformed JSON, a non-object or a missing command name refuses a message; other bad fields
 * fall back to defaults.
 */
#include "core/bridge_protocol.hpp"

#include "core/json_text.hpp"

namespace sonwick {

std::variant<Invocation, std::string> parse_invocation(std::string_view message) {
  // With exceptions off, bad JSON gives a discarded value, which the next line tests.
  Json parsed = Json::parse(message, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::string("malformed bridge message");
  auto command = parsed.find("command");
  if (command == parsed.end() || !command->is_string()) return std::string("bridge message without a command name");
  Invocation invocation;
  // Without an id this stays null, and the answer then carries `"id":null`.
  if (auto id = parsed.find("id"); id != parsed.end()) invocation.id = *id;
  invocation.command = command->get<std::string>();
  if (auto seal = parsed.find("seal"); seal != parsed.end() && seal->is_string()) invocation.seal = seal->get<std::string>();
  if (auto args = parsed.find("args"); args != parsed.end() && args->is_object()) {
    invocation.args = std::move(*args);
  } else {
    invocation.args = Json::object();
  }
  return invocation;
}

std::string answer_of(const Json& id, const CommandResult& result) {
  std::string text;
  JsonObjectText answer(text);
  // raw_field hands back the output text itself, so what is appended must already be valid JSON.
  answer.raw_field("id") += id.dump();
  if (const auto* error = std::get_if<CommandError>(&result)) {
    answer.raw_field("ok") += "false";
    // An error text may carry the system's text in a locale that is not
    // UTF-8: invalid bytes are replaced so that every command answers.
    answer.field("error", lossy_utf8_text(error->text));
  } else {
    answer.raw_field("ok") += "true";
    std::string& value = answer.raw_field("value");
    // Encoded text goes in unchecked. A Json value is dumped with invalid UTF-8 replaced, because
    // the default handler would throw.
    if (const auto* encoded = std::get_if<JsonText>(&result)) value += encoded->text;
    else value += std::get<Json>(result).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  answer.end();
  return text;
}

}  // namespace sonwick
