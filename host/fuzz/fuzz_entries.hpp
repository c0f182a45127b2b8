// Entry points shared by the fuzz targets and the corpus replay test: each
// feeds one input to one of the host's parsers and checks what must always
// hold of its answer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sonwick::fuzz {

// A bridge message: parsing, argument decoding by every kind, the answer.
void bridge_message(const std::uint8_t* data, std::size_t size);
// A Range header against a file size taken from the first 8 bytes.
void byte_range(const std::uint8_t* data, std::size_t size);
// A document request URL against a small table.
void document_path(const std::uint8_t* data, std::size_t size);
// A request path of the local file server, and the path encoding round trip.
void file_address(const std::uint8_t* data, std::size_t size);
// A request head of the local file server and its query.
void http_request(const std::uint8_t* data, std::size_t size);

}  // namespace sonwick::fuzz
