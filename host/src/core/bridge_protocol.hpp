// The command bridge's messages: an invocation {id, command, args} comes in
// from a document, an answer {id, ok, value | error} goes back.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "core/command.hpp"

namespace sonwick {

struct Invocation {
  Json id;  // chosen by the document, echoed in the answer
  std::string command;
  Json args;  // always an object
  std::string seal;  // the calling document's secret, empty when it sent none
};

// Parses one message. A message that is not an invocation answers the text
// that explains why.
std::variant<Invocation, std::string> parse_invocation(std::string_view message);

// The answer's text as the bridge sends it: {"id", "ok", "value" | "error"},
// compact.
std::string answer_of(const Json& id, const CommandResult& result);

}  // namespace sonwick
