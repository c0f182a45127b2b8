// The functions the fuzz targets drive, shared with the replay test that
// runs the checked-in corpus through them in ordinary builds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sonwick::workspace::fuzz {

// Reads the input as each of the three sheets and checks the reader's
// promises (one cell per requested column, or an error).
void read_sheets(const std::uint8_t* data, std::size_t size);

// Applies the input as song, singer and album sheet to a small workspace on
// disk, created once per process.
void apply_sheets(const std::uint8_t* data, std::size_t size);

}  // namespace sonwick::workspace::fuzz
