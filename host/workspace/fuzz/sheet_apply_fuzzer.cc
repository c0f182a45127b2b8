/*
 * Lets libFuzzer pass each input it generates to apply_sheets.
 */
#include "workspace/fuzz/fuzz_entries.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sonwick::workspace::fuzz::apply_sheets(data, size);
  return 0;
}
