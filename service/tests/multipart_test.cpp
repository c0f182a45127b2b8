// multipart/form-data bodies read as they arrive: the same parts and bytes
// whether the body comes whole or a byte at a time.
#include "multipart.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace sonwick::service {
namespace {

// These tests feed form bodies to MultipartReader in pieces of chosen size and compare what its
// callbacks report. read_form flattens each part into one string and records separately whether
// the reader accepted the input and whether it saw the closing boundary. A table of bodies is run
// at several piece sizes with the same expected result, and a second table covers taking the
// boundary out of a content type.
struct Seen {
  bool ok = false;
  bool complete = false;
  std::vector<std::string> parts;  // "name|filename|type=content"
};

Seen read_form(const std::string& body, size_t piece) {
  Seen seen;
  MultipartReader reader(
      "XyZ",
      [&](const PartHead& head) {
        // Each head opens a new entry, and the content callback appends to the last one, so it
        // relies on a head being reported before any content.
        seen.parts.push_back(head.name + "|" + head.filename + "|" + head.content_type + "=");
        return true;
      },
      [&](std::string_view data) {
        seen.parts.back().append(data);
        return true;
      });
  seen.ok = true;
  // substr shortens the last piece to what is left, and feeding stops at the first refusal. The
  // piece size must not be zero, or the loop would not advance.
  for (size_t at = 0; at < body.size() && seen.ok; at += piece) seen.ok = reader.feed(std::string_view(body).substr(at, piece));
  seen.complete = reader.complete();
  return seen;
}

TEST(Multipart, PartsAndContentWhateverTheSizeOfThePieces) {
  // The content holds two near misses: a line break followed by only one dash, and the full marker
  // in the middle of a line. Neither may end the part.
  const std::string file = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"晴天.mp3\"\r\n"
                           "Content-Type: audio/mpeg\r\n\r\nID3\r\n-XyZ, --XyZ inside a line\r\n";
  // The lower-case header name and the unquoted field name must be accepted as well.
  const std::string field = "--XyZ\r\ncontent-disposition: form-data; name=title\r\n\r\n晴天\r\n";
  const std::string end = "--XyZ--\r\n";
  struct Case {
    const char* what;
    std::string body;
    bool ok, complete;
    std::vector<std::string> parts;
  } cases[] = {
      {"a file and a field", file + field + end, true, true,
       {"file|晴天.mp3|audio/mpeg=ID3\r\n-XyZ, --XyZ inside a line", "title||=晴天"}},
      {"a preamble and an epilogue", "ignored\r\n" + field + end + "also ignored", true, true, {"title||=晴天"}},
      {"padding after a boundary", "--XyZ  \r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--XyZ--", true, true,
       {"a||=1"}},
      {"an escaped quote in a file name",
       "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a\\\"b.wav\"\r\n\r\n\r\n" + end, true, true,
       {"f|a\"b.wav|="}},
      {"no closing boundary", file + field, true, false, {}},
      {"a part without a name", "--XyZ\r\nContent-Disposition: form-data\r\n\r\nx\r\n" + end, false, false, {}},
      {"another disposition", "--XyZ\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\nx\r\n" + end, false, false, {}},
      {"text after a boundary", "--XyZ junk\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n" + end, false,
       false, {}},
      {"a head line without a colon", "--XyZ\r\nContent-Disposition form-data\r\n\r\nx\r\n" + end, false, false, {}},
      {"an endless part head", "--XyZ\r\nX: " + std::string(20000, 'a'), false, false, {}},
  };
  for (const auto& c : cases) {
    // Whole, one byte at a time, and by fives: the seven bytes of a line break and "--XyZ" cannot
    // fit in one piece of five, so the reader has to recognise a boundary across calls.
    for (size_t piece : {c.body.size(), size_t{1}, size_t{5}}) {
      Seen seen = read_form(c.body, piece);
      EXPECT_EQ(c.ok, seen.ok) << c.what << ", pieces of " << piece;
      EXPECT_EQ(c.complete, seen.complete) << c.what << ", pieces of " << piece;
      // Parts are compared only for complete bodies, since an unfinished or refused one may
      // already have reported some.
      if (c.complete) EXPECT_EQ(c.parts, seen.parts) << c.what << ", pieces of " << piece;
    }
  }
}

TEST(Multipart, BoundaryOfTheContentType) {
  struct Case {
    std::string content_type;
    // nullopt means that no usable boundary is found: another type, a missing or empty value, or
    // 71 characters, one more than the standard allows.
    std::optional<std::string> boundary;
  } cases[] = {
      {"multipart/form-data; boundary=abc", "abc"},
      {"Multipart/Form-Data;boundary=\"a b:c\"", "a b:c"},
      {"multipart/form-data; charset=utf-8; boundary=----x", "----x"},
      {"multipart/form-data", std::nullopt},
      {"multipart/form-data; boundary=", std::nullopt},
      {"multipart/form-data; boundary=" + std::string(71, 'a'), std::nullopt},
      {"multipart/mixed; boundary=abc", std::nullopt},
      {"application/json", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.boundary, multipart_boundary(c.content_type)) << c.content_type;
}

}  // namespace
}  // namespace sonwick::service
