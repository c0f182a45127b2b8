/*
 * Sends HTTP requests through one libsoup session and returns the answer as an object whose body
 * is read on demand. A request is checked first, then its body parts are wrapped in a GInputStream
 * that libsoup pulls from while sending. Once the head has arrived, the message, the body stream
 * and the cancellable pass to the response object, which releases them when destroyed. The public
 * functions at the end reach the same client, so a change of trusted authorities acts on the
 * session that sends the requests.
 */
#include "commands/http_client.hpp"

#include <libsoup/soup.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace sonwick {
namespace {

// A request body made of parts, read in order: bytes held in memory and
// spans of open files. The file bytes go from disk into the connection a
// piece at a time and never sit whole in memory.
struct PartsStream {
  // Must stay the first member: GObject treats a pointer to this struct and a pointer to its
  // parent as the same address.
  GInputStream parent;
  // Owned, and held by pointer because GObject allocates the instance without running C++
  // constructors or destructors.
  std::vector<BodyPart>* parts;
  std::size_t index;
  std::uint64_t at;  // within parts[index]
};
struct PartsStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(PartsStream, parts_stream, G_TYPE_INPUT_STREAM)

gssize parts_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  auto* self = reinterpret_cast<PartsStream*>(stream);
  auto& parts = *self->parts;
  // Steps over finished and empty parts, since returning 0 for one would end the body early. With
  // sizes 5, 0 and 3, after five bytes the index goes from 0 straight to 2.
  while (self->index < parts.size() && self->at >= parts[self->index].size()) {
    ++self->index;
    self->at = 0;
  }
  if (self->index >= parts.size() || count == 0) return 0;
  const BodyPart& part = parts[self->index];
  // One read never crosses into the next part. With 10000 bytes in the part, 8192 already sent and
  // room for 8192, it takes 1808; the next call moves on.
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, part.size() - self->at));
  if (part.fd < 0) {
    std::memcpy(buffer, part.bytes.data() + self->at, wanted);
    self->at += wanted;
    return static_cast<gssize>(wanted);
  }
  for (;;) {
    const ssize_t got = ::pread(part.fd, buffer, wanted, static_cast<off_t>(part.offset + self->at));
    if (got > 0) {
      self->at += static_cast<std::uint64_t>(got);
      return got;
    }
    if (got < 0 && errno == EINTR) continue;
    // A file that shrank while it was sent cannot fill the announced length.
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, got < 0 ? std::strerror(errno) : "the file shrank");
    return -1;
  }
}

// File descriptors are not closed here or in finalize: they stay the caller's, who must keep them
// open while the body is being sent.
gboolean parts_stream_close(GInputStream*, GCancellable*, GError**) { return TRUE; }

void parts_stream_finalize(GObject* object) {
  delete reinterpret_cast<PartsStream*>(object)->parts;
  // The parent's finalize comes last, after this type's own data is gone.
  G_OBJECT_CLASS(parts_stream_parent_class)->finalize(object);
}

void parts_stream_class_init(PartsStreamClass* klass) {
  G_INPUT_STREAM_CLASS(klass)->read_fn = parts_stream_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = parts_stream_close;
  G_OBJECT_CLASS(klass)->finalize = parts_stream_finalize;
}

void parts_stream_init(PartsStream* self) {
  // Stays null until new_parts_stream fills it in; the read function dereferences it without a
  // check, so streams must be made there.
  self->parts = nullptr;
  self->index = 0;
  self->at = 0;
}

GInputStream* new_parts_stream(std::vector<BodyPart> parts) {
  auto* stream = static_cast<PartsStream*>(g_object_new(parts_stream_get_type(), nullptr));
  stream->parts = new std::vector<BodyPart>(std::move(parts));
  return G_INPUT_STREAM(stream);
}

std::string failure_text(const GError* error) {
  if (error == nullptr) return "Load failed: the request failed";
  if (error->domain == G_TLS_ERROR) return std::string(kCertificateError);
  return "Load failed: " + std::string(error->message);
}

// Takes over the caller's references to all three objects and drops them in its destructor.
class SoupResponse final : public IncomingResponse {
 public:
  SoupResponse(SoupMessage* message, GInputStream* body, GCancellable* cancellable)
      : message_(message), body_(body), cancellable_(cancellable) {
    status = static_cast<int>(soup_message_get_status(message));
    const char* phrase = soup_message_get_reason_phrase(message);
    reason = phrase ? phrase : "";
  }
  ~SoupResponse() override {
    // A body not read to its end: the connection cannot be reused, close it.
    if (!finished_) g_cancellable_cancel(cancellable_);
    g_input_stream_close(body_, nullptr, nullptr);
    g_object_unref(body_);
    g_object_unref(message_);
    g_object_unref(cancellable_);
  }

