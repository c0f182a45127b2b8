// libFuzzer target for the parsers of uploaded bytes: lyric decoding, audio
// probing, index letters, request framing and multipart forms. Build with -DSONWICK_FUZZ=ON
// (clang).
#include "framing.hpp"
#include "media.hpp"
#include "multipart.hpp"
#include "text.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto text = sonwick::service::decode_lyric(bytes)) {
    if (!sonwick::service::is_utf8(*text)) __builtin_trap();
  }
  sonwick::service::probe_audio(bytes, "x.mp3");
  sonwick::service::probe_audio(bytes, "x.aac");
  sonwick::service::index_initial(bytes);
  sonwick::service::safe_extension(bytes);
  auto framing = sonwick::service::check_head(bytes);
  if (framing.refusal == 0 && framing.body == sonwick::service::Framing::Body::Length && framing.length == 0) __builtin_trap();
  // A form fed whole and fed in small pieces gives the same parts and bytes.
  auto read_form = [&](size_t piece) {
    std::string seen;
    sonwick::service::MultipartReader reader(
        "b",
        [&](const sonwick::service::PartHead& head) {
          seen += "\n[" + head.name + "|" + head.filename + "|" + head.content_type + "]";
          return true;
        },
        [&](std::string_view data) {
          seen.append(data);
          return true;
        });
    bool ok = true;
    for (size_t at = 0; at < size && ok; at += piece) ok = reader.feed(bytes.substr(at, piece));
    return std::make_pair(ok, ok ? seen : std::string());
  };
  if (read_form(size ? size : 1) != read_form(7)) __builtin_trap();
  return 0;
}
