/*
 * Splits a multipart/form-data body into parts while it arrives in chunks of any size. A caller
 * gets the boundary from multipart_boundary, builds a reader with it and passes each chunk to
 * feed. feed appends the chunk to pending_ and runs a state machine over it: find a delimiter,
 * check the rest of its line, parse the part's head, pass on content up to the next delimiter.
 * Whatever can't be decided yet stays in pending_ for the next call. Malformed input or a callback
 * returning false leads to Failed, which is final.
 */
#include "multipart.hpp"

#include "text.hpp"

#include <algorithm>
#include <vector>

namespace sonwick::service {

namespace {

// Longest head of one part; its fields are a name, a file name and a type.
constexpr std::size_t kMaxPartHead = 16 * 1024;

// The result is a view into the argument, so the text behind it must outlive it.
std::string_view trim_view(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The parameters of a header value after its first item:
// `form-data; name="a"; filename="b.mp3"` gives name and filename.
// Values are tokens or quoted strings with backslash escapes.
bool parse_parameters(std::string_view value, std::string& first,
                      std::vector<std::pair<std::string, std::string>>& out) {
  // Without a ';' at is npos: substr then takes the whole value as the first item and the loop
  // doesn't run.
  size_t at = value.find(';');
  first = ascii_lower(std::string(trim_view(value.substr(0, at))));
  while (at != std::string_view::npos && at < value.size()) {
    ++at;  // past ';'
    while (at < value.size() && (value[at] == ' ' || value[at] == '\t')) ++at;
    // A ';' at the very end is accepted and adds no parameter.
    if (at >= value.size()) break;
    size_t eq = value.find('=', at);
    if (eq == std::string_view::npos) return false;
    std::string key = ascii_lower(std::string(trim_view(value.substr(at, eq - at))));
    at = eq + 1;
    while (at < value.size() && (value[at] == ' ' || value[at] == '\t')) ++at;
    std::string text;
    if (at < value.size() && value[at] == '"') {
      ++at;
      bool closed = false;
      while (at < value.size()) {
        char c = value[at++];
        // A backslash makes the next character literal: "a\"b" is read as a"b, and the escaped
        // quote doesn't close the value.
        if (c == '\\' && at < value.size()) {
          text.push_back(value[at++]);
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          text.push_back(c);
        }
      }
      if (!closed) return false;
      // The search starts behind the closing quote, so a ';' inside the quotes is part of the
      // value and not a separator.
      at = value.find(';', at);
    } else {
      size_t end = value.find(';', at);
      text = std::string(trim_view(value.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at)));
      at = end;
    }
    out.emplace_back(std::move(key), std::move(text));
  }
  return true;
}

}  // namespace

// Type and parameter names are compared in lower case, but the boundary keeps its case, since it
// must match the body byte for byte. The first boundary parameter decides.
std::optional<std::string> multipart_boundary(std::string_view content_type) {
  std::string type;
  std::vector<std::pair<std::string, std::string>> params;
  if (!parse_parameters(content_type, type, params) || type != "multipart/form-data") return std::nullopt;
  for (const auto& [key, value] : params) {
    if (key != "boundary") continue;
    // RFC 2046: 1 to 70 characters, not ending in a space.
    if (value.empty() || value.size() > 70 || value.back() == ' ') return std::nullopt;
    return value;
  }
  return std::nullopt;
}

MultipartReader::MultipartReader(std::string boundary, OnPart on_part, OnData on_data)
    : delimiter_("\r\n--" + boundary), on_part_(std::move(on_part)), on_data_(std::move(on_data)) {
  // The first boundary may open the body without a line break before it.
  pending_ = "\r\n";
}

// Fails on a line without a colon or a field name, and on a disposition other than form-data;
// unknown fields are skipped. The answer of on_part_ is returned too, so feed treats a refused
// part like a malformed head.
bool MultipartReader::parse_head(std::string_view head) {
  PartHead part;
  bool named = false;
  for (size_t at = 0; at < head.size();) {
    size_t end = head.find("\r\n", at);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(at, end - at);
    // The last line has no line break in head; at then lands past the end, which stops the loop.
    at = end + 2;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string name = ascii_lower(std::string(line.substr(0, colon)));
    std::string_view value = trim_view(line.substr(colon + 1));
    if (name == "content-disposition") {
      std::string kind;
      std::vector<std::pair<std::string, std::string>> params;
      if (!parse_parameters(value, kind, params) || kind != "form-data") return false;
      for (auto& [key, text] : params) {
        if (key == "name") {
          part.name = std::move(text);
          named = true;
        } else if (key == "filename") {
          part.filename = std::move(text);
        }
      }
    } else if (name == "content-type") {
      part.content_type = std::string(value);
    }
  }
  // A part without a name is refused before on_part_ hears of it.
  return named && on_part_(part);
}

// True means only that nothing is wrong so far; complete() tells whether the body has ended. Bytes
// after the closing boundary are accepted and dropped.
bool MultipartReader::feed(std::string_view bytes) {
  if (state_ == State::Failed) return false;
  if (state_ == State::Done) return true;
  pending_.append(bytes);
  for (;;) {
    // Taken anew on each turn, because the erase calls below invalidate views into pending_.
    std::string_view data(pending_);
    switch (state_) {
      case State::Preamble:
      case State::Content: {
        // With the 7-byte delimiter "\r\n--abc" and 20 bytes holding no match, 20 - 7 + 1 = 14
        // bytes are decided; the last 6 stay, as they may begin a delimiter that the next chunk
        // completes.
        size_t found = data.find(delimiter_);
        // Bytes that cannot be the start of a delimiter are decided now.
        size_t decided = found != std::string_view::npos
                             ? found
                             : (data.size() >= delimiter_.size() ? data.size() - delimiter_.size() + 1 : 0);
        // Bytes before the first boundary are dropped without a call. The view given to on_data_
        // points into pending_ and is valid only during the call.
        if (state_ == State::Content && decided > 0 && !on_data_(data.substr(0, decided))) return fail();
        if (found == std::string_view::npos) {
          pending_.erase(0, decided);
          return true;
        }
        // The delimiter includes the line break before the dashes, so that break never counts as
        // content.
        pending_.erase(0, found + delimiter_.size());
        state_ = State::AfterBoundary;
        break;
      }
      case State::AfterBoundary: {
        // Two bytes are needed to tell the closing "--" from the end of the line.
        if (data.size() < 2) return true;
        if (data.substr(0, 2) == "--") {
          state_ = State::Done;
          pending_.clear();
          return true;
        }
        size_t end = data.find("\r\n");
        // Waits for the line's end, but not beyond 256 bytes, so pending_ can't grow without bound
        // here.
        if (end == std::string_view::npos) return data.size() > 256 ? fail() : true;
        // Only transport padding may follow a boundary on its line.
        if (data.substr(0, end).find_first_not_of(" \t") != std::string_view::npos) return fail();
        pending_.erase(0, end + 2);
        state_ = State::Head;
        break;
      }
      case State::Head: {
        // A head that opens with a line break has no fields; parse_head then gets an empty view
        // and refuses it for lack of a name.
        size_t end = data.substr(0, 2) == "\r\n" ? 0 : data.find("\r\n\r\n");
        if (end == std::string_view::npos) return data.size() > kMaxPartHead ? fail() : true;
        // The limit is tested again here because one chunk can bring an oversized head together
        // with its end.
        if (end > kMaxPartHead || !parse_head(data.substr(0, end))) return fail();
        pending_.erase(0, end == 0 ? 2 : end + 4);
        state_ = State::Content;
        break;
      }
      case State::Done:
        pending_.clear();
        return true;
      case State::Failed:
        return false;
    }
  }
}

}  // namespace sonwick::service
