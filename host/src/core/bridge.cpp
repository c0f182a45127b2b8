/*
 * Takes messages from window documents, checks who sent them and routes each to the dispatcher,
 * the window system or its own event handling. A message passes parsing, the seal comparison and a
 * permission check, in that order, before anything runs. Events work by long polling: emit queues
 * records per window label, and flush hands the whole queue to that window's open event:next
 * request once both exist. The listeners_ map holds this state, and forget_document drops a
 * label's entry.
 */
#include "core/bridge.hpp"

#include "core/capabilities.hpp"

namespace sonwick {
namespace {

// A missing or non-string label gives an empty string, not an error; check_window_request gets it
// as it is.
std::string target_label(const Args& args) {
  const Json& raw = args.raw();
  if (auto label = raw.find("label"); label != raw.end() && label->is_string()) return label->get<std::string>();
  return {};
}

// The source is the label of the sending window, or JSON null when there is none.
Json event_record(std::string_view event, const Json& payload, const std::optional<std::string>& source) {
  Json record = Json::object();
  record["event"] = event;
  record["payload"] = payload;
  record["source"] = source ? Json(*source) : Json(nullptr);
  return record;
}

constexpr std::string_view kNotTheDocument = "the bridge answers only its window's own top-level document";

// Compared in a time that does not depend on where the texts differ.
bool same_seal(std::string_view sent, std::string_view held) {
  // An empty held seal matches nothing, not even an empty sent one. Only the length check ends
  // early.
  if (held.empty() || sent.size() != held.size()) return false;
  unsigned char difference = 0;
  // Differing bits pile up and are never cleared, so one unequal byte anywhere leaves the result
  // nonzero.
  for (std::size_t i = 0; i < held.size(); ++i) difference |= static_cast<unsigned char>(sent[i] ^ held[i]);
  return difference == 0;
}

}  // namespace

Bridge::Bridge(Dispatcher& dispatcher, WindowSystem& windows) : dispatcher_(dispatcher), windows_(windows) {}

// Each path either calls reply or moves it on, to the dispatcher or into a waiting event:next;
// after such a move it must not be used here again.
void Bridge::handle(std::string_view message, const Caller& caller, Reply reply) {
  auto parsed = parse_invocation(message);
  if (auto* error = std::get_if<std::string>(&parsed)) {
    // No id could be read from an unparsable message, so the answer carries null.
    reply(answer_of(nullptr, command_fail(*error)));
    return;
  }
  Invocation invocation = std::move(std::get<Invocation>(parsed));
  // Comes before any look at the command, so a wrong seal gets the same refusal whatever was
  // asked.
  if (!same_seal(invocation.seal, caller.seal)) {
    reply(answer_of(invocation.id, command_fail(std::string(kNotTheDocument))));
    return;
  }

  if (!is_window_facility(invocation.command)) {
    if (auto refusal = check_command_caller(invocation.command, caller.url)) {
      reply(answer_of(invocation.id, command_fail(*refusal)));
      return;
    }
    dispatcher_.dispatch(std::move(invocation), std::move(reply));
    return;
  }

  const Args args(invocation.args);
  // For window:create this is the new window's label, which must hold the grant too.
  const std::string target = target_label(args);
  if (auto refusal = check_window_request(invocation.command, caller.url, caller.label, target)) {
    reply(answer_of(invocation.id, command_fail(*refusal)));
    return;
  }

  CommandResult result;
  if (invocation.command.starts_with("event:")) {
    bool answered_later = false;
    try {
      // For event:next this moves reply into the listener and sets answered_later, hence the
      // return below instead of a second answer.
      result = handle_events(invocation, caller, args, reply, answered_later);
    } catch (const InvalidArgs& error) {
      result = command_fail("invalid args `" + error.key() + "` for command `" + invocation.command +
                            "`: " + error.reason());
    }
    if (answered_later) return;
  } else if (invocation.command == "app:supports_multiple_windows") {
    result = command_ok(true);
  } else {
    try {
      result = windows_.operate(invocation.command, caller.label, args);
    } catch (const InvalidArgs& error) {
      result = command_fail("invalid args `" + error.key() + "` for command `" + invocation.command +
                            "`: " + error.reason());
    } catch (const std::exception& error) {
      result = command_fail(error.what());
    }
  }
  reply(answer_of(invocation.id, result));
}

CommandResult Bridge::handle_events(const Invocation& invocation, const Caller& caller, const Args& args,
                                    Reply& reply, bool& answered_later) {
  const std::string& name = invocation.command;
  const Json& raw = args.raw();
  // An event sent without a payload arrives with null.
  const Json payload = raw.contains("payload") ? raw.at("payload") : Json(nullptr);
  if (name == "event:emit") {
    emit(args.text("event"), payload, caller.label, std::nullopt);
    return command_ok(nullptr);
  }
  if (name == "event:emit_to") {
    const std::string target = args.text("target");
    emit(args.text("event"), payload, caller.label, target);
    return command_ok(nullptr);
  }
  // Creates the entry on first use. The emit commands return above this, so a window that only
  // emits gets none.
  Listener& listener = listeners_[caller.label];
  if (name == "event:listen") {
    listener.events.insert(args.text("event"));
    return command_ok(nullptr);
  }
  if (name == "event:unlisten") {
    listener.events.erase(args.text("event"));
    return command_ok(nullptr);
  }
  // event:next. A document keeps one open; a newer one replaces it.
  if (listener.waiting) listener.waiting->reply(answer_of(listener.waiting->id, command_ok(Json::array())));
  // The branch tests no name, so a new event: command needs its own branch above. Storing the
  // request before flush lets events queued between two polls go out at once; the result returned
  // below is then ignored by handle.
  listener.waiting = Listener::Waiting{invocation.id, std::move(reply)};
  answered_later = true;
  flush(listener);
  return command_ok(nullptr);
}

// Without a target, every window listening for the event gets it, the sender included. A window
// that is not listening misses it for good, as nothing is queued for it.
void Bridge::emit(std::string_view event, const Json& payload, const std::optional<std::string>& source,
                  const std::optional<std::string>& target) {
  for (auto& [label, listener] : listeners_) {
    if (target && *target != label) continue;
    if (!listener.events.contains(event)) continue;
    listener.queued.push_back(event_record(event, payload, source));
    flush(listener);
  }
}

void Bridge::flush(Listener& listener) {
  if (!listener.waiting || listener.queued.empty()) return;
  Json events = Json::array();
  for (Json& record : listener.queued) events.push_back(std::move(record));
  listener.queued.clear();
  // The queue and the waiting slot are emptied before the reply runs, so a reply that leads
  // straight to another event:next finds a clean listener.
  Listener::Waiting waiting = std::move(*listener.waiting);
  listener.waiting.reset();
  waiting.reply(answer_of(waiting.id, command_ok(std::move(events))));
}

bool Bridge::listens(std::string_view label, std::string_view event) const {
  // Uses find, not operator[], so that asking about an unknown label adds no entry.
  auto it = listeners_.find(label);
  return it != listeners_.end() && it->second.events.contains(event);
}

void Bridge::forget_document(const std::string& label) {
  auto it = listeners_.find(label);
  if (it == listeners_.end()) return;
  // The open request is taken out before the erase destroys it, then answered with an empty list
  // so that it does not stay pending. Subscriptions and queued events are gone; the next document
  // must listen again.
  std::optional<Listener::Waiting> waiting = std::move(it->second.waiting);
  listeners_.erase(it);
  if (waiting) waiting->reply(answer_of(waiting->id, command_ok(Json::array())));
}

}  // namespace sonwick
