// A bare WebKitGTK window: a 1200 x 800 GTK window with one web view on the
// page given as the first argument (an address), and nothing else. It is
// what any app built on the system web view starts from; the side-by-side
// benchmark measures it beside the app. The web view is set up as the app
// sets up its own where that changes memory: the document viewer's cache
// model, and no hardware acceleration without a GPU (as under Xvfb).
//
// With a file as the second argument, the page can ask for its text through
// a script message handler named "bench", which replies with it as the app's
// host replies to its command bridge (one script value string), and frees
// the heap it leaves as the host does (host/bench/bare-answer.sh).
#include <gtk/gtk.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

static char* answer_text = NULL;

static gboolean trim_heap(gpointer data) {
  (void)data;
  malloc_trim(0);
  return G_SOURCE_REMOVE;
}

static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  (void)manager;
  (void)data;
  JSCValue* result = jsc_value_new_string(jsc_value_get_context(value), answer_text);
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
  g_idle_add_full(G_PRIORITY_LOW, trim_heap, NULL, NULL);
  return TRUE;
}

static gboolean has_gpu(void) {
  GDir* dir = g_dir_open("/dev/dri", 0, NULL);
  if (!dir) return FALSE;
  gboolean found = FALSE;
  const char* name;
  while ((name = g_dir_read_name(dir))) found = found || g_str_has_prefix(name, "renderD");
  g_dir_close(dir);
  return found;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* address = argc > 1 ? argv[1] : "about:blank";
  webkit_web_context_set_cache_model(webkit_web_context_get_default(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare WebKitGTK window");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  // The page starts its own audio, without a click.
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, NULL);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (argc > 2 && g_file_get_contents(argv[2], &answer_text, NULL, NULL)) {
    g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message), NULL);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", NULL);
  }
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "website-policies", policies, "user-content-manager",
                                            content, NULL));
  g_object_unref(policies);
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  if (!has_gpu())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The page may play a local file (file: addresses from a file: page).
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
