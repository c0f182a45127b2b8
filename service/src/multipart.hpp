// multipart/form-data bodies (RFC 7578), read as they arrive: each part's
// head is reported once whole, its content in pieces of any size, so a
// large file never has to be held in memory.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sonwick::service {

// The boundary parameter of a multipart/form-data content type; nullopt when
// the type is another one or the boundary is missing or invalid.
std::optional<std::string> multipart_boundary(std::string_view content_type);

struct PartHead {
  std::string name;
  std::string filename;  // empty for plain fields
  std::string content_type;
};

class MultipartReader {
 public:
  // Each returns false to stop reading (the body is then refused).
  using OnPart = std::function<bool(const PartHead&)>;
  using OnData = std::function<bool(std::string_view)>;

  MultipartReader(std::string boundary, OnPart on_part, OnData on_data);

  // Takes the next bytes of the body; false when the body is malformed or a
  // callback stopped it.
  bool feed(std::string_view bytes);
  // The closing boundary has arrived.
  bool complete() const { return state_ == State::Done; }

 private:
  enum class State { Preamble, Head, Content, AfterBoundary, Done, Failed };
  bool fail() {
    state_ = State::Failed;
    return false;
  }
  bool parse_head(std::string_view head);

  std::string delimiter_;  // "\r\n--" + boundary
  OnPart on_part_;
  OnData on_data_;
  State state_ = State::Preamble;
  std::string pending_;  // bytes not decided yet
};

}  // namespace sonwick::service
