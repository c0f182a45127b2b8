// Addresses of local files for the documents' audio and image elements:
//
//   http://127.0.0.1:<port>/<token>/<path>/<file name>
//
// where <path> is the absolute path's bytes in unpadded base64url (immune to
// any decoding on the way) and <file name> its last component, percent-
// encoded, only for the reader's and the media sniffer's sake.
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

// "http://127.0.0.1:<port>/<token>/"; a document appends the rest.
std::string file_address_base(std::uint16_t port, std::string_view token);

// The absolute path a request path names, or nullopt when the token does
// not match or the path is not absolute.
std::optional<std::string> file_request_path(std::string_view request_path, std::string_view token);

// The <path> part for an absolute path (what the UI's convertFileSrc writes).
std::string encode_file_path(std::string_view path);

// True when a request's Host header names the server itself (a page of some
// other name resolving to 127.0.0.1 is refused).
bool is_own_host(std::string_view host_header, std::uint16_t port);

}  // namespace sonwick
