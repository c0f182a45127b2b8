// Placeholder until the GTK dialogs and opener land: dialogs answer as
// cancelled and opening a path fails.
#include "platform/gtk/native_services.hpp"

namespace sonwick::gtk {
namespace {

class NoDialogs final : public Dialogs {
 protected:
  std::optional<std::string> pick_folder_impl() override { return std::nullopt; }
  std::optional<std::string> pick_file_impl(const FileFilter&) override { return std::nullopt; }
  std::vector<std::string> pick_files_impl(const FileFilter&) override { return {}; }
  std::optional<std::string> pick_save_path_impl(const std::string&) override { return std::nullopt; }
};

class NoOpener final : public Opener {
 protected:
  std::optional<std::string> open_impl(const std::string&) override { return "打开失败"; }
};

}  // namespace

std::unique_ptr<Dialogs> make_dialogs() { return std::make_unique<NoDialogs>(); }
std::unique_ptr<Opener> make_opener() { return std::make_unique<NoOpener>(); }

}  // namespace sonwick::gtk
