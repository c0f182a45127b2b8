// libFuzzer target for the parsers of uploaded bytes: lyric decoding, audio
// probing, index letters and request framing. Build with -DSONWICK_FUZZ=ON
// (clang).
#include "framing.hpp"
#include "media.hpp"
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
  auto framing = sonwick::service::check_head(bytes, "Sonwick-Range");
  if (framing.refusal == 0 && framing.body == sonwick::service::Framing::Body::Length && framing.length == 0) __builtin_trap();
  auto chunked = sonwick::service::find_chunked_end(bytes, 0);
  if (chunked.state == sonwick::service::ChunkedEnd::State::Complete && chunked.end > size) __builtin_trap();
  return 0;
}
