// Malformed requests answer clear envelope errors and never stop the server.
#include "fixture.hpp"

#include <sys/wait.h>

#include <cstdlib>

namespace sonwick::test {
namespace {

// Adds nothing to the fixture; the class gives these tests their own suite name.
class Robustness : public ServiceTest {};

// Each request carries a valid token, so the refusal is about the request itself and not about a
// missing login. The same answer is checked twice: as HTTP status and as the code inside the JSON
// envelope.
TEST_F(Robustness, BadRequestsAnswerEnvelopeErrors) {
  Account a = new_user();
  std::string bearer = "Bearer " + a.token;
  struct Case {
    const char* what;
    std::string method, path, body;
    int status;
  } cases[] = {
      {"malformed json", "POST", "/api/singers", "{\"name\":", 400},
      {"json array", "POST", "/api/singers", "[1,2]", 400},
      {"json string", "POST", "/api/playlists", "\"name\"", 400},
      {"wrong type", "POST", "/api/singers", "{\"name\":{\"a\":1}}", 400},
      {"wrong number type", "POST", "/api/albums", "{\"title\":\"t\",\"singerId\":\"abc\"}", 400},
      {"missing field", "POST", "/api/playlists", "{}", 400},
      {"list of wrong things", "POST", "/api/playlists/1/songs", "{\"songIds\":[{\"x\":1}]}", 400},
      {"invalid utf-8", "POST", "/api/singers", "{\"name\":\"\xff\xfe\"}", 400},
      {"oversized json", "POST", "/api/feedback", "{\"title\":\"" + std::string(2 << 20, 'x') + "\"}", 413},
      {"unknown path", "GET", "/api/nothing/here", "", 404},
      {"path outside the api", "GET", "/index.html", "", 404},
      {"unsupported method", "PATCH", "/api/songs", "", 405},
      {"huge id", "GET", "/api/songs/99999999999999999999999", "", 404},
      {"negative id", "GET", "/api/songs/-1", "", 404},
  };
  // The oversized title is 2 << 20 = 2,097,152 characters. The huge id does not fit in 64 bits,
  // yet it must answer 404 like an unknown song, not fail while being converted.
  for (const auto& c : cases) {
    // raw sends the body as it stands. Client::post takes a Json value, so it could not carry
    // broken JSON, and its dump() would throw on the invalid UTF-8.
    auto r = client().raw(c.method, c.path, c.body, {{"Authorization", bearer}, {"Content-Type", "application/json"}});
    EXPECT_EQ(c.status, r.status) << c.what << ": " << r.body.substr(0, 200);
    // code() gives 0 when the body is not a JSON object with a code, so a plain-text error page
    // fails here.
    EXPECT_EQ(c.status, r.code()) << c.what;
    EXPECT_FALSE(r.message().empty()) << c.what;
    EXPECT_TRUE(r.json.contains("data")) << c.what;
  }
  // A running process alone is not enough: the health call also shows that it still answers after
  // the bad requests.
  EXPECT_TRUE(server().alive());
  EXPECT_EQ(200, client().get("/api/health").status);
}

// Preflights are sent without a token, because browsers do not attach one to them.
TEST_F(Robustness, CorsAllowsAnyOriginAndPreflights) {
  struct Case {
    std::string path, method, headers;
  } cases[] = {
      {"/api/songs", "GET", "authorization"},
      {"/api/songs/upload", "POST", "authorization, content-type"},
      {"/api/auth/login", "POST", "content-type"},
  };
  for (const auto& c : cases) {
    auto r = client().raw("OPTIONS", c.path, "",
                          {{"Origin", "tauri://localhost"}, {"Access-Control-Request-Method", c.method},
                           {"Access-Control-Request-Headers", c.headers}});
    EXPECT_TRUE(r.status == 204 || r.status == 200) << c.path << " " << r.status;
    EXPECT_EQ("*", r.header("access-control-allow-origin")) << c.path;
    std::string allowed = r.header("access-control-allow-headers");
    // find is case-sensitive, so the answer must spell the names this way although the request
    // lists them in lower case.
    EXPECT_NE(std::string::npos, allowed.find("Authorization")) << c.path;
    EXPECT_NE(std::string::npos, allowed.find("Content-Type")) << c.path;
    EXPECT_NE(std::string::npos, r.header("access-control-allow-methods").find(c.method)) << c.path;
  }
  // No token is sent, which gives a 401 to inspect. Without the CORS header on it, a browser would
  // hide the status from the page.
  auto error = client().raw("GET", "/api/songs", "", {{"Origin", "http://localhost:5173"}});
  EXPECT_EQ(401, error.status);
  EXPECT_EQ("*", error.header("access-control-allow-origin")) << "errors carry CORS headers too";
}

TEST_F(Robustness, OptionsTakeValuesAfterAnEqualsSignOrAsTheNextArgument) {
  // Getting past this constructor already shows that the inline listen, port and data options were
  // read, since it throws when no port is announced.
  TestServer inline_values(false, std::nullopt, true);
  Client c(inline_values.port());
  EXPECT_EQ(200, c.get("/api/health").status);
  EXPECT_NO_THROW(register_user(c, "13912345678")) << "--fixed-code=CODE took effect";
  struct Case {
    const char* args;
    int status;
  } cases[] = {
      {"--port=abc", 2},          {"--port", 2},          {"--seed-demo=yes", 2},
      {"--no-such-option=1", 2},  {"--demo-password=123", 2}, {"--help", 0},
      {"--help=1", 2},
  };
  // std::system returns a wait status, not the exit code: exit 2 arrives as 512 on Linux, and
  // WEXITSTATUS turns it back into 2. It also waits for the command, so an argument that let the
  // service start would hold the test here.
  for (const auto& c : cases) {
    std::string command = std::string(SONWICK_SERVICE_BINARY) + " " + c.args + " >/dev/null 2>&1";
    int status = std::system(command.c_str());
    EXPECT_EQ(c.status, WEXITSTATUS(status)) << c.args;
  }
}

}  // namespace
}  // namespace sonwick::test
