/*
 * Serves local files over HTTP on an IPv4 loopback port to requests whose path carries this run's
 * token. start() comes first: it makes the token, opens the listener and builds the base address
 * from port and token. on_request passes a request to handle(), which checks path, host and
 * origin, opens the file and settles status, range and headers. The body then goes out in chunks,
 * each wrote-chunk signal fetching the next until the Transfer's count reaches zero, and the
 * finished signal frees the Transfer.
 */
#include "platform/gtk/file_server.hpp"

#include <optional>
#include <stdexcept>

#include "core/byte_range.hpp"
#include "core/content_type.hpp"
#include "core/file_address.hpp"
#include "core/schemes.hpp"

namespace sonwick::gtk {
namespace {

// The most that is read from a file in one step, so memory use does not grow with the size of the
// file.
constexpr gsize kChunkSize = 64 * 1024;

// One response body on its way out, read from the file a chunk at a time as
// the previous chunk is written.
struct Transfer {
  GObjectPtr<GInputStream> stream;
  // Bytes still owed of the announced Content-Length. For a range this stops the body before the
  // end of the file.
  guint64 remaining;
};

// Called once by handle() and then after each written chunk. A body of 150000 bytes goes out as
// 65536, 65536 and 18928, and the last one completes it.
void send_next_chunk(SoupServerMessage* message, Transfer* transfer) {
  SoupMessageBody* body = soup_server_message_get_response_body(message);
  if (transfer->remaining == 0) {
    soup_message_body_complete(body);
    return;
  }
  const gsize wanted = static_cast<gsize>(std::min<guint64>(kChunkSize, transfer->remaining));
  // The read blocks the thread handling the signal. A read error gives null and is treated like
  // the end of the file.
  GBytesPtr chunk(g_input_stream_read_bytes(transfer->stream.get(), wanted, nullptr, nullptr));
  const gsize got = chunk ? g_bytes_get_size(chunk.get()) : 0;
  if (got == 0) {
    // The file shrank or failed under us: end the body short.
    transfer->remaining = 0;
    soup_message_body_complete(body);
    return;
  }
  transfer->remaining -= got;
  soup_message_body_append_bytes(body, chunk.get());
  if (transfer->remaining == 0) soup_message_body_complete(body);
}

void on_wrote_chunk(SoupServerMessage* message, gpointer data) {
  send_next_chunk(message, static_cast<Transfer*>(data));
}

void on_finished(SoupServerMessage* message, gpointer data) {
  // Both handlers go before the Transfer is deleted, so no later signal can reach freed memory.
  g_signal_handlers_disconnect_by_data(message, data);
  delete static_cast<Transfer*>(data);
}

guint status_of_file_error(const GError* error) {
  // A null error gets here when the file opened but its size query failed, since that query
  // reports no error.
  if (error == nullptr || error->domain != G_IO_ERROR) return 500;
  switch (error->code) {
    case G_IO_ERROR_NOT_FOUND:
    case G_IO_ERROR_IS_DIRECTORY:
    case G_IO_ERROR_NOT_REGULAR_FILE: return 404;
    case G_IO_ERROR_PERMISSION_DENIED: return 403;
    default: return 500;
  }
}

}  // namespace

void FileServer::start() {
  token_ = new_file_token();
  server_.reset(SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, nullptr)));
  // The null path catches requests for any path. The handler keeps a bare pointer to this object,
  // which must therefore stay at its address while the server runs.
  soup_server_add_handler(server_.get(), nullptr, on_request, this, nullptr);
  GError* raw_error = nullptr;
  // Port 0 lets the system choose a free port, which is read back from the listener's address
  // below.
  if (!soup_server_listen_local(server_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &raw_error)) {
    GErrorPtr error(raw_error);
    throw std::runtime_error(std::string("cannot listen for local files: ") + error->message);
  }
  GSList* uris = soup_server_get_uris(server_.get());
  if (uris != nullptr) port_ = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  // The caller owns both the list and the addresses in it, so the port is taken out before they
  // are freed.
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  if (port_ == 0) throw std::runtime_error("cannot listen for local files: no port");
  base_ = file_address_base(port_, token_);
}

void FileServer::on_request(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self) {
  static_cast<FileServer*>(self)->handle(message);
}

