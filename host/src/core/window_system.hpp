// What the bridge needs from the platform's windows. The platform layer
// implements the *_impl functions; callers use the public ones.
#pragma once

#include <string>
#include <vector>

#include "core/command.hpp"

namespace sonwick {

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // Runs one granted window operation ("window:minimize", ...) for the
  // document of window `caller`. The target window is args "label" when
  // given, else the caller's. Called on the main thread.
  CommandResult operate(const std::string& operation, const std::string& caller, const Args& args) {
    return operate_impl(operation, caller, args);
  }

  // Labels of the open windows, in creation order.
  std::vector<std::string> labels() const { return labels_impl(); }

 protected:
  virtual CommandResult operate_impl(const std::string& operation, const std::string& caller, const Args& args) = 0;
  virtual std::vector<std::string> labels_impl() const = 0;
};

}  // namespace sonwick
