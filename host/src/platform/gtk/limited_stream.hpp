// An input stream that ends after a number of bytes of another stream: the
// body of a byte-range answer, read lazily from the file.
#pragma once

#include "platform/gtk/gtk_compat.hpp"

namespace sonwick::gtk {

// Takes a reference of `base`; reading stops after `length` bytes.
GInputStream* limited_input_stream_new(GInputStream* base, guint64 length);

}  // namespace sonwick::gtk
