// The one place that includes GTK and WebKitGTK and knows their versions,
// plus small RAII holders for GLib objects.
#pragma once

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <memory>

// Script messages whose reply is a promise in the page (WebKitGTK 2.40+).
#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "Sonwick needs WebKitGTK 2.40 or newer (script messages with replies)"
#endif

// URI scheme responses with status and headers (WebKitGTK 2.36+).
#if !WEBKIT_CHECK_VERSION(2, 36, 0)
#error "Sonwick needs WebKitGTK 2.36 or newer (URI scheme responses)"
#endif

namespace sonwick::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};

// Owns one reference of a GObject.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const {
    if (error) g_error_free(error);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  void operator()(gpointer data) const { g_free(data); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GBytesUnref {
  void operator()(GBytes* bytes) const {
    if (bytes) g_bytes_unref(bytes);
  }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct ScriptMessageReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const {
    if (reply) webkit_script_message_reply_unref(reply);
  }
};

struct SoupHeadersUnref {
  void operator()(SoupMessageHeaders* headers) const {
    if (headers) soup_message_headers_unref(headers);
  }
};
using SoupHeadersPtr = std::unique_ptr<SoupMessageHeaders, SoupHeadersUnref>;

}  // namespace sonwick::gtk
