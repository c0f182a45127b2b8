// Without libFuzzer: every input of the checked-in corpus through the same
// entry points.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_entries.hpp"

namespace fs = std::filesystem;

namespace {

// Feeds the files of one corpus folder to entry, byte for byte. A broken check in the entry aborts
// the process, so it ends the whole test run instead of failing a single test.
void replay(const std::string& target, void (*entry)(const std::uint8_t*, std::size_t)) {
  const fs::path dir = fs::path(SONWICK_FUZZ_CORPUS_DIR) / target;
  int inputs = 0;
  for (const auto& file : fs::directory_iterator(dir)) {
    std::ifstream in(file.path(), std::ios::binary);
    const std::vector<char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    entry(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    ++inputs;
  }
  // An empty corpus folder would otherwise pass without testing anything. A missing one does not
  // get this far, as the directory iterator throws first.
  EXPECT_GT(inputs, 0) << dir;
}

TEST(HostFuzzCorpus, BridgeMessages) { replay("bridge_message", sonwick::fuzz::bridge_message); }
TEST(HostFuzzCorpus, ByteRanges) { replay("byte_range", sonwick::fuzz::byte_range); }
TEST(HostFuzzCorpus, DocumentPaths) { replay("document_path", sonwick::fuzz::document_path); }
TEST(HostFuzzCorpus, FileAddresses) { replay("file_address", sonwick::fuzz::file_address); }
TEST(HostFuzzCorpus, HttpRequests) { replay("http_request", sonwick::fuzz::http_request); }

}  // namespace
