#include "media.hpp"

#include "text.hpp"

#include <cstdint>

namespace sonwick::service {

namespace {

std::uint32_t le32(std::string_view b, size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

unsigned byte(std::string_view b, size_t at) { return static_cast<unsigned char>(b[at]); }

std::optional<long> wav_duration(std::string_view b) {
  std::uint32_t byte_rate = 0;
  size_t at = 12;
  while (at + 8 <= b.size()) {
    std::string_view id = b.substr(at, 4);
    std::uint32_t size = le32(b, at + 4);
    if (id == "fmt " && at + 20 <= b.size()) byte_rate = le32(b, at + 16);
    if (id == "data") {
      if (byte_rate == 0) return std::nullopt;
      std::uint64_t data = std::min<std::uint64_t>(size, b.size() - (at + 8));
      return static_cast<long>((data + byte_rate / 2) / byte_rate);
    }
    // In size_t: a chunk size near 4 GiB must not wrap the step to 0.
    at += 8 + static_cast<size_t>(size) + (size & 1);
  }
  return std::nullopt;
}

std::optional<long> flac_duration(std::string_view b) {
  // STREAMINFO is the first metadata block, right after "fLaC".
  if (b.size() < 4 + 4 + 18) return std::nullopt;
  size_t s = 8;
  std::uint64_t rate = (byte(b, s + 10) << 12) | (byte(b, s + 11) << 4) | (byte(b, s + 12) >> 4);
  std::uint64_t samples = (static_cast<std::uint64_t>(byte(b, s + 13) & 0x0F) << 32) |
                          (static_cast<std::uint64_t>(byte(b, s + 14)) << 24) | (byte(b, s + 15) << 16) |
                          (byte(b, s + 16) << 8) | byte(b, s + 17);
  if (rate == 0 || samples == 0) return std::nullopt;
  return static_cast<long>((samples + rate / 2) / rate);
}

std::optional<long> mp3_duration(std::string_view b) {
  size_t at = 0;
  if (b.size() > 10 && b.substr(0, 3) == "ID3") {
    at = 10 + ((byte(b, 6) & 0x7F) << 21 | (byte(b, 7) & 0x7F) << 14 | (byte(b, 8) & 0x7F) << 7 | (byte(b, 9) & 0x7F));
  }
  // First frame header.
  while (at + 4 < b.size() && !(byte(b, at) == 0xFF && (byte(b, at + 1) & 0xE0) == 0xE0)) ++at;
  if (at + 4 >= b.size()) return std::nullopt;
  unsigned version = (byte(b, at + 1) >> 3) & 0x3;  // 3 = MPEG1
  unsigned layer = (byte(b, at + 1) >> 1) & 0x3;    // 1 = layer III
  unsigned bitrate_index = byte(b, at + 2) >> 4;
  unsigned rate_index = (byte(b, at + 2) >> 2) & 0x3;
  if (layer != 1 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3) return std::nullopt;
  static const unsigned v1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static const unsigned v2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  static const unsigned rates1[] = {44100, 48000, 32000};
  unsigned sample_rate = rates1[rate_index] >> (version == 3 ? 0 : (version == 2 ? 1 : 2));
  unsigned samples_per_frame = version == 3 ? 1152 : 576;
  // A Xing/Info header gives the frame count of variable bit rate files.
  unsigned channel_mode = byte(b, at + 3) >> 6;
  size_t side = version == 3 ? (channel_mode == 3 ? 17 : 32) : (channel_mode == 3 ? 9 : 17);
  size_t xing = at + 4 + side;
  if (xing + 12 <= b.size() && (b.substr(xing, 4) == "Xing" || b.substr(xing, 4) == "Info") && (byte(b, xing + 7) & 1)) {
    std::uint64_t frames = (byte(b, xing + 8) << 24) | (byte(b, xing + 9) << 16) | (byte(b, xing + 10) << 8) | byte(b, xing + 11);
    return static_cast<long>((frames * samples_per_frame + sample_rate / 2) / sample_rate);
  }
  unsigned kbps = version == 3 ? v1[bitrate_index] : v2[bitrate_index];
  std::uint64_t audio_bytes = b.size() - at;
  return static_cast<long>((audio_bytes * 8 / 1000 + kbps / 2) / kbps);
}

}  // namespace

std::optional<AudioInfo> probe_audio(std::string_view b, std::string_view filename) {
  std::string ext = safe_extension(filename);
  if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WAVE") return AudioInfo{"wav", "audio/wav", wav_duration(b)};
  if (b.size() >= 4 && b.substr(0, 4) == "fLaC") return AudioInfo{"flac", "audio/flac", flac_duration(b)};
  if (b.size() >= 4 && b.substr(0, 4) == "OggS") return AudioInfo{ext == "opus" ? "opus" : "ogg", "audio/ogg", std::nullopt};
  if (b.size() >= 12 && b.substr(4, 4) == "ftyp") return AudioInfo{ext == "aac" ? "aac" : "m4a", "audio/mp4", std::nullopt};
  if (b.size() >= 4 && b.substr(0, 4) == "MAC ") return AudioInfo{"ape", "audio/ape", std::nullopt};
  if (b.size() >= 3 && (b.substr(0, 3) == "ID3" || (byte(b, 0) == 0xFF && (byte(b, 1) & 0xE0) == 0xE0))) {
    if (ext == "aac") return AudioInfo{"aac", "audio/aac", std::nullopt};
    return AudioInfo{"mp3", "audio/mpeg", mp3_duration(b)};
  }
  return std::nullopt;
}

}  // namespace sonwick::service
