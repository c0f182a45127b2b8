#include "platform/gtk/gtk_schemes.hpp"

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/byte_range.hpp"
#include "core/capabilities.hpp"
#include "core/content_type.hpp"
#include "core/embedded.hpp"
#include "core/schemes.hpp"
#include "platform/gtk/limited_stream.hpp"

namespace sonwick::gtk {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// What a request is answered with. Failures are answers too: each maps to
// its HTTP status in respond().
struct Answer {
  guint status = 200;
  GObjectPtr<GInputStream> body;  // null: empty body
  gint64 length = 0;
  std::string content_type = "application/octet-stream";
  Headers headers;
};

Answer failure(guint status) {
  Answer answer;
  answer.status = status;
  answer.content_type = "text/plain";
  return answer;
}

void respond(WebKitURISchemeRequest* request, Answer answer) {
  GObjectPtr<GInputStream> body = std::move(answer.body);
  if (!body) body.reset(g_memory_input_stream_new());
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body.get(), answer.length);
  webkit_uri_scheme_response_set_status(response, answer.status, soup_status_get_phrase(answer.status));
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// The URL the requesting web view shows, or "" when there is none.
std::string requesting_page(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri ? uri : "";
}

Answer serve_document(const std::string& url) {
  if (!is_embedded_document_url(url)) return failure(404);
  const EmbeddedFile* file = find_document(ui_documents(), url);
  if (file == nullptr) return failure(404);
  auto* content = new std::string(decompress(*file));
  GBytes* bytes = g_bytes_new_with_free_func(content->data(), content->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, content);
  Answer answer;
  answer.length = static_cast<gint64>(g_bytes_get_size(bytes));
  answer.body.reset(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  answer.content_type = std::string(content_type_for(file->path));
  return answer;
}

guint status_of_file_error(const GError* error) {
  if (error->domain != G_IO_ERROR) return 500;
  switch (error->code) {
    case G_IO_ERROR_NOT_FOUND: return 404;
    case G_IO_ERROR_PERMISSION_DENIED: return 403;
    case G_IO_ERROR_IS_DIRECTORY:
    case G_IO_ERROR_NOT_REGULAR_FILE: return 404;
    default: return 500;
  }
}

Answer serve_local_file(WebKitURISchemeRequest* request, const std::string& url) {
  // Local files are for the app's own documents only, never for a page
  // from elsewhere.
  if (!is_embedded_document_url(requesting_page(request))) return failure(403);
  // From here on the caller may read the answer, failures included.
  const auto allow_origin = [](Answer answer) {
    answer.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAppOrigin));
    answer.headers.emplace_back("Access-Control-Expose-Headers", "Accept-Ranges, Content-Range, Content-Length");
    return answer;
  };
  const std::optional<std::string> path = local_file_path(url);
  if (!path) return allow_origin(failure(400));

  GObjectPtr<GFile> file(g_file_new_for_path(path->c_str()));
  GError* raw_error = nullptr;
  GObjectPtr<GFileInputStream> stream(g_file_read(file.get(), nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (!stream) return allow_origin(failure(status_of_file_error(error.get())));
  GObjectPtr<GFileInfo> info(g_file_input_stream_query_info(stream.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr,
                                                            nullptr));
  if (!info) return allow_origin(failure(500));
  const auto size = static_cast<std::uint64_t>(g_file_info_get_size(info.get()));

  Answer answer = allow_origin({});
  answer.content_type = std::string(content_type_for(*path));
  answer.headers.emplace_back("Accept-Ranges", "bytes");

  const char* range_header = nullptr;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    range_header = soup_message_headers_get_one(headers, "Range");
  }
  const ByteRange range = range_header ? parse_byte_range(range_header, size) : ByteRange{};
  switch (range.kind) {
    case ByteRange::Kind::unsatisfiable: {
      Answer refused = failure(416);
      refused.headers = std::move(answer.headers);
      refused.content_type = answer.content_type;
      refused.headers.emplace_back("Content-Range", content_range(range, size));
      return refused;
    }
    case ByteRange::Kind::partial: {
      if (!g_seekable_seek(G_SEEKABLE(stream.get()), static_cast<goffset>(range.first), G_SEEK_SET, nullptr,
                           nullptr)) {
        return allow_origin(failure(500));
      }
      answer.status = 206;
      answer.length = static_cast<gint64>(range.length());
      answer.body.reset(limited_input_stream_new(G_INPUT_STREAM(stream.get()), range.length()));
      answer.headers.emplace_back("Content-Range", content_range(range, size));
      return answer;
    }
    case ByteRange::Kind::whole:
      answer.length = static_cast<gint64>(size);
      answer.body.reset(G_INPUT_STREAM(stream.release()));
      return answer;
  }
  return failure(500);
}

void on_app_request(WebKitURISchemeRequest* request, gpointer) {
  respond(request, serve_document(webkit_uri_scheme_request_get_uri(request)));
}

void on_file_request(WebKitURISchemeRequest* request, gpointer) {
  respond(request, serve_local_file(request, webkit_uri_scheme_request_get_uri(request)));
}

}  // namespace

void register_schemes(WebKitWebContext* context) {
  const std::string app_scheme(kAppScheme);
  const std::string file_scheme(kFileScheme);
  webkit_web_context_register_uri_scheme(context, app_scheme.c_str(), on_app_request, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, file_scheme.c_str(), on_file_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const std::string& scheme : {app_scheme, file_scheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
}

}  // namespace sonwick::gtk
