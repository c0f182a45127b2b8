#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bridge.hpp"
#include "fakes.hpp"

namespace sonwick {
namespace {

class RecordingWindows final : public WindowSystem {
 public:
  std::vector<std::string> calls;

 protected:
  CommandResult operate_impl(const std::string& operation, const std::string& caller, const Args& args) override {
    // Without a label argument the target falls back to the caller, so a recorded line shows both
    // who asked and which window was meant.
    calls.push_back(operation + " by " + caller + " on " + args.raw().value("label", caller));
    return command_ok(nullptr);
  }
  std::vector<std::string> labels_impl() const override { return {"main"}; }
};

// Members are built in declaration order: the dispatcher needs the services and main thread above
// it, and the bridge needs the dispatcher and windows.
class BridgeTest : public ::testing::Test {
 protected:
  testing::FakeServices fake;
  testing::QueuedMainThread main_thread;
  Dispatcher dispatcher{app_commands(), fake.services, main_thread, 1};
  RecordingWindows windows;
  Bridge bridge{dispatcher, windows};

  const Caller main{"main", "sonwick://app/index.html", "seal-of-main"};
  const Caller lyrics{"desktop-lyrics", "sonwick://app/?view=desktop-lyrics", "seal-of-lyrics"};

  std::vector<std::string> answers;
  // The returned function captures the fixture, since a reply may come long after handle() has
  // returned.
  Bridge::Reply record() {
    return [this](std::string answer) { answers.push_back(std::move(answer)); };
  }
  // As the caller's document sends it: with its seal.
  void send(const Caller& caller, Json message) {
    // Overwrites any seal in the message, so tests of wrong seals call handle() directly.
    message["seal"] = caller.seal;
    bridge.handle(message.dump(), caller, record());
  }
};

TEST_F(BridgeTest, RoutesCommandsAndWindowOperations) {
  send(main, {{"id", 1}, {"command", "ping"}, {"args", Json::object()}});
  send(lyrics, {{"id", 2}, {"command", "window:minimize"}, {"args", {{"label", "main"}}}});
  send(main, {{"id", 3}, {"command", "window:set_title"}, {"args", {{"title", "x"}}}});
  // Sent without args, which the bridge accepts for a command that needs none.
  send(main, {{"id", 4}, {"command", "app:supports_multiple_windows"}});
  // Answers are compared as whole strings, so the order of the keys counts as well.
  const std::vector<std::string> expected{
      R"({"id":1,"ok":true,"value":"pong"})",
      R"({"id":2,"ok":true,"value":null})",
      R"({"id":3,"ok":false,"error":"window operation `window:set_title` is not allowed: it is not in the capability set"})",
      R"({"id":4,"ok":true,"value":true})",
  };
  EXPECT_EQ(expected, answers);
  // One entry only: window:set_title was refused before it reached the window system.
  EXPECT_EQ(std::vector<std::string>{"window:minimize by desktop-lyrics on main"}, windows.calls);
}

TEST_F(BridgeTest, RefusesPagesThatAreNotEmbeddedDocuments) {
  // Label and seal are consistent here, which leaves the URL as the only reason to refuse.
  const Caller stranger{"main", "https://example.com/", "seal-of-stranger"};
  send(stranger, {{"id", 1}, {"command", "ping"}});
  send(stranger, {{"id", 2}, {"command", "window:minimize"}});
  ASSERT_EQ(2u, answers.size());
  EXPECT_NE(std::string::npos, answers[0].find("only the app's own documents")) << answers[0];
  EXPECT_NE(std::string::npos, answers[1].find("only the app's own documents")) << answers[1];
  EXPECT_TRUE(windows.calls.empty());
}

// Any frame of a window can post to the bridge; only the window's top-level
// document holds its seal. Without it, or with another document's, nothing
// runs and no listener is registered.
TEST_F(BridgeTest, RunsNothingForAMessageWithoutTheDocumentsSeal) {
  // The seals are, in turn, missing, empty, another document's, one character short of the right
  // one, and a number. The short one would pass a comparison of prefixes, and the number would
  // trip code that expects a string.
  const Json forged[] = {
      {{"id", 1}, {"command", "ping"}},
      {{"id", 2}, {"command", "window:minimize"}, {"seal", ""}},
      {{"id", 3}, {"command", "event:listen"}, {"args", {{"event", "x"}}}, {"seal", "seal-of-lyrics"}},
      {{"id", 4}, {"command", "quit_app"}, {"seal", "seal-of-mai"}},
      {{"id", 5}, {"command", "ping"}, {"seal", 7}},
  };
  for (const Json& message : forged) bridge.handle(message.dump(), main, record());
  // A document the host gave no seal (none loaded yet) is answered by nobody.
  bridge.handle(Json{{"id", 6}, {"command", "ping"}, {"seal", ""}}.dump(), Caller{"main", main.url, ""}, record());
  // Five forged messages plus the one from a caller without a seal.
  ASSERT_EQ(6u, answers.size());
  for (const std::string& answer : answers) {
    EXPECT_NE(std::string::npos, answer.find(R"("ok":false)")) << answer;
    EXPECT_NE(std::string::npos, answer.find("own top-level document")) << answer;
  }
  // Refusal texts alone would not prove that nothing ran, so the effects of messages 2, 3 and 4
  // are checked: a window call, a listener and a quit.
  EXPECT_TRUE(windows.calls.empty());
  EXPECT_FALSE(bridge.listens("main", "x"));
  EXPECT_EQ(0, fake.app.quits);
}

TEST_F(BridgeTest, DeliversEventsToListeningWindowsOnly) {
  send(main, {{"id", 1}, {"command", "event:listen"}, {"args", {{"event", "desktop-lyrics-close"}}}});
  send(lyrics, {{"id", 2}, {"command", "event:listen"}, {"args", {{"event", "tick"}}}});
  EXPECT_TRUE(bridge.listens("main", "desktop-lyrics-close"));
  EXPECT_FALSE(bridge.listens("main", "tick"));

  // Emitted before the document asks: kept until its event:next.
  send(lyrics, {{"id", 3}, {"command", "event:emit_to"},
                {"args", {{"target", "main"}, {"event", "desktop-lyrics-close"}, {"payload", nullptr}}}});
  // Has no target, so it goes by listeners: the lyrics window gets it, while main, which sent it,
  // does not listen for "tick".
  send(main, {{"id", 4}, {"command", "event:emit"}, {"args", {{"event", "tick"}, {"payload", 5}}}});
  // Drops the acknowledgements of requests 1 to 4, leaving only the event:next answers to compare.
  answers.clear();
  send(main, {{"id", 5}, {"command", "event:next"}});
  send(lyrics, {{"id", 6}, {"command", "event:next"}});
  const std::vector<std::string> expected{
      R"({"id":5,"ok":true,"value":[{"event":"desktop-lyrics-close","payload":null,"source":"desktop-lyrics"}]})",
      R"({"id":6,"ok":true,"value":[{"event":"tick","payload":5,"source":"main"}]})",
  };
  EXPECT_EQ(expected, answers);

  // An open event:next answers as soon as an event arrives.
  answers.clear();
  // Request 5 already emptied main's queue, so this one has nothing to return and stays open.
  send(main, {{"id", 7}, {"command", "event:next"}});
  EXPECT_TRUE(answers.empty());
  // The missing source marks an event from the host itself and appears as "source":null in the
  // answer.
  bridge.emit(kCloseRequestedEvent, nullptr, std::nullopt, std::string("main"));
  EXPECT_TRUE(answers.empty()) << "main does not listen for close requests";
  send(main, {{"id", 8}, {"command", "event:listen"}, {"args", {{"event", std::string(kCloseRequestedEvent)}}}});
  bridge.emit(kCloseRequestedEvent, nullptr, std::nullopt, std::string("main"));
  // The acknowledgement of request 8 comes first, then the answer to the older request 7, which
  // the second emit released.
  ASSERT_EQ(2u, answers.size());
  EXPECT_EQ(R"({"id":7,"ok":true,"value":[{"event":"sonwick://close-requested","payload":null,"source":null}]})",
            answers[1]);

  send(main, {{"id", 9}, {"command", "event:unlisten"}, {"args", {{"event", std::string(kCloseRequestedEvent)}}}});
  EXPECT_FALSE(bridge.listens("main", kCloseRequestedEvent));
}

// The open event:next gets an empty list, so its reply is not left pending once the document is
// gone.
TEST_F(BridgeTest, ForgettingADocumentAnswersItsOpenRequestAndDropsListeners) {
  send(main, {{"id", 1}, {"command", "event:listen"}, {"args", {{"event", "x"}}}});
  send(main, {{"id", 2}, {"command", "event:next"}});
  // Only the acknowledgement of the listen request is dropped here; request 2 has not been
  // answered yet.
  answers.clear();
  bridge.forget_document("main");
  EXPECT_EQ(std::vector<std::string>{R"({"id":2,"ok":true,"value":[]})"}, answers);
  EXPECT_FALSE(bridge.listens("main", "x"));
}

TEST_F(BridgeTest, AnswersMalformedMessages) {
  // Passed as raw text because send() can only produce valid JSON. No id can be read from it,
  // hence the null id in the answer.
  bridge.handle("{oops", main, record());
  EXPECT_EQ(std::vector<std::string>{R"({"id":null,"ok":false,"error":"malformed bridge message"})"}, answers);
}

}  // namespace
}  // namespace sonwick
