/*
 * Checks that a content type is chosen from the path's extension alone, whatever its case, with
 * application/octet-stream for the rest.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/content_type.hpp"

namespace sonwick {
namespace {

TEST(ContentType, FollowsTheExtension) {
  // The fallback rows cover a missing extension, an empty one after a trailing dot, an unknown
  // one, and "/dir.d/file", where the dot belongs to a directory and must not count.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/index.html", "text/html"},
      {"/assets/index-DCVb7nKW.js", "text/javascript"},
      {"/assets/index-DKeWCY59.css", "text/css"},
      {"/rive/README.md", "text/markdown"},
      {"/music/周杰伦 - 晴天.MP3", "audio/mpeg"},
      {"/music/a.flac", "audio/flac"},
      {"/music/a.wav", "audio/wav"},
      {"/music/a.m4a", "audio/mp4"},
      {"/music/a.ogg", "audio/ogg"},
      {"/covers/a.JPG", "image/jpeg"},
      {"/covers/a.png", "image/png"},
      {"/covers/a.webp", "image/webp"},
      {"/a/b.svg", "image/svg+xml"},
      {"/no-extension", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
      {"/trailing.", "application/octet-stream"},
      {"/rive/dancing-duo.riv", "application/octet-stream"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(expected, content_type_for(path)) << "path: " << path;
}

}  // namespace
}  // namespace sonwick
