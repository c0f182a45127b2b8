// Runs the checked-in fuzz corpus through the fuzz entry functions, so that
// builds without libFuzzer still exercise every corpus input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "workspace/fuzz/fuzz_entries.hpp"

namespace sonwick::workspace::fuzz {
namespace {

// Reads the files of one corpus folder as raw bytes; binary mode keeps CR LF and other bytes
// unchanged on every platform. A folder that does not exist makes directory_iterator throw, which
// fails the test.
std::vector<std::string> corpus(const std::string& name) {
  std::vector<std::string> inputs;
  const std::filesystem::path dir = std::filesystem::path(SONWICK_FUZZ_CORPUS_DIR) / name;
  for (const auto& item : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(item.path(), std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return inputs;
}

TEST(FuzzCorpusReplay, CsvReaderReadsEveryCorpusInput) {
  const auto inputs = corpus("csv_reader");
  // Without this an empty folder would pass, since the loop would check nothing.
  ASSERT_FALSE(inputs.empty());
  // A broken promise aborts the whole process, so returning from the call is the success
  // condition.
  for (const auto& input : inputs) read_sheets(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

TEST(FuzzCorpusReplay, SheetApplicationHandlesEveryCorpusInput) {
  const auto inputs = corpus("sheet_apply");
  ASSERT_FALSE(inputs.empty());
  for (const auto& input : inputs) apply_sheets(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

}  // namespace
}  // namespace sonwick::workspace::fuzz
