/*
 * Answers the web views' requests for the app scheme from files embedded in the executable.
 * register_schemes ties the scheme to on_app_request, which looks up the document for the
 * requested URL and hands its unpacked bytes to respond. Found or not, the answer leaves through
 * respond, so a 404 carries the same content policy as a page.
 */
#include "platform/gtk/gtk_schemes.hpp"

#include <string>

#include "core/capabilities.hpp"
#include "core/content_type.hpp"
#include "core/embedded.hpp"
#include "core/schemes.hpp"

namespace sonwick::gtk {
namespace {

// The one place that answers a request: a body with its type, or a failure
// status with an empty body.
void respond(WebKitURISchemeRequest* request, guint status, GInputStream* body, gint64 length,
             const char* content_type) {
  GObjectPtr<GInputStream> empty;
  if (body == nullptr) {
    empty.reset(g_memory_input_stream_new());
    body = empty.get();
  }
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(body, length));
  webkit_uri_scheme_response_set_status(response.get(), status, soup_status_get_phrase(status));
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type);
  soup_message_headers_append(headers, "Content-Security-Policy", std::string(kDocumentPolicy).c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_app_request(WebKitURISchemeRequest* request, gpointer) {
  const std::string url = webkit_uri_scheme_request_get_uri(request);
  // A URL outside the embedded documents skips the lookup and ends in the same 404 as an unknown
  // path.
  const EmbeddedFile* file = is_embedded_document_url(url) ? find_document(ui_documents(), url) : nullptr;
  if (file == nullptr) {
    respond(request, 404, nullptr, 0, "text/plain");
    return;
  }
  // The bytes borrow this string's buffer instead of copying it. It therefore lives on the heap
  // and is deleted with the last reference to the bytes, which WebKit's reading may hold after
  // this function returns.
  auto* content = new std::string(decompress(*file));
  GBytesPtr bytes(g_bytes_new_with_free_func(content->data(), content->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, content));
  GObjectPtr<GInputStream> body(g_memory_input_stream_new_from_bytes(bytes.get()));
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes.get()));
  respond(request, 200, body.get(), length, std::string(content_type_for(file->path)).c_str());
}

}  // namespace

void register_schemes(WebKitWebContext* context) {
  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_app_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace sonwick::gtk
