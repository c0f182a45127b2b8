// Test doubles of the platform services and a helper that runs one command
// of file_commands() the way the dispatcher does.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "commands/credential_store.hpp"
#include "commands/file_commands.hpp"

namespace sonwick::testing {

// Answers each kind of dialog with what the test put in; nothing = cancel.
class FakeDialogs final : public Dialogs {
 public:
  std::optional<std::string> folder;
  std::optional<std::string> file;
  std::vector<std::string> files;
  std::optional<std::string> save_path;

  std::vector<std::string> calls;  // "folder", "file:Lyric", "files:Audio", "save:{default name}"
  std::vector<FileFilter> filters;

 protected:
  std::optional<std::string> pick_folder_impl() override {
    calls.push_back("folder");
    return folder;
  }
  std::optional<std::string> pick_file_impl(const FileFilter& filter) override {
    calls.push_back("file:" + filter.name);
    filters.push_back(filter);
    return file;
  }
  std::vector<std::string> pick_files_impl(const FileFilter& filter) override {
    calls.push_back("files:" + filter.name);
    filters.push_back(filter);
    return files;
  }
  std::optional<std::string> pick_save_path_impl(const std::string& default_name) override {
    calls.push_back("save:" + default_name);
    return save_path;
  }
};

class FakeOpener final : public Opener {
 public:
  std::vector<std::string> opened;
  std::optional<std::string> failure;

 protected:
  std::optional<std::string> open_impl(const std::string& path) override {
    opened.push_back(path);
    return failure;
  }
};

class FakeApp final : public AppControl {
 protected:
  void quit_impl() override {}
};

class FakeCredentialStore final : public CredentialStore {
 public:
  std::map<std::string, std::string> secrets;
  std::optional<std::string> unavailable;  // reason, when the store is "down"

 protected:
  std::variant<std::optional<std::string>, CommandError> get_impl(const std::string& account) override {
    if (unavailable) return CommandError{"系统凭据存储不可用：" + *unavailable};
    const auto it = secrets.find(account);
    if (it == secrets.end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->second};
  }
  std::optional<CommandError> set_impl(const std::string& account, const std::string& secret) override {
    if (unavailable) return CommandError{"系统凭据存储不可用：" + *unavailable};
    secrets[account] = secret;
    return std::nullopt;
  }
  std::optional<CommandError> remove_impl(const std::string& account) override {
    if (unavailable) return CommandError{"系统凭据存储不可用：" + *unavailable};
    secrets.erase(account);
    return std::nullopt;
  }
};

// The commands with fake services; run() answers the result, the error
// text, or the invalid-argument key the dispatcher would report.
class CommandHarness {
 public:
  FakeDialogs dialogs;
  FakeOpener opener;
  FakeApp app;
  std::shared_ptr<FakeCredentialStore> credentials = std::make_shared<FakeCredentialStore>();
  Services services{dialogs, opener, app};
  std::vector<CommandSpec> commands = file_commands(credentials);

  struct Answer {
    std::optional<Json> value;
    std::optional<std::string> error;
    std::optional<std::string> invalid_key;
  };

  Answer run(const std::string& name, Json args = Json::object()) {
    for (const CommandSpec& spec : commands) {
      if (spec.name != name) continue;
      try {
        // Through text, as arguments arrive from the page.
        CommandResult result = spec.run(Args(Json::parse(args.dump())), services);
        if (auto* error = std::get_if<CommandError>(&result)) return {std::nullopt, error->text, std::nullopt};
        if (auto* text = std::get_if<JsonText>(&result)) return {Json::parse(text->text), std::nullopt, std::nullopt};
        return {std::get<Json>(std::move(result)), std::nullopt, std::nullopt};
      } catch (const InvalidArgs& invalid) {
        return {std::nullopt, std::nullopt, invalid.key()};
      }
    }
    return {std::nullopt, "Command " + name + " not found", std::nullopt};
  }
};

}  // namespace sonwick::testing