  std::optional<std::string> header(std::string_view name) const override {
    // The name is copied into a string because a string_view need not end in a NUL, which
    // libsoup's C interface requires.
    const char* value = soup_message_headers_get_one(soup_message_get_response_headers(message_), std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    GError* failure = nullptr;
    const gssize got = g_input_stream_read(body_, buffer, size, cancellable_, &failure);
    if (got < 0) {
      error = failure_text(failure);
      g_clear_error(&failure);
      return -1;
    }
    // Only a read that returns 0 marks the end. A caller that stops right after the last byte, or
    // after a failure, leaves this false, and the destructor then cancels.
    if (got == 0) finished_ = true;
    return got;
  }

  void cancel() override { g_cancellable_cancel(cancellable_); }

 private:
  SoupMessage* message_;
  GInputStream* body_;
  GCancellable* cancellable_;
  bool finished_ = false;
};

class SoupClient final : public HttpClient {
 public:
  SoupClient() {
    // A stall of a minute ends the request; bytes are taken as they are
    // (no content decoding: ranges count the stored bytes).
    session_ = soup_session_new_with_options("timeout", 60, "idle-timeout", 60, "max-conns-per-host", 12, "user-agent",
                                             "Sonwick", nullptr);
    soup_session_remove_feature_by_type(session_, SOUP_TYPE_CONTENT_DECODER);
  }
  ~SoupClient() override { g_object_unref(session_); }

  bool trust_only(const std::string& pem_file) {
    GError* failure = nullptr;
    GTlsDatabase* database = g_tls_file_database_new(pem_file.c_str(), &failure);
    if (database == nullptr) {
      g_clear_error(&failure);
      return false;
    }
    soup_session_set_tls_database(session_, database);
    // The session holds its own reference. When loading fails, the session is left untouched and
    // keeps the trust it had.
    g_object_unref(database);
    return true;
  }

  std::variant<std::unique_ptr<IncomingResponse>, HttpFailure> send(const OutgoingRequest& request) override {
    if (!valid_service_url(request.url)) return HttpFailure{"invalid address: " + request.url};
    SoupMessage* message = soup_message_new(request.method.c_str(), request.url.c_str());
    if (message == nullptr) return HttpFailure{"invalid address: " + request.url};
    SoupMessageHeaders* headers = soup_message_get_request_headers(message);
    for (const auto& [name, value] : request.headers) {
      if (!header_safe(name) || !header_safe(value)) {
        g_object_unref(message);
        return HttpFailure{"invalid header"};
      }
      // Replaces instead of appending, so when a name occurs twice in the list the last value is
      // sent.
      soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
    if (!request.body.empty()) {
      std::uint64_t length = 0;
      // The announced length must equal what the stream yields: 120 bytes of text, a 5000-byte
      // file span and 44 closing bytes give 5164.
      for (const BodyPart& part : request.body) length += part.size();
      GInputStream* body = new_parts_stream(request.body);
      soup_message_set_request_body(message, request.content_type.c_str(), body, static_cast<gssize>(length));
      g_object_unref(body);
    }
    GCancellable* cancellable = g_cancellable_new();
    GError* failure = nullptr;
    // Blocks until the head is in. An error status such as 404 still counts as an answer; only a
    // null stream becomes an HttpFailure.
    GInputStream* body = soup_session_send(session_, message, cancellable, &failure);
    if (body == nullptr) {
      HttpFailure result{failure_text(failure)};
      g_clear_error(&failure);
      g_object_unref(cancellable);
      g_object_unref(message);
      return result;
    }
    return std::unique_ptr<IncomingResponse>(new SoupResponse(message, body, cancellable));
  }

 private:
  SoupSession* session_;
};

}  // namespace

bool valid_service_url(const std::string& url) {
  if (!header_safe(url) || !(url.starts_with("http://") || url.starts_with("https://"))) return false;
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return false;
  const char* host = g_uri_get_host(uri);
  const bool valid = host != nullptr && *host != '\0' && g_uri_get_userinfo(uri) == nullptr;
  g_uri_unref(uri);
  return valid;
}

namespace {
std::shared_ptr<SoupClient> shared_soup_client() {
  // Built on first use, which C++ makes safe across threads. The concrete type is kept because
  // trust_only is not part of HttpClient.
  static std::shared_ptr<SoupClient> client = std::make_shared<SoupClient>();
  return client;
}
}  // namespace

std::shared_ptr<HttpClient> shared_http_client() { return shared_soup_client(); }

bool trust_only_authorities_in(const std::string& pem_file) { return shared_soup_client()->trust_only(pem_file); }

}  // namespace sonwick
