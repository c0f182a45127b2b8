/*
 * Decides whether some bytes are a supported audio file and reports its format, MIME type and,
 * where the headers allow, its length in whole seconds. probe_audio picks one parser from the
 * first 12 bytes and falls back to a search for MPEG or ADTS frames, which have no file signature.
 * The parsers fetch small pieces by offset through AudioBytes, so a large file is not loaded
 * whole. A read may return fewer bytes than asked, so a parser checks the length before it decodes
 * fields. An empty result means the data was not accepted.
 */
#include "media.hpp"

#include "text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace sonwick::service {

namespace {

// Without the cast a byte such as 0xFF could become negative and spoil the shifts below. There is
// no bounds check: callers make sure that at is inside b.
unsigned byte(std::string_view b, size_t at) { return static_cast<unsigned char>(b[at]); }

// Low byte first: 44 AC gives 0xAC44, which is 44100.
std::uint32_t le16(std::string_view b, size_t at) { return byte(b, at) | byte(b, at + 1) << 8; }

std::uint32_t le32(std::string_view b, size_t at) {
  return static_cast<std::uint32_t>(byte(b, at)) | static_cast<std::uint32_t>(byte(b, at + 1)) << 8 |
         static_cast<std::uint32_t>(byte(b, at + 2)) << 16 | static_cast<std::uint32_t>(byte(b, at + 3)) << 24;
}

std::uint32_t be24(std::string_view b, size_t at) { return byte(b, at) << 16 | byte(b, at + 1) << 8 | byte(b, at + 2); }

std::uint32_t be32(std::string_view b, size_t at) {
  return static_cast<std::uint32_t>(byte(b, at)) << 24 | be24(b, at + 1);
}

// Walking chunk or box lists stops after this many entries.
constexpr int kMaxEntries = 4096;

// Divides to the nearest whole second, halves up: 250 at 100 per second gives (250 + 50) / 100 =
// 3. per_second must not be zero, which the callers rule out first.
long rounded(std::uint64_t amount, std::uint64_t per_second) {
  return static_cast<long>((amount + per_second / 2) / per_second);
}

// RIFF/WAVE: a "fmt " chunk with channels, a sample rate and a byte rate,
// then a "data" chunk that holds at least one sample frame.
std::optional<AudioInfo> probe_wav(const AudioBytes& in) {
  std::uint32_t byte_rate = 0, block_align = 0;
  // The chunks start after "RIFF", the four-byte size and "WAVE".
  std::uint64_t at = 12;
  for (int n = 0; n < kMaxEntries && at + 8 <= in.size; ++n) {
    std::string head = in.read(at, 8);
    if (head.size() < 8) break;
    std::uint32_t size = le32(head, 4);
    if (head.compare(0, 4, "fmt ") == 0) {
      std::string fmt = in.read(at + 8, 16);
      if (fmt.size() < 16 || size < 16) return std::nullopt;
      std::uint32_t channels = le16(fmt, 2), rate = le32(fmt, 4);
      byte_rate = le32(fmt, 8);
      block_align = le16(fmt, 12);
      if (channels == 0 || rate == 0 || byte_rate == 0 || block_align == 0) return std::nullopt;
    } else if (head.compare(0, 4, "data") == 0) {
      if (byte_rate == 0) return std::nullopt;
      // The stated size may exceed what the file holds, so it is cut to the bytes present. With
      // 1764000 bytes at 176400 per second the result is 10 seconds.
      std::uint64_t data = std::min<std::uint64_t>(size, in.size - (at + 8));
      if (data < block_align) return std::nullopt;
      return AudioInfo{"wav", "audio/wav", rounded(data, byte_rate)};
    }
    // Chunks are padded to an even length, which the size field leaves out: size 5 moves on by 8 +
    // 5 + 1 = 14.
    at += 8 + static_cast<std::uint64_t>(size) + (size & 1);
  }
  return std::nullopt;
}

// FLAC: STREAMINFO first, with a sample rate and channels, and a frame
// after the metadata blocks.
std::optional<AudioInfo> probe_flac(const AudioBytes& in) {
  std::string h = in.read(0, 4 + 4 + 34);
  // The mask drops the last-block flag, leaving block type 0 for STREAMINFO, whose body is 34
  // bytes long.
  if (h.size() < 42 || (byte(h, 4) & 0x7F) != 0 || be24(h, 5) != 34) return std::nullopt;
  size_t s = 8;
  // The rate is 20 bits wide and ends in the middle of a byte: 0A C4 4x gives 0x0AC44, which is
  // 44100.
  std::uint64_t rate = (byte(h, s + 10) << 12) | (byte(h, s + 11) << 4) | (byte(h, s + 12) >> 4);
  // The sample count is 36 bits, starting with the low half of byte 13. Zero means unknown, and
  // the duration then stays empty.
  std::uint64_t samples = (static_cast<std::uint64_t>(byte(h, s + 13) & 0x0F) << 32) |
                          (static_cast<std::uint64_t>(byte(h, s + 14)) << 24) | (byte(h, s + 15) << 16) |
                          (byte(h, s + 16) << 8) | byte(h, s + 17);
  if (rate == 0) return std::nullopt;
  std::uint64_t at = 4;
  for (int n = 0;; ++n) {
    std::string block = in.read(at, 4);
    if (n >= kMaxEntries || block.size() < 4) return std::nullopt;
    at += 4 + be24(block, 1);
    // The high bit marks the last metadata block. The offset has already moved past it, so it now
    // points at the first audio frame.
    if (byte(block, 0) & 0x80) break;
  }
  std::string frame = in.read(at, 2);
  // A frame starts with FF F8 or FF F9; the lowest bit only tells fixed from variable block size.
  if (frame.size() < 2 || byte(frame, 0) != 0xFF || (byte(frame, 1) & 0xFE) != 0xF8) return std::nullopt;
  std::optional<long> duration;
  if (samples) duration = rounded(samples, rate);
  return AudioInfo{"flac", "audio/flac", duration};
}

// Ogg: the first page starts a stream whose first packet names a codec.
std::optional<AudioInfo> probe_ogg(const AudioBytes& in) {
  std::string page = in.read(0, 27);
  if (page.size() < 27 || byte(page, 4) != 0 || !(byte(page, 5) & 0x02)) return std::nullopt;
  // The 27-byte page header is followed by a segment table whose length is in byte 26, so with one
  // segment the packet starts at 28.
  std::string packet = in.read(27 + byte(page, 26), 19);
  auto starts = [&](std::string_view magic) { return packet.compare(0, magic.size(), magic) == 0; };
  if (packet.size() >= 16 && starts("\x01vorbis") && byte(packet, 11) > 0 && le32(packet, 12) > 0) {
    return AudioInfo{"ogg", "audio/ogg", std::nullopt};
  }
  if (packet.size() >= 19 && starts("OpusHead") && byte(packet, 9) > 0) return AudioInfo{"opus", "audio/ogg", std::nullopt};
  // The literal is split because F is a hex digit and would otherwise be read as part of the \x7F
  // escape.
  if (packet.size() >= 5 && starts("\x7F" "FLAC")) return AudioInfo{"ogg", "audio/ogg", std::nullopt};
  return std::nullopt;
}

// MP4 (M4A, AAC in MP4): an "ftyp" box, and a "moov" box that describes a
// sound track.
std::optional<AudioInfo> probe_mp4(const AudioBytes& in, const std::string& ext) {
  std::uint64_t at = 0;
  for (int n = 0; n < kMaxEntries && at + 8 <= in.size; ++n) {
    std::string head = in.read(at, 16);
    if (head.size() < 8) break;
    std::uint64_t size = be32(head, 0);
    std::uint64_t header = 8;
    // A size of 1 means that the real size follows as 64 bits, making the header 16 bytes; 0 means
    // that the box runs to the end of the file.
    if (size == 1) {
      if (head.size() < 16) break;
      size = static_cast<std::uint64_t>(be32(head, 8)) << 32 | be32(head, 12);
      header = 16;
    } else if (size == 0) {
      size = in.size - at;
    }
    // A box smaller than its own header could keep the walk from advancing and would make size -
    // header wrap. Comparing with the bytes left avoids an overflow in at + size.
    if (size < header || size > in.size - at) break;
    std::string_view type = std::string_view(head).substr(4, 4);
    if (n == 0 && type != "ftyp") break;
    if (type == "moov") {
      // Looks for the sound handler's tag anywhere in the first 8 MiB of the box instead of
      // walking the nested boxes.
      std::string body = in.read(at + header, static_cast<size_t>(std::min<std::uint64_t>(size - header, 8u << 20)));
      if (body.find("soun") == std::string::npos) break;
      return AudioInfo{ext == "aac" ? "aac" : "m4a", "audio/mp4", std::nullopt};
    }
    at += size;
  }
  return std::nullopt;
}

// Monkey's Audio: a header with channels, a sample rate and frames.
std::optional<AudioInfo> probe_ape(const AudioBytes& in) {
  std::string d = in.read(0, 52);
  if (d.size() < 8) return std::nullopt;
  std::uint32_t version = le16(d, 4);
  std::uint64_t channels = 0, rate = 0, frames = 0, blocks = 0;
  // From this version on, a descriptor comes first and its length at byte 8 tells where the header
  // starts. Older files keep the fields inline, and their duration stays empty because blocks is
  // not set.
  if (version >= 3980) {
    if (d.size() < 52) return std::nullopt;
    std::string h = in.read(le32(d, 8), 24);
    if (h.size() < 24) return std::nullopt;
    std::uint64_t per_frame = le32(h, 4), final_blocks = le32(h, 8);
    frames = le32(h, 12);
    channels = le16(h, 18);
    rate = le32(h, 20);
    // Every frame but the last is full: 3 frames of 1000 blocks with 200 in the last give 2 * 1000
    // + 200 = 2200.
    if (frames) blocks = (frames - 1) * per_frame + final_blocks;
  } else {
    if (d.size() < 32) return std::nullopt;
    channels = le16(d, 10);
    rate = le32(d, 12);
    frames = le32(d, 24);
  }
  if (channels == 0 || channels > 32 || rate == 0 || frames == 0) return std::nullopt;
  std::optional<long> duration;
  if (blocks) duration = rounded(blocks, rate);
  return AudioInfo{"ape", "audio/ape", duration};
}

// One MPEG audio or ADTS frame header: its length in bytes, 0 when the four
// bytes are no frame header.
struct Frame {
  size_t length = 0;
  bool adts = false;
  // version and layer hold the raw header bits, not the usual numbers. For ADTS only rate is set
  // among these.
  unsigned version = 0, layer = 0, kbps = 0, rate = 0, channel_mode = 0;
};

Frame frame_at(std::string_view b, size_t at) {
  Frame f;
  if (at + 7 > b.size() || byte(b, at) != 0xFF || (byte(b, at + 1) & 0xE0) != 0xE0) return f;
  // Tests the 12 sync bits and the two layer bits. ADTS has layer 0, which MPEG audio reserves, so
  // the two kinds cannot be confused.
  if ((byte(b, at + 1) & 0xF6) == 0xF0) {
    // ADTS (AAC): sampling index below 13, length covers the header.
    static const unsigned rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    unsigned index = (byte(b, at + 2) >> 2) & 0x0F;
    size_t length = ((byte(b, at + 3) & 0x03) << 11) | (byte(b, at + 4) << 3) | (byte(b, at + 5) >> 5);
    if (index >= 13 || length < 7) return f;
    f.adts = true;
    f.rate = rates[index];
    f.length = length;
    return f;
  }
  f.version = (byte(b, at + 1) >> 3) & 0x3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  f.layer = (byte(b, at + 1) >> 1) & 0x3;    // 3 layer I, 2 layer II, 1 layer III
  unsigned bitrate_index = byte(b, at + 2) >> 4;
  unsigned rate_index = (byte(b, at + 2) >> 2) & 0x3;
  unsigned padding = (byte(b, at + 2) >> 1) & 0x1;
  // Refuses reserved values, and also bitrate index 0, the free format, whose frame length cannot
  // be worked out from the header.
  if (f.version == 1 || f.layer == 0 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3) return Frame{};
  static const unsigned v1[3][15] = {
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // layer III
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // layer II
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}  // layer I
  };
  static const unsigned v2[3][15] = {
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256}};
  static const unsigned rates1[] = {44100, 48000, 32000};
  f.kbps = (f.version == 3 ? v1 : v2)[f.layer - 1][bitrate_index];
  // MPEG-2 halves the MPEG-1 rates and MPEG-2.5 quarters them: 44100, 22050, 11025.
  f.rate = rates1[rate_index] >> (f.version == 3 ? 0 : (f.version == 2 ? 1 : 2));
  f.channel_mode = byte(b, at + 3) >> 6;
  std::uint64_t bits = static_cast<std::uint64_t>(f.kbps) * 1000;
  if (f.layer == 3) {
    f.length = (12 * bits / f.rate + padding) * 4;
  } else if (f.layer == 2 || f.version == 3) {
    // At 128 kbps and 44100 Hz, 144 * 128000 / 44100 is cut to 417, or 418 with padding.
    f.length = 144 * bits / f.rate + padding;
  } else {
    f.length = 72 * bits / f.rate + padding;
  }
  return f;
}

