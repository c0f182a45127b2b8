// What the service reads from audio files: the format and the duration.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sonwick::service {

struct AudioInfo {
  std::string format;        // extension without the dot: mp3, flac, wav, ...
  std::string content_type;  // audio/mpeg, ...
  std::optional<long> duration_seconds;
};

// Recognises the format from the bytes, falling back to the file name's
// extension for formats without a reliable signature; nullopt when the file
// is no audio format the service keeps.
std::optional<AudioInfo> probe_audio(std::string_view bytes, std::string_view filename);

}  // namespace sonwick::service
