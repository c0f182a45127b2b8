// Index letters, lyric decoding, sizes and audio probing.
#include "encoding.hpp"
#include "media.hpp"
#include "text.hpp"

#include <gtest/gtest.h>

namespace sonwick::service {
namespace {

using sonwick::test::encode;

// The expected values pin the rules: leading blanks are skipped ("  zoo" gives Z), Latin letters
// come back in upper case, and a Chinese name is filed under the pinyin of its first character. A
// digit, an empty name, punctuation, a symbol or a Greek letter ends up under "#".
TEST(Text, IndexInitialByPinyinOrLatinLetter) {
  struct Case {
    std::string input, expected;
  } cases[] = {
      {"周杰", "Z"}, {"陈奕", "C"}, {"阿杜", "A"}, {"爱情", "A"}, {"稻香", "D"}, {"晴天", "Q"}, {"王菲", "W"},
      {"薛之谦", "X"}, {"林俊杰", "L"}, {"adele", "A"}, {"Beyond", "B"}, {"  zoo", "Z"}, {"5号", "#"},
      {"", "#"}, {"！", "#"}, {"♪", "#"}, {"Ωmega", "#"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, index_initial(c.input)) << "input: " << c.input;
}

// The GB18030 case has no byte order mark, so the decoder has to tell it from UTF-8 by its bytes.
// The marks are expected to be gone from the result. Empty input is a valid empty lyric, while
// three bytes of UTF-16, a mark and half a code unit, give no value.
TEST(Text, LyricDecodingAcceptsUtf8Utf16AndGb18030) {
  const std::string text = "[00:01.00]你好，世界\n";
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::string> expected;
  } cases[] = {
      {"utf-8", text, text},
      {"utf-8 bom", "\xEF\xBB\xBF" + text, text},
      {"utf-16le bom", "\xFF\xFE" + encode(text, "UTF-16LE"), text},
      {"utf-16be bom", "\xFE\xFF" + encode(text, "UTF-16BE"), text},
      {"gb18030", encode(text, "GB18030"), text},
      {"empty", "", std::string()},
      {"broken utf-16", std::string("\xFF\xFE\x00", 3), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, decode_lyric(c.bytes)) << c.what;
}

// Units step by 1024, so 1536 bytes are 1.5 KB, a whole number loses its decimals (5 GB), and a
// negative size reads as 0 B. Dates need two-digit months and days and count seconds in UTC: one
// day after the epoch is 86400.
TEST(Text, SizesAndDates) {
  struct Case {
    long long bytes;
    std::string expected;
  } cases[] = {{0, "0 B"}, {512, "512 B"}, {1536, "1.5 KB"}, {5LL << 30, "5 GB"}, {-3, "0 B"}};
  for (const auto& c : cases) EXPECT_EQ(c.expected, format_bytes(c.bytes)) << c.bytes;
  EXPECT_EQ(86400, parse_date("1970-01-02"));
  EXPECT_FALSE(parse_date("1970-1-2"));
  EXPECT_FALSE(parse_date("yesterday"));
  EXPECT_EQ("1970-01-02T00:00:00Z", iso_time(86400));
}

TEST(Text, PhoneNumbersAndExtensions) {
  for (const char* ok : {"13800000000", "19912345678"}) EXPECT_TRUE(valid_phone(ok)) << ok;
  for (const char* bad : {"12800000000", "1380000000", "138000000000", "1380000000a", ""}) EXPECT_FALSE(valid_phone(bad)) << bad;
  // The extension is lower-cased and taken from the last path component, so the dot in "a.b/c"
  // does not count. A seven-letter ending gives an empty string instead of being cut short.
  struct Case {
    std::string name, ext;
  } cases[] = {{"a.MP3", "mp3"}, {"../x.flac", "flac"}, {"noext", ""}, {"a.b/c", ""}, {"a.toolong", ""}, {"a.", ""}};
  for (const auto& c : cases) EXPECT_EQ(c.ext, safe_extension(c.name)) << c.name;
}

TEST(Text, AudioProbeKnowsFormatsAndDurations) {
  // Builds a mono 16-bit WAV of silence. At 16,000 bytes per second, wav(3) holds 48,000 data
  // bytes, from which the probe must get 3 seconds.
  auto wav = [](int seconds) {
    const unsigned rate = 8000;
    std::string data(rate * 2 * seconds, '\0');
    std::string out = "RIFF";
    // Writes the low n bytes of v, lowest first, as RIFF requires: le(8000, 4) appends 40 1F 00
    // 00.
    auto le = [&](unsigned v, int n) {
      for (int i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the fmt chunk and 8 for
    // the data header make 36, plus the samples.
    le(36 + data.size(), 4);
    out += "WAVEfmt ";
    le(16, 4);
    le(1, 2);
    le(1, 2);
    le(rate, 4);
    le(rate * 2, 4);
    le(2, 2);
    le(16, 2);
    out += "data";
    le(data.size(), 4);
    return out + data;
  };
  auto info = probe_audio(wav(3), "x.wav");
  ASSERT_TRUE(info);
  EXPECT_EQ("wav", info->format);
  EXPECT_EQ("audio/wav", info->content_type);
  EXPECT_EQ(3, info->duration_seconds);
  // Signatures without stream information or frames are no audio.
  EXPECT_FALSE(probe_audio(std::string("fLaC") + std::string(40, '\0'), "a.flac"));
  EXPECT_FALSE(probe_audio(std::string("ID3\x03\x00\x00\x00\x00\x00\x00", 10) + std::string(100, '\0'), "a.mp3"));
  EXPECT_FALSE(probe_audio("hello world", "a.mp3"));
  // FLAC: STREAMINFO (44.1 kHz, stereo, 88,200 samples), then a frame.
  std::string streaminfo(34, '\0');
  streaminfo[10] = '\x0A';
  streaminfo[11] = '\xC4';
  streaminfo[12] = '\x42';
  streaminfo[13] = '\xF0';
  streaminfo[15] = '\x01';
  streaminfo[16] = '\x58';
  streaminfo[17] = '\x88';
  // The block length 0x22 is 34, the size of streaminfo, so the frame starts right behind it.
  // 88,200 samples at 44,100 per second give the 2 seconds expected below.
  auto flac = probe_audio(std::string("fLaC\x80\x00\x00\x22", 8) + streaminfo + "\xFF\xF8" + std::string(20, '\0'), "a.flac");
  ASSERT_TRUE(flac);
  EXPECT_EQ("flac", flac->format);
  EXPECT_EQ(2, flac->duration_seconds);
  // ADTS (AAC): two frames of 10 bytes.
  std::string adts("\xFF\xF1\x50\x80\x01\x5F\xFC\0\0\0", 10);
  auto aac = probe_audio(adts + adts, "a.aac");
  ASSERT_TRUE(aac);
  EXPECT_EQ("aac", aac->format);
  EXPECT_FALSE(probe_audio("", "a.wav"));
}

TEST(Text, AudioProbeEndsOnChunkSizesNear4GiB) {
  // A chunk of size 0xFFFFFFF7 once made the chunk walk step by 0 forever;
  // the walk ends, and without a reachable data chunk there is no audio.
  std::string wav("RIFF$\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0", 36);
  // A chunk step is 8 header bytes plus the size, plus 1 if the size is odd. In 32 bits 0xFFFFFFF7
  // + 8 + 1 wraps to 0, 0xFFFFFFFF + 8 + 1 to 8, and 0xFFFFFFF8 + 8 to 0 without any padding.
  struct Case {
    std::string what;
    std::string chunk_size;
  } cases[] = {{"odd size that wraps", "\xf7\xff\xff\xff"}, {"largest size", "\xff\xff\xff\xff"}, {"even large size", "\xf8\xff\xff\xff"}};
  for (const auto& c : cases) {
    EXPECT_FALSE(probe_audio(wav + "junk" + c.chunk_size + "data\x04\0\0\0abcd", "x.wav")) << c.what;
  }
}

}  // namespace
}  // namespace sonwick::service