// MPEG audio (MP3) or ADTS (AAC), after an optional ID3v2 tag: a frame
// header followed by another one right after the frame (or by the end).
std::optional<AudioInfo> probe_frames(const AudioBytes& in) {
  std::uint64_t start = 0;
  std::string tag = in.read(0, 10);
  if (tag.size() == 10 && tag.compare(0, 3, "ID3") == 0) {
    // The tag size uses seven bits per byte and leaves out the 10-byte header: 00 00 02 01 is 257,
    // so audio starts at 267.
    start = 10 + ((byte(tag, 6) & 0x7F) << 21 | (byte(tag, 7) & 0x7F) << 14 | (byte(tag, 8) & 0x7F) << 7 |
                  (byte(tag, 9) & 0x7F));
    if (byte(tag, 5) & 0x10) start += 10;  // footer
  }
  if (start >= in.size) return std::nullopt;
  std::string window = in.read(start, 64 * 1024);
  for (size_t at = 0; at + 7 <= window.size(); ++at) {
    if (byte(window, at) != 0xFF) continue;
    Frame f = frame_at(window, at);
    if (!f.length) continue;
    std::uint64_t next = start + at + f.length;
    if (next != in.size) {
      std::string after = in.read(next, 7);
      Frame g = frame_at(after, 0);
      // Two bytes that look like a sync are common in other data, so a second header of the same
      // kind and rate must follow. The bit rate may differ, as it does in variable bit rate files.
      // A frame that runs past the end fails here because the read comes back empty.
      if (!g.length || g.adts != f.adts || g.rate != f.rate) continue;
    }
    if (f.adts) return AudioInfo{"aac", "audio/aac", std::nullopt};
    std::uint64_t first = start + at;
    std::optional<long> duration;
    if (f.layer == 1) {
      // A Xing/Info header gives the frame count of variable bit rate files.
      unsigned samples_per_frame = f.version == 3 ? 1152 : 576;
      // The Xing header sits behind the side information, whose size depends on version and on
      // mono (mode 3) or not.
      size_t side = f.version == 3 ? (f.channel_mode == 3 ? 17 : 32) : (f.channel_mode == 3 ? 9 : 17);
      std::string xing = in.read(first + 4 + side, 12);
      if (xing.size() == 12 && (xing.compare(0, 4, "Xing") == 0 || xing.compare(0, 4, "Info") == 0) &&
          (byte(xing, 7) & 1)) {
        // The flag bit tested above says that a frame count is present. 1000 frames of 1152
        // samples at 44100 Hz give 26 seconds.
        duration = rounded(static_cast<std::uint64_t>(be32(xing, 8)) * samples_per_frame, f.rate);
      }
    }
    // Otherwise assumes that the first frame's bit rate holds to the end: 4000000 bytes at 128
    // kbps give 250 seconds.
    if (!duration) duration = rounded((in.size - first) * 8, static_cast<std::uint64_t>(f.kbps) * 1000);
    return AudioInfo{"mp3", "audio/mpeg", duration};
  }
  return std::nullopt;
}

}  // namespace

