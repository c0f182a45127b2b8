// Addresses of local files for the documents' audio and image elements:
//
//   http://127.0.0.1:<port>/<token>/<percent-encoded absolute path>
//
// served by the host's loopback file server. The web view's media pipeline
// only streams from http(s) and blob addresses, so local audio could not
// play or seek from a custom scheme. The token is drawn at start and given
// only to the app's own documents; a request without it is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sonwick {

// A fresh token: 32 hex digits from the system's random source.
std::string new_file_token();

// "http://127.0.0.1:<port>/<token>/"; a document appends the encoded path.
std::string file_address_base(std::uint16_t port, std::string_view token);

// The absolute path a request's path ("/<token>/%2Fhome%2F..." when still
// `encoded`, "/<token>//home/..." when the server decoded it already) names,
// or nullopt when the token does not match or the path is not absolute.
std::optional<std::string> file_request_path(std::string_view request_path, std::string_view token, bool encoded);

// True when a request's Host header names the server itself (a page of some
// other name resolving to 127.0.0.1 is refused).
bool is_own_host(std::string_view host_header, std::uint16_t port);

}  // namespace sonwick
