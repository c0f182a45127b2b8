/*
 * Checks the way from a request address to the bytes of an embedded page. Addresses are first
 * normalised to a path on their own, then resolved against a small table, and the stored Brotli
 * data is unpacked and compared with its source. The fixture packs its pages in memory, and its
 * table points into those packed buffers, so both live together for the length of a test. The last
 * test applies the same lookup and unpacking to the table that ui_documents() returns.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/documents.hpp"
#include "core/embedded.hpp"

namespace sonwick {
namespace {

struct Packed {
  std::string path;
  std::string original;
  std::vector<std::uint8_t> data;
};

std::vector<Packed> pack(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<Packed> out;
  for (const auto& [path, content] : files) {
    std::vector<std::uint8_t> data(BrotliEncoderMaxCompressedSize(content.size()) + 16);
    // Holds the buffer's capacity going into the encoder and the compressed length coming out,
    // which is why the vector is cut to it afterwards.
    std::size_t size = data.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                          reinterpret_cast<const std::uint8_t*>(content.data()), &size, data.data());
    data.resize(size);
    out.push_back({path, content, std::move(data)});
  }
  return out;
}

class DocumentLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    packed_ = pack({{"/index.html", "<!doctype html>page"},
                    {"/assets/index-DCVb7nKW.js", "console.log(1)"},
                    {"/assets/index-DKeWCY59.css", "body{}"},
                    {"/rive/README.md", "# note"},
                    {"/about.html", "about"},
                    {"/歌词 页.html", "lyrics"}});
    // Each entry holds a raw pointer into packed_, so packed_ must be filled first and left
    // unchanged while the table is in use.
    for (const Packed& p : packed_) table_.push_back({p.path, p.data.data(), p.data.size(), p.original.size()});
  }
  std::vector<Packed> packed_;
  std::vector<EmbeddedFile> table_;
};

TEST(DocumentPath, NormalisesRequests) {
  struct Case {
    std::string url;
    std::string expected;
  };
  // The query and fragment are cut before percent-decoding: "/a%3Fb" keeps its decoded question
  // mark, while "?x=1#y" disappears. Trailing slashes go too, and the incomplete escape in "/100%"
  // stays as written.
  const std::vector<Case> cases{
      {"sonwick://app/", "/index.html"},
      {"sonwick://app", "/index.html"},
      {"sonwick://app/index.html", "/index.html"},
      {"sonwick://app/?view=desktop-lyrics", "/index.html"},
      {"sonwick://app/#top", "/index.html"},
      {"sonwick://app/assets/", "/assets"},
      {"sonwick://app/assets//", "/assets"},
      {"sonwick://app/rive/README.md?x=1#y", "/rive/README.md"},
      {"sonwick://app/%E6%AD%8C%E8%AF%8D%20%E9%A1%B5", "/歌词 页"},
      {"sonwick://app/a%3Fb", "/a?b"},
      {"sonwick://app/100%", "/100%"},
      {"/assets/x.js", "/assets/x.js"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, document_path(c.url)) << "url: " << c.url;
}

TEST_F(DocumentLookup, FollowsTheServingRules) {
  struct Case {
    std::string url;
    std::string expected_path;
  };
  // An exact path wins, then the path with ".html" added ("/about" finds "/about.html"), and what
  // matches neither gets "/index.html".
  const std::vector<Case> cases{
      {"sonwick://app/", "/index.html"},
      {"sonwick://app/index.html", "/index.html"},
      {"sonwick://app/index.html?view=desktop-lyrics", "/index.html"},
      {"sonwick://app/assets/index-DCVb7nKW.js", "/assets/index-DCVb7nKW.js"},
      {"sonwick://app/assets/index-DKeWCY59.css/", "/assets/index-DKeWCY59.css"},
      {"sonwick://app/rive/README.md", "/rive/README.md"},
      {"sonwick://app/about", "/about.html"},
      {"sonwick://app/about/", "/about.html"},
      {"sonwick://app/%E6%AD%8C%E8%AF%8D%20%E9%A1%B5", "/歌词 页.html"},
      {"sonwick://app/rive/dancing-duo.riv", "/index.html"},
      {"sonwick://app/missing/deep/path", "/index.html"},
      {"sonwick://app/INDEX.HTML", "/index.html"},
  };
  for (const Case& c : cases) {
    const EmbeddedFile* file = find_document(table_, c.url);
    ASSERT_NE(nullptr, file) << "url: " << c.url;
    EXPECT_EQ(c.expected_path, file->path) << "url: " << c.url;
  }
}

TEST_F(DocumentLookup, DecompressesWhatWasPacked) {
  for (const Packed& p : packed_) {
    const EmbeddedFile* file = find_file(table_, p.path);
    ASSERT_NE(nullptr, file) << p.path;
    EXPECT_EQ(p.original, decompress(*file)) << p.path;
  }
}

TEST(DocumentLookupEmpty, AnswersNothingWithoutAnIndexPage) {
  // With an empty table even the fallback page is absent, so the answer is null.
  EXPECT_EQ(nullptr, find_document(FileTable{}, "sonwick://app/"));
}

TEST(UiDocuments, HoldTheBuiltPageScriptAndStyleSheet) {
  const FileTable table = ui_documents();
  const EmbeddedFile* index = find_file(table, "/index.html");
  ASSERT_NE(nullptr, index);
  const std::string page = decompress(*index);
  EXPECT_NE(std::string::npos, page.find("lang=\"zh-CN\""));
  EXPECT_NE(std::string::npos, page.find("<title>Sonwick</title>"));
  int scripts = 0;
  int styles = 0;
  for (const EmbeddedFile& file : table) {
    const std::string_view path = file.path;
    // The middle of the file name is left open, so the test matches the prefix and the ending and
    // counts the hits.
    if (path.starts_with("/assets/index-") && path.ends_with(".js")) ++scripts;
    if (path.starts_with("/assets/index-") && path.ends_with(".css")) ++styles;
    EXPECT_NO_THROW(decompress(file)) << path;
  }
  EXPECT_EQ(1, scripts);
  EXPECT_EQ(1, styles);
}

}  // namespace
}  // namespace sonwick
