// What the service reads from audio files: the format and the duration.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sonwick::service {

struct AudioInfo {
  std::string format;        // extension without the dot: mp3, flac, wav, ...
  std::string content_type;  // audio/mpeg, ...
  std::optional<long> duration_seconds;
};

// Random access to an upload's bytes, wherever they are: read(offset, n)
// gives up to n bytes from offset (fewer at the end).
struct AudioBytes {
  std::uint64_t size = 0;
  std::function<std::string(std::uint64_t offset, size_t n)> read;
};

// Recognises the format from the bytes and checks that its header describes
// playable audio (frames found, or stream information with a sample rate,
// channels and samples); the file name's extension only tells apart formats
// that share a container. nullopt when the file is no audio the service
// keeps.
std::optional<AudioInfo> probe_audio(const AudioBytes& bytes, std::string_view filename);
std::optional<AudioInfo> probe_audio(std::string_view bytes, std::string_view filename);
// The bytes of a file on disk; size 0 when it cannot be opened.
AudioBytes file_bytes(const std::string& path);

}  // namespace sonwick::service
