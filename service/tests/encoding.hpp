// Test support: text in other encodings, as lyric files arrive.
#pragma once

#include <iconv.h>

#include <string>

namespace sonwick::test {

// The UTF-8 text converted to the iconv encoding `to` (e.g. "GB18030").
inline std::string encode(const std::string& utf8, const char* to) {
  iconv_t cd = iconv_open(to, "UTF-8");
  std::string out(utf8.size() * 4 + 8, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size(), out_left = out.size();
  char* o = out.data();
  iconv(cd, &in, &in_left, &o, &out_left);
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace sonwick::test
