// The GTK application: the web context, the windows, the event loop and
// the platform half of the command bridge.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/bridge.hpp"
#include "core/dispatcher.hpp"
#include "core/window_settings.hpp"
#include "core/window_system.hpp"
#include "commands/cloud_streams.hpp"
#include "commands/file_server.hpp"
#include "platform/gtk/gtk_compat.hpp"
#include "platform/gtk/gtk_window.hpp"
#include "platform/gtk/mpris.hpp"
#include "platform/gtk/tray_icon.hpp"

namespace sonwick::gtk {

// Builds the application, opens the main window and runs the event loop.
// Answers the process exit status: 0 when the application quits, 101 when
// start-up fails (with a diagnostic on standard error).
int run();

class GtkApp final : public AppControl, public WindowSystem {
 public:
  GtkApp();
  ~GtkApp() override;
  GtkApp(const GtkApp&) = delete;
  GtkApp& operator=(const GtkApp&) = delete;

  // Throws std::runtime_error when the application cannot be built.
  void start();
  int exec();
  // Brings the main window to the front: another start of the app, or the
  // desktop's media controls, asked for it.
  void present_main();

 protected:
  void quit_impl() override;
  CommandResult operate_impl(const std::string& operation, const std::string& caller, const Args& args) override;
  std::vector<std::string> labels_impl() const override;

 private:
  GtkHostWindow* find(std::string_view label) const;
  void open_window(const WindowSettings& settings);
  std::vector<std::string> scripts_for(const std::string& label) const;

  // Leaves the event loop once WebKit's storage has taken what the pages wrote.
  void quit_after_storage();

  WindowEvents events_;
  GObjectPtr<WebKitWebsiteDataManager> data_manager_;
  GObjectPtr<WebKitWebContext> context_;
  std::string bridge_script_;
  std::string test_script_;
  ViewOptions view_options_;
  std::unique_ptr<Dialogs> dialogs_;
  std::unique_ptr<Opener> opener_;
  std::unique_ptr<Services> services_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<MprisPlayer> media_controls_;
  // Cloud songs through the file server, fetched into the audio cache.
  std::shared_ptr<CloudStreams> cloud_streams_;
  std::unique_ptr<TrayIcon> tray_;
  // Runs commands through the dispatcher: declared after it, so it ends first.
  std::unique_ptr<FileServer> file_server_;
  std::vector<std::unique_ptr<GtkHostWindow>> windows_;  // in creation order
  std::set<std::string> talking_;                         // windows whose document used the bridge
  bool running_ = false;
  bool quitting_ = false;
};

}  // namespace sonwick::gtk
