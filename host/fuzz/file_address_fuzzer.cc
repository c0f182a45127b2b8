/*
 * Hands each libFuzzer input to the shared file address checks.
 */
#include "fuzz_entries.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sonwick::fuzz::file_address(data, size);
  return 0;
}
