/*
 * Checks the path of a command from its message to its JSON answer. Commands for the main thread
 * answer inside dispatch, while worker commands run elsewhere and queue their answer until the
 * test calls run on the fake main thread. That explicit step lets the tests fix the order of
 * answers without sleeping. The remaining tests cover failures, text that is not UTF-8, and the
 * parsing of messages.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "core/dispatcher.hpp"
#include "fakes.hpp"

namespace sonwick {
namespace {

Invocation invocation(int id, std::string command, Json args = Json::object()) {
  return {id, std::move(command), std::move(args)};
}

TEST(Dispatcher, PingAnswersPongWithAnyArgumentObject) {
  testing::FakeServices fake;
  testing::QueuedMainThread main;
  Dispatcher dispatcher(app_commands(), fake.services, main, 2);
  std::vector<std::string> answers;
  for (const Json& args : {Json::object(), Json{{"a", 1}}, Json{{"path", nullptr}}}) {
    // The callback may capture by reference because ping answers before dispatch returns; the
    // queue is not run in this test.
    dispatcher.dispatch(invocation(1, "ping", args), [&](std::string answer) { answers.push_back(std::move(answer)); });
  }
  ASSERT_EQ(3u, answers.size());
  for (const std::string& answer : answers) EXPECT_EQ(R"({"id":1,"ok":true,"value":"pong"})", answer);
}

TEST(Dispatcher, QuitAppQuitsAndAnswersNull) {
  testing::FakeServices fake;
  testing::QueuedMainThread main;
  Dispatcher dispatcher(app_commands(), fake.services, main, 1);
  std::string answer;
  dispatcher.dispatch(invocation(9, "quit_app"), [&](std::string a) { answer = std::move(a); });
  EXPECT_EQ(R"({"id":9,"ok":true,"value":null})", answer);
  EXPECT_EQ(1, fake.app.quits);
}

TEST(Dispatcher, RefusesAnUnknownCommand) {
  testing::FakeServices fake;
  testing::QueuedMainThread main;
  Dispatcher dispatcher(app_commands(), fake.services, main, 1);
  std::string answer;
  dispatcher.dispatch(invocation(3, "format_disk"), [&](std::string a) { answer = std::move(a); });
  // The refusal also comes straight from dispatch and keeps the request's id, so the page can
  // match it.
  EXPECT_EQ(R"({"id":3,"ok":false,"error":"Command format_disk not found"})", answer);
}

TEST(Dispatcher, RunsWorkerCommandsOffTheMainThreadAndAnswersInCompletionOrder) {
  testing::FakeServices fake;
  testing::QueuedMainThread main;
  const auto main_id = std::this_thread::get_id();
  std::promise<void> release_slow;
  // A gate that keeps "slow" waiting until the test opens it. The command holds its own copy of
  // the shared future.
  std::shared_future<void> slow_released = release_slow.get_future().share();
  // Atomic because the commands write it from worker threads while the test reads it here.
  std::atomic<bool> ran_on_main{false};

  std::vector<CommandSpec> commands = app_commands();
  commands.push_back({"slow", CommandThread::worker, [&, slow_released](const Args&, Services&) {
                        if (std::this_thread::get_id() == main_id) ran_on_main = true;
                        slow_released.wait();
                        return command_ok("slow");
                      }});
  commands.push_back({"fast", CommandThread::worker, [&](const Args& args, Services&) {
                        if (std::this_thread::get_id() == main_id) ran_on_main = true;
                        if (args.raw().contains("fail")) return command_fail("失败了");
                        return command_ok(Json{{"a", 1}, {"b", nullptr}});
                      }});
  // "slow" occupies a worker until it is released, so at least one more is needed for the "fast"
  // commands to overtake it.
  Dispatcher dispatcher(std::move(commands), fake.services, main, 3);

  std::vector<std::string> answers;
  auto record = [&](std::string answer) {
    EXPECT_EQ(main_id, std::this_thread::get_id());
    answers.push_back(std::move(answer));
  };
  dispatcher.dispatch(invocation(1, "slow"), record);
  dispatcher.dispatch(invocation(2, "fast"), record);
  EXPECT_TRUE(answers.empty()) << "worker commands answer later, on the main thread";
  // Takes exactly one queued answer. With "slow" still held, it can only be that of request 2. The
  // later steps do the same for 3 and then 1, which gives the order 2, 3, 1.
  ASSERT_EQ(1, main.run(1));
  dispatcher.dispatch(invocation(3, "fast", {{"fail", true}}), record);
  ASSERT_EQ(1, main.run(1));
  release_slow.set_value();
  ASSERT_EQ(1, main.run(1));

  const std::vector<std::string> expected{
      R"({"id":2,"ok":true,"value":{"a":1,"b":null}})",
      R"({"id":3,"ok":false,"error":"失败了"})",
      R"({"id":1,"ok":true,"value":"slow"})",
  };
  EXPECT_EQ(expected, answers);
  EXPECT_FALSE(ran_on_main);
}

TEST(Dispatcher, TurnsExceptionsIntoErrorTexts) {
  testing::FakeServices fake;
  CommandSpec throwing{"boom", CommandThread::worker,
                       [](const Args&, Services&) -> CommandResult { throw std::runtime_error("disk on fire"); }};
  // Called directly, so this shows that run_command itself catches the exception and uses its
  // what() text.
  const CommandResult result = run_command(throwing, Json::object(), fake.services);
  ASSERT_TRUE(std::holds_alternative<CommandError>(result));
  EXPECT_EQ("disk on fire", std::get<CommandError>(result).text);
}

TEST(Dispatcher, AnswersEveryCommandWhoseTextIsNotUtf8) {
  testing::FakeServices fake;
  testing::QueuedMainThread main;
  std::vector<CommandSpec> commands = app_commands();
  // The system's text under a Latin-1 locale, and a name read from disk.
  commands.push_back({"latin1_error", CommandThread::worker,
                      [](const Args&, Services&) { return command_fail("Datei nicht gefunden: \xe4\xf6 (os error 2)"); }});
  commands.push_back({"latin1_value", CommandThread::worker,
                      [](const Args&, Services&) { return command_ok(Json{{"name", "a\xff.mp3"}}); }});
  Dispatcher dispatcher(std::move(commands), fake.services, main, 1);
  std::vector<std::string> answers;
  dispatcher.dispatch(invocation(1, "latin1_error"), [&](std::string a) { answers.push_back(std::move(a)); });
  // Waiting for each answer before the next dispatch keeps the two in a known order.
  ASSERT_EQ(1, main.run(1));
  dispatcher.dispatch(invocation(2, "latin1_value"), [&](std::string a) { answers.push_back(std::move(a)); });
  ASSERT_EQ(1, main.run(1));
  // Each invalid byte becomes U+FFFD, the bytes ef bf bd: \xe4\xf6 gives two of them and \xff
  // gives one. The rest of the text survives, and the request is answered instead of being lost
  // over its encoding.
  const std::vector<std::string> expected{
      "{\"id\":1,\"ok\":false,\"error\":\"Datei nicht gefunden: \xef\xbf\xbd\xef\xbf\xbd (os error 2)\"}",
      "{\"id\":2,\"ok\":true,\"value\":{\"name\":\"a\xef\xbf\xbd.mp3\"}}",
  };
  EXPECT_EQ(expected, answers);
}

TEST(BridgeProtocol, ParsesInvocationsAndRefusesOtherMessages) {
  auto parsed = parse_invocation(R"({"id":4,"command":"ping","args":{"x":1}})");
  ASSERT_TRUE(std::holds_alternative<Invocation>(parsed));
  EXPECT_EQ(4, std::get<Invocation>(parsed).id);
  EXPECT_EQ("ping", std::get<Invocation>(parsed).command);
  EXPECT_EQ(1, std::get<Invocation>(parsed).args["x"]);

  // "args" may be left out and then counts as an object, so commands can look up keys without
  // checking for it.
  auto no_args = parse_invocation(R"({"id":5,"command":"ping"})");
  ASSERT_TRUE(std::holds_alternative<Invocation>(no_args));
  EXPECT_TRUE(std::get<Invocation>(no_args).args.is_object());

  // The result holds a string instead of an Invocation for text that is not JSON, JSON that is not
  // an object, a missing command and a command that is not a string.
  for (const char* bad : {"", "[]", "{\"id\":1}", "{\"command\":3}", "not json"}) {
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_invocation(bad))) << bad;
  }
}

}  // namespace
}  // namespace sonwick