// A matching signature is final: if its parser refuses the data, no other one is tried. The file
// name only chooses between the labels aac and m4a for MP4 data.
std::optional<AudioInfo> probe_audio(const AudioBytes& in, std::string_view filename) {
  std::string ext = safe_extension(filename);
  std::string h = in.read(0, 12);
  auto starts = [&](size_t at, std::string_view magic) { return h.size() >= at + magic.size() && h.compare(at, magic.size(), magic) == 0; };
  if (starts(0, "RIFF") && starts(8, "WAVE")) return probe_wav(in);
  if (starts(0, "fLaC")) return probe_flac(in);
  if (starts(0, "OggS")) return probe_ogg(in);
  if (starts(4, "ftyp")) return probe_mp4(in, ext);
  if (starts(0, "MAC ")) return probe_ape(in);
  return probe_frames(in);
}

std::optional<AudioInfo> probe_audio(std::string_view bytes, std::string_view filename) {
  AudioBytes in;
  in.size = bytes.size();
  // Captures the view, not the bytes, so they must stay alive while in is used. The offset test is
  // needed because substr throws past the end.
  in.read = [bytes](std::uint64_t offset, size_t n) {
    if (offset >= bytes.size()) return std::string();
    return std::string(bytes.substr(static_cast<size_t>(offset), n));
  };
  return probe_audio(in, filename);
}

AudioBytes file_bytes(const std::string& path) {
  AudioBytes in;
  int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (raw < 0) {
    // A file that cannot be opened still gets a callable read, so probing it gives an empty result
    // and not an exception.
    in.read = [](std::uint64_t, size_t) { return std::string(); };
    return in;
  }
  // Copies of the read function share this one descriptor, which is closed when the last copy
  // goes.
  auto fd = std::shared_ptr<int>(new int(raw), [](int* p) {
    ::close(*p);
    delete p;
  });
  struct stat st {};
  if (fstat(raw, &st) == 0) in.size = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t size = in.size;
  in.read = [fd, size](std::uint64_t offset, size_t n) {
    if (offset >= size) return std::string();
    std::string out(static_cast<size_t>(std::min<std::uint64_t>(n, size - offset)), '\0');
    size_t got = 0;
    while (got < out.size()) {
      // pread takes its own offset, so copies that share the descriptor do not move each other's
      // position. It may return less than asked, hence the loop; an error or the end of the file
      // leaves a shorter result.
      ssize_t r = pread(*fd, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    out.resize(got);
    return out;
  };
  return in;
}

}  // namespace sonwick::service
