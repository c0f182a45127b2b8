// The host end of the command bridge: checks who calls, routes commands to
// the dispatcher and window facilities to the window system, and carries
// events between the windows' documents.
//
// A document receives events by keeping one `event:next` invocation open;
// its answer is the list of events that arrived since the last one.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/dispatcher.hpp"
#include "core/window_system.hpp"

namespace sonwick {

// The event a window's document receives when the user asks to close it.
inline constexpr std::string_view kCloseRequestedEvent = "sonwick://close-requested";
// Files or folders from another application were dropped on the window;
// the payload is the list of their local paths.
inline constexpr std::string_view kFilesDroppedEvent = "sonwick://files-dropped";
// Payload true when the window gained the focus, false when it lost it.
inline constexpr std::string_view kFocusChangedEvent = "sonwick://focus-changed";

// The script that carries the bridge into a window's top frame holds this
// literal, which the host replaces with a secret of that document's own.
inline constexpr std::string_view kSealPlaceholder = "\"__SONWICK_BRIDGE_SEAL__\"";

struct Caller {
  std::string label;  // the calling document's window
  std::string url;    // the address that document shows
  // The secret the host gave the window's current top-level document. Every
  // frame of a window can post to the bridge; only that document's
  // messages carry it.
  std::string seal;
};

class Bridge {
 public:
  using Reply = Dispatcher::Reply;

  Bridge(Dispatcher& dispatcher, WindowSystem& windows);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Handles one message from a document; `reply` is called exactly once,
  // on the main thread, now or later. A message without the caller's seal
  // runs nothing.
  void handle(std::string_view message, const Caller& caller, Reply reply);

  // Sends an event to the documents of all windows (no target) or of one.
  void emit(std::string_view event, const Json& payload, const std::optional<std::string>& source,
            const std::optional<std::string>& target);

  // True when the document of window `label` listens for `event`.
  bool listens(std::string_view label, std::string_view event) const;

  // The window's document is gone (closed or navigated): its listeners and
  // undelivered events are dropped, an open `event:next` answers empty.
  void forget_document(const std::string& label);

 private:
  struct Listener {
    std::set<std::string, std::less<>> events;
    std::vector<Json> queued;
    struct Waiting {
      Json id;
      Reply reply;
    };
    std::optional<Waiting> waiting;
  };

  CommandResult handle_events(const Invocation& invocation, const Caller& caller, const Args& args, Reply& reply,
                              bool& answered_later);
  void flush(Listener& listener);

  Dispatcher& dispatcher_;
  WindowSystem& windows_;
  std::map<std::string, Listener, std::less<>> listeners_;
};

}  // namespace sonwick