void FileServer::handle(SoupServerMessage* message) {
  SoupMessageHeaders* request_headers = soup_server_message_get_request_headers(message);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  const std::string method = soup_server_message_get_method(message);
  const char* host = soup_message_headers_get_one(request_headers, "Host");
  // May be null: browsers leave Origin out of plain image and media loads. Such a request passes,
  // but an Origin that is present must match.
  const char* origin = soup_message_headers_get_one(request_headers, "Origin");
  const std::string app_origin(kAppOrigin);
  const char* request_path = g_uri_get_path(soup_server_message_get_uri(message));
  const std::optional<std::string> path = file_request_path(request_path ? request_path : "", token_);
  // Set ahead of the checks so that refusals carry it too and the app's page can read their
  // status.
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", app_origin.c_str());

  // Only this run's documents know the token; a page of another origin or
  // host name is refused even with it.
  if (!path || !host || !is_own_host(host, port_) || (origin && app_origin != origin)) {
    soup_server_message_set_status(message, 403, nullptr);
    return;
  }
  // Page scripts on another origin cannot read these headers unless they are listed here.
  soup_message_headers_replace(headers, "Access-Control-Expose-Headers", "Accept-Ranges, Content-Range, Content-Length");
  soup_message_headers_replace(headers, "Accept-Ranges", "bytes");
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  // A preflight is answered before the file is touched, so it gets 204 even for a file that does
  // not exist.
  if (method == "OPTIONS") {
    soup_message_headers_replace(headers, "Access-Control-Allow-Methods", "GET, HEAD");
    soup_message_headers_replace(headers, "Access-Control-Allow-Headers", "Range");
    soup_message_headers_replace(headers, "Access-Control-Max-Age", "600");
    soup_server_message_set_status(message, 204, nullptr);
    return;
  }
  if (method != "GET" && method != "HEAD") {
    soup_server_message_set_status(message, 405, nullptr);
    return;
  }

  GObjectPtr<GFile> file(g_file_new_for_path(path->c_str()));
  GError* raw_error = nullptr;
  GObjectPtr<GFileInputStream> stream(g_file_read(file.get(), nullptr, &raw_error));
  GErrorPtr error(raw_error);
  GObjectPtr<GFileInfo> info(stream ? g_file_input_stream_query_info(stream.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE,
                                                                     nullptr, nullptr)
                                    : nullptr);
  if (!stream || !info) {
    soup_server_message_set_status(message, status_of_file_error(error.get()), nullptr);
    return;
  }
  const auto size = static_cast<std::uint64_t>(g_file_info_get_size(info.get()));
  const char* range_header = soup_message_headers_get_one(request_headers, "Range");
  const ByteRange range = range_header ? parse_byte_range(range_header, size) : ByteRange{};
  if (range.kind == ByteRange::Kind::unsatisfiable) {
    soup_message_headers_replace(headers, "Content-Range", content_range(range, size).c_str());
    soup_server_message_set_status(message, 416, nullptr);
    return;
  }
  // For bytes=100-199 of a 1000-byte file the stream is moved to 100, the length becomes 100 and
  // the status 206.
  std::uint64_t length = size;
  if (range.kind == ByteRange::Kind::partial) {
    if (!g_seekable_seek(G_SEEKABLE(stream.get()), static_cast<goffset>(range.first), G_SEEK_SET, nullptr,
                         nullptr)) {
      soup_server_message_set_status(message, 500, nullptr);
      return;
    }
    length = range.length();
    soup_message_headers_replace(headers, "Content-Range", content_range(range, size).c_str());
    soup_server_message_set_status(message, 206, nullptr);
  } else {
    soup_server_message_set_status(message, 200, nullptr);
  }
  soup_message_headers_set_content_type(headers, std::string(content_type_for(*path)).c_str(), nullptr);
  soup_message_headers_set_encoding(headers, SOUP_ENCODING_CONTENT_LENGTH);
  soup_message_headers_set_content_length(headers, static_cast<goffset>(length));
  SoupMessageBody* body = soup_server_message_get_response_body(message);
  // Without this libsoup would keep each chunk after sending it, and the whole file would build up
  // in memory.
  soup_message_body_set_accumulate(body, FALSE);
  // HEAD has the same headers as GET by now, the length included, and ends here without a
  // Transfer.
  if (method == "HEAD") {
    soup_message_body_complete(body);
    return;
  }
  // The Transfer takes over the stream's reference and lives until on_finished deletes it.
  auto* transfer = new Transfer{GObjectPtr<GInputStream>(G_INPUT_STREAM(stream.release())), length};
  g_signal_connect(message, "wrote-chunk", G_CALLBACK(on_wrote_chunk), transfer);
  g_signal_connect(message, "finished", G_CALLBACK(on_finished), transfer);
  // The first chunk is sent by hand, because wrote-chunk fires only once something has been
  // written.
  send_next_chunk(message, transfer);
}

}  // namespace sonwick::gtk
