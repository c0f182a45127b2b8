/*
 * Hands each libFuzzer input to the shared request head checks.
 */
#include "fuzz_entries.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sonwick::fuzz::http_request(data, size);
  return 0;
}
