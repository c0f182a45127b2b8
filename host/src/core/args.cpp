/*
 * Gives command handlers typed access to the JSON arguments of a call. The typed getters fetch a
 * value through require, check its JSON type and throw InvalidArgs with the key and a reason,
 * which the caller of the handler turns into an error answer. Binary input comes either from a
 * separate body or from a JSON array of numbers.
 */
#include "core/command.hpp"

namespace sonwick {
namespace {

std::string describe_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_value(value) + ", expected " + std::string(expected);
}

}  // namespace

Args::Args(Json object) : object_(std::move(object)) {
  // Anything but an object becomes an empty one, so lookups stay valid and a required key is
  // reported as missing.
  if (!object_.is_object()) object_ = Json::object();
}

Args::Args(Json object, std::vector<std::uint8_t> body) : Args(std::move(object)) { body_ = std::move(body); }

const Json& Args::require(std::string_view key) const {
  auto it = object_.find(key);
  if (it == object_.end()) throw InvalidArgs(std::string(key), "missing required key " + std::string(key));
  return *it;
}

std::string Args::text(std::string_view key) const {
  const Json& value = require(key);
  if (!value.is_string()) throw InvalidArgs(std::string(key), invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::uint64_t Args::unsigned_integer(std::string_view key) const {
  const Json& value = require(key);
  // The parser stores integers without a sign as unsigned: 5 passes, -5 is an invalid value, and
  // 5.0 is an invalid type because it is a float.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    throw InvalidArgs(std::string(key), "invalid value: integer `" + value.dump() + "`, expected u64");
  }
  throw InvalidArgs(std::string(key), invalid_type(value, "u64"));
}

std::span<const std::uint8_t> Args::bytes(std::string_view key) const {
  // The separate body is used only when the arguments have no such key; a value in the JSON wins
  // over it.
  if (body_ && !object_.contains(key)) return *body_;
  const Json& value = require(key);
  if (!value.is_array()) throw InvalidArgs(std::string(key), invalid_type(value, "a sequence"));
  std::vector<std::uint8_t> out;
  out.reserve(value.size());
  for (const Json& item : value) {
    if (item.is_number_unsigned()) {
      const auto n = item.get<std::uint64_t>();
      // A byte holds 0 to 255, so 256 is refused here instead of being cut to 0 by the cast.
      if (n > 255) throw InvalidArgs(std::string(key), "invalid value: integer `" + item.dump() + "`, expected u8");
      out.push_back(static_cast<std::uint8_t>(n));
    } else if (item.is_number_integer()) {
      throw InvalidArgs(std::string(key), "invalid value: integer `" + item.dump() + "`, expected u8");
    } else {
      throw InvalidArgs(std::string(key), invalid_type(item, "u8"));
    }
  }
  // The bytes move into a member because the returned span does not own them; a span over the
  // local vector would dangle.
  return decoded_.emplace_back(std::move(out));
}

}  // namespace sonwick
