/*
 * Wraps a GInputStream in a GObject subclass that counts down the bytes it may still hand out. The
 * factory takes a reference on the base stream and sets the count; each read then continues from
 * wherever the base stands, so the caller must have positioned it at the first wanted byte.
 */
#include "platform/gtk/limited_stream.hpp"

#include <algorithm>

namespace sonwick::gtk {
namespace {

struct LimitedStream {
  // Must stay the first member: GObject and the casts below treat both pointers as the same
  // address.
  GInputStream parent;
  GInputStream* base;
  guint64 remaining;
};

struct LimitedStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(LimitedStream, limited_stream, G_TYPE_INPUT_STREAM)

gssize limited_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                           GError** error) {
  auto* self = reinterpret_cast<LimitedStream*>(stream);
  // Zero is GIO's end-of-stream answer, given without touching the base.
  if (self->remaining == 0) return 0;
  // With 100 bytes remaining and a count of 4096, only 100 are requested.
  const gsize wanted = static_cast<gsize>(std::min<guint64>(count, self->remaining));
  const gssize got = g_input_stream_read(self->base, buffer, wanted, cancellable, error);
  // Subtracts what actually arrived, as reads may be short; an error (-1) leaves the count alone.
  if (got > 0) self->remaining -= static_cast<guint64>(got);
  return got;
}

gboolean limited_stream_close(GInputStream* stream, GCancellable* cancellable, GError** error) {
  auto* self = reinterpret_cast<LimitedStream*>(stream);
  return g_input_stream_close(self->base, cancellable, error);
}

void limited_stream_dispose(GObject* object) {
  auto* self = reinterpret_cast<LimitedStream*>(object);
  g_clear_object(&self->base);
  G_OBJECT_CLASS(limited_stream_parent_class)->dispose(object);
}

void limited_stream_class_init(LimitedStreamClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = limited_stream_dispose;
  G_INPUT_STREAM_CLASS(klass)->read_fn = limited_stream_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = limited_stream_close;
}

void limited_stream_init(LimitedStream* self) {
  self->base = nullptr;
  self->remaining = 0;
}

}  // namespace

GInputStream* limited_input_stream_new(GInputStream* base, guint64 length) {
  auto* self = static_cast<LimitedStream*>(g_object_new(limited_stream_get_type(), nullptr));
  self->base = G_INPUT_STREAM(g_object_ref(base));
  self->remaining = length;
  return G_INPUT_STREAM(self);
}

}  // namespace sonwick::gtk
