// A GStreamer audio sink for trying how WebKit's Web Audio output sounds
// when its sink follows the pipeline's clock by resampling instead of
// stepping its write position 20 ms at a time: a bin around pulsesink with
// `slave-method` "resample", ranked above pulsesink so that autoaudiosink
// picks it in every pipeline of a process that has it on GST_PLUGIN_PATH.
// Used by the crossfade benchmark's notes; not part of the app.
//
//   mkdir -p /tmp/resampling-sink
//   gcc -shared -fPIC -o /tmp/resampling-sink/libresamplingsink.so host/bench/resampling-sink.c $(pkg-config --cflags --libs gstreamer-1.0)
//   GST_PLUGIN_PATH=/tmp/resampling-sink bash -c '. scripts/xvfb.sh; BENCH_CROSSFADE=1 ... crossfade-quality'
#include <gst/gst.h>

typedef struct { GstBin parent; GstElement* sink; } ResamplingSink;
typedef struct { GstBinClass parent_class; } ResamplingSinkClass;
G_DEFINE_TYPE(ResamplingSink, resampling_sink, GST_TYPE_BIN)

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

static void resampling_sink_init(ResamplingSink* self) {
  self->sink = gst_element_factory_make("pulsesink", NULL);
  if (!self->sink) return;
  g_object_set(self->sink, "slave-method", 0, NULL);
  gst_bin_add(GST_BIN(self), self->sink);
  GstPad* target = gst_element_get_static_pad(self->sink, "sink");
  GstPad* ghost = gst_ghost_pad_new_from_template("sink", target, gst_static_pad_template_get(&sink_template));
  gst_element_add_pad(GST_ELEMENT(self), ghost);
  gst_object_unref(target);
  GST_OBJECT_FLAG_SET(self, GST_ELEMENT_FLAG_SINK);
}
// Without pulsesink the bin cannot play: it fails its first state change, so
// that autoaudiosink goes on to the next sink.
static GstStateChangeReturn resampling_sink_change_state(GstElement* element, GstStateChange transition) {
  ResamplingSink* self = (ResamplingSink*)element;
  if (self->sink == NULL) return GST_STATE_CHANGE_FAILURE;
  return GST_ELEMENT_CLASS(resampling_sink_parent_class)->change_state(element, transition);
}
static void resampling_sink_class_init(ResamplingSinkClass* klass) {
  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  element->change_state = resampling_sink_change_state;
  gst_element_class_add_static_pad_template(element, &sink_template);
  gst_element_class_set_static_metadata(element, "Resampling PulseAudio sink", "Sink/Audio",
                                        "pulsesink that follows its clock by resampling", "sonwick");
}
static gboolean plugin_init(GstPlugin* plugin) {
  return gst_element_register(plugin, "resamplingpulsesink", GST_RANK_PRIMARY + 50, resampling_sink_get_type());
}
#define PACKAGE "resamplingsink"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, resamplingsink, "resampling sink", plugin_init, "1.0", "LGPL",
                  "resamplingsink", "sonwick")
