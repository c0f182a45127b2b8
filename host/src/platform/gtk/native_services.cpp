// Native dialogs and the opener on GTK. A worker thread that asks for a
// dialog hands the request to the main thread (which owns every widget) and
// waits for the user's answer; the dialog itself is non-blocking there.
#include "platform/gtk/native_services.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <future>
#include <memory>

namespace sonwick::gtk {
namespace {

// unique_ptr skips its deleter when it holds null, so g_object_unref is not reached with a null
// pointer, which it would reject.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct GFreeDeleter {
  void operator()(gpointer data) const { g_free(data); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

// What the user chose: no paths when the dialog was cancelled.
using Chosen = std::vector<std::string>;

// One request on its way between threads. It lives on the heap because it changes owner:
// run_dialog gives it up, show_dialog borrows it as a raw pointer, and on_response takes it back
// and frees it. The promise travels inside it, so the waiting thread can be answered from the main
// thread.
struct DialogRequest {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  bool multiple = false;
  std::optional<FileFilter> filter;
  std::optional<std::string> default_name;
  std::promise<Chosen> answer;
};

// The window a dialog belongs to: the focused toplevel, else the first
// visible one.
GtkWindow* parent_window() {
  // The list belongs to the caller but the windows in it do not, so the list alone is freed below.
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* chosen = nullptr;
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    if (!gtk_widget_get_visible(GTK_WIDGET(window)) || gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL) {
      continue;
    }
    if (gtk_window_is_active(window)) {
      chosen = window;
      break;
    }
    // The first visible toplevel is kept as a fallback, and the loop goes on because a later
    // window may be the active one. With no visible toplevel the result is null and the dialog has
    // no parent.
    if (chosen == nullptr) chosen = window;
  }
  g_list_free(toplevels);
  return chosen;
}

// "*.[mM][pP]3": GTK 3 patterns compare case-sensitively.
std::string case_insensitive_pattern(const std::string& extension) {
  std::string pattern = "*.";
  // Letters become a two-way set and other characters are copied, so "m4a" gives "*.[mM]4[aA]".
  // The g_ascii functions ignore the locale and leave the bytes of non-ASCII characters as they
  // are.
  for (char c : extension) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += g_ascii_tolower(c);
      pattern += g_ascii_toupper(c);
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// Runs on the main thread once the user has answered. It owns the request from its first line, so
// the request is freed on return, after the promise has been fulfilled.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<DialogRequest> request(static_cast<DialogRequest*>(data));
  Chosen chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    // GTK hands over both the list and the strings in it, so each name is copied before it is
    // freed.
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = files; item != nullptr; item = item->next) {
      chosen.emplace_back(static_cast<const char*>(item->data));
      g_free(item->data);
    }
    g_slist_free(files);
  }
  request->answer.set_value(std::move(chosen));
  // A native dialog is not owned by its parent window. This drops the reference from
  // gtk_file_chooser_native_new, which had kept the dialog alive while it was open.
  g_object_unref(dialog);
}

gboolean show_dialog(gpointer data) {
  auto* request = static_cast<DialogRequest*>(data);
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(nullptr, parent_window(), request->action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, request->multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (request->filter) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request->filter->name.c_str());
    for (const std::string& extension : request->filter->extensions) {
      gtk_file_filter_add_pattern(filter, case_insensitive_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
  if (request->default_name) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // Songs are saved where the user keeps music, not wherever the app
    // happened to be started from.
    const char* music = g_get_user_special_dir(G_USER_DIRECTORY_MUSIC);
    const char* folder = music != nullptr && g_file_test(music, G_FILE_TEST_IS_DIR) ? music : g_get_home_dir();
    gtk_file_chooser_set_current_folder(chooser, folder);
    gtk_file_chooser_set_current_name(chooser, request->default_name->c_str());
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), request);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return G_SOURCE_REMOVE;
}

// Shows the dialog on the main thread and waits for its answer.
Chosen run_dialog(std::unique_ptr<DialogRequest> request) {
  // The future has to be taken first: after the next line the main thread may already have
  // answered and freed the request.
  std::future<Chosen> answer = request->answer.get_future();
  // A null context means the default one, which the main loop runs. Call this from another thread:
  // on the main thread get() would block the very loop that has to deliver the response.
  g_main_context_invoke(nullptr, show_dialog, request.release());
  return answer.get();
}

std::optional<std::string> first(Chosen chosen) {
  if (chosen.empty()) return std::nullopt;
  return std::move(chosen.front());
}

class GtkDialogs final : public Dialogs {
 protected:
  std::optional<std::string> pick_folder_impl() override {
    auto request = std::make_unique<DialogRequest>();
    request->action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    return first(run_dialog(std::move(request)));
  }

  std::optional<std::string> pick_file_impl(const FileFilter& filter) override {
    auto request = std::make_unique<DialogRequest>();
    request->filter = filter;
    return first(run_dialog(std::move(request)));
  }

  std::vector<std::string> pick_files_impl(const FileFilter& filter) override {
    auto request = std::make_unique<DialogRequest>();
    request->filter = filter;
    request->multiple = true;
    return run_dialog(std::move(request));
  }

  std::optional<std::string> pick_save_path_impl(const std::string& default_name) override {
    auto request = std::make_unique<DialogRequest>();
    request->action = GTK_FILE_CHOOSER_ACTION_SAVE;
    request->default_name = default_name;
    return first(run_dialog(std::move(request)));
  }
};

class GioOpener final : public Opener {
 protected:
  // Launches the default handler of the path's URI; the handler runs on its
  // own and is not waited for.
  std::optional<std::string> open_impl(const std::string& path) override {
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    GCharPtr uri(g_file_get_uri(file.get()));
    GError* raw = nullptr;
    const gboolean launched = g_app_info_launch_default_for_uri(uri.get(), nullptr, &raw);
    // Wrapped only after the call, because GLib writes the error through the raw pointer, which
    // must start as null.
    ErrorPtr error(raw);
    if (launched) return std::nullopt;
    return error ? std::string(error->message) : std::string("无法打开：") + path;
  }
};

}  // namespace

std::unique_ptr<Dialogs> make_dialogs() { return std::make_unique<GtkDialogs>(); }
std::unique_ptr<Opener> make_opener() { return std::make_unique<GioOpener>(); }

}  // namespace sonwick::gtk
