// What every handler shares: settings, the database, stored files, the
// signed-in session and the checks of roles, and JSON request bodies.
#pragma once

#include "db.hpp"
#include "http.hpp"
#include "song_index.hpp"
#include "throttle.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sonwick::service {

struct Config {
  std::string listen = "127.0.0.1";
  int port = 8080;
  std::filesystem::path data_dir;
  std::string fixed_code;  // when set, every one-time code is this value
  std::int64_t token_ttl_seconds = 7 * 24 * 3600;
  std::int64_t default_space_limit = 5LL << 30;      // bytes for a new user's first space
  std::int64_t max_space_limit = 1024LL << 30;       // largest capacity one space may get
  std::size_t max_upload_bytes = 512u << 20;         // largest request body
  // Connections: a request head must arrive whole within head_timeout of its
  // first byte, a kept-alive connection may idle for idle_timeout, and every
  // read of a body or write of an answer waits at most io_timeout. Each
  // address holds at most connections_per_address connections; the workers
  // only ever see requests whose head has arrived.
  int head_timeout_seconds = 10;
  int idle_timeout_seconds = 30;
  int io_timeout_seconds = 20;
  std::size_t connections_per_address = 32;
  std::size_t max_connections = 4096;
  std::size_t workers = 16;
  // Reverse proxies whose connections carry many clients: from these
  // addresses only, the last X-Forwarded-For hop is the client's address.
  std::vector<std::string> trusted_proxies;
  // Code requests one address may make an hour (not counted with a fixed
  // code, which is for tests and demos).
  int code_requests_per_hour = 20;
};

inline constexpr const char* kOwner = "OWNER";
inline constexpr const char* kEditor = "EDITOR";
inline constexpr const char* kViewer = "VIEWER";

struct Session {
  Id user_id = 0;
  Id space_id = 0;  // the space the token names
  std::string role;  // the user's role there, when checked
};

class App {
 public:
  explicit App(Config config);

  const Config& config() const { return config_; }
  Database& db() { return db_; }
  SongIndex& song_index() { return song_index_; }
  Throttle& throttle() { return throttle_; }

  // The user behind the bearer token; 401 when missing, unknown or expired.
  // (bearer_token gives the token's text.)
  Session authenticate(const Request& request);
  // As authenticate, and the token's space must still be the user's (403).
  Session space_session(const Request& request);
  // Role of a user in a space, empty when not a member.
  std::string role_in(Connection& c, Id space_id, Id user_id);

  // Issues a token for the user in the space; returns the token.
  std::string issue_token(Connection& c, Id user_id, Id space_id);

  // Files: placed on disk first, then recorded by the caller's transaction.
  // A crash between the two leaves a file no row names; start-up removes
  // such files, so a space's files are always exactly its recorded ones.
  std::filesystem::path files_dir() const { return config_.data_dir / "files"; }
  std::filesystem::path temp_dir() const { return config_.data_dir / "tmp"; }

 private:
  void remove_unrecorded_files();

  Config config_;
  Database db_;
  SongIndex song_index_;
  Throttle throttle_;
};

// The token of the request's "Authorization: Bearer" header; empty when none.
std::string bearer_token(const Request& request);

// Written files that are removed again unless the surrounding work commits.
class PendingFiles {
 public:
  explicit PendingFiles(App& app) : app_(app) {}
  ~PendingFiles();
  PendingFiles(const PendingFiles&) = delete;
  PendingFiles& operator=(const PendingFiles&) = delete;

  // Writes the bytes to a temporary file, moves it to a fresh random name in
  // the space's folder and returns the final path. The upload's own file
  // name is never part of it.
  std::string place(const std::string& bytes, std::optional<Id> space_id, const std::string& extension);
  // As place, for an uploaded part; a part that arrived on disk is moved,
  // not copied.
  std::string place(const UploadPart& part, std::optional<Id> space_id, const std::string& extension);
  void commit() { paths_.clear(); }

 private:
  App& app_;
  std::vector<std::string> paths_;
};

// Records a placed file; returns its id.
Id record_file(Connection& c, std::optional<Id> space_id, const std::string& path, std::int64_t size,
               const std::string& content_type);
// Forgets the space's files no row refers to any more; returns their paths.
std::vector<std::string> sweep_files(Connection& c, std::optional<Id> space_id);
void remove_paths(const std::vector<std::string>& paths);
std::int64_t space_used_bytes(Connection& c, Id space_id);
std::int64_t space_limit_bytes(Connection& c, Id space_id);
// 413 "当前空间容量不足" when adding the bytes would pass the space's limit.
void check_capacity(Connection& c, Id space_id, std::int64_t adding);

// 404 with the text unless the table (songs, singers, albums, playlists)
// holds the row in the space.
void require_row(Connection& c, const std::string& table, Id space_id, Id id, const std::string& missing);

void require_editor(const Session& s);

// Admissions for routes with large bodies, checked before the body is read:
// any signed-in user, a member of the token's space, or an editor there.
Admission signed_in_upload(App& app, std::uint64_t max_body);
Admission member_upload(App& app, std::uint64_t max_body);
Admission editor_upload(App& app, std::uint64_t max_body);
// Routes anyone may call (sign-in, health).
inline Admission open_route() { return Admission{{}, kMaxOpenBody, true}; }
// The largest body of a song upload: the audio, its lyric, its cover and the form.
inline std::uint64_t song_upload_body(const Config& c) { return c.max_upload_bytes + (2u << 20) + (21u << 20); }
void require_owner(const std::string& role, const std::string& action);

void log_activity(Connection& c, Id space_id, Id user_id, const std::string& title, const std::string& content,
                  const std::string& target_type, std::optional<Id> target_id);

// The n-th {} of the path as a positive id; 404 with the given text otherwise.
Id path_id(const Request& request, size_t index, const std::string& missing);

// A JSON object body with typed access; 400 on malformed JSON or wrong types.
class Body {
 public:
  explicit Body(const Request& request);
  bool has(const std::string& name) const;
  std::optional<std::string> text(const std::string& name) const;
  std::string required_text(const std::string& name, const std::string& missing) const;  // trimmed, non-empty
  std::optional<std::int64_t> integer(const std::string& name) const;  // number or decimal text
  std::optional<std::vector<std::int64_t>> ids(const std::string& name) const;
  const Json& json() const { return json_; }

 private:
  Json json_;
};

// pageNum and pageSize of a list call; 400 unless positive integers. Pages
// hold at most kMaxPageSize records (the upload planner reads 5000 songs).
inline constexpr std::int64_t kMaxPageSize = 5000;
struct Paging {
  std::int64_t page = 1;
  std::int64_t size = 20;
  std::int64_t offset() const { return (page - 1) * size; }
};
Paging paging(const Request& request, std::int64_t default_size);

// Parses decimal text as a positive id; nullopt when not one.
std::optional<Id> parse_id(const std::string& text);

// Every image a user can send (covers, avatars) is at most this large.
inline constexpr std::uint64_t kMaxImageBytes = 20u << 20;
// Largest body of a route that takes one image: the image and the form.
inline constexpr std::uint64_t kMaxImageBody = kMaxImageBytes + (1u << 20);

std::string image_content_type(const UploadPart& part);  // 400 unless an image
// The content type of the image part: 400 with the text when it is missing
// or empty, 413 when larger than kMaxImageBytes, 400 when no image.
std::string checked_image(const UploadPart* part, const std::string& missing);
std::string image_extension(const std::string& content_type);

}  // namespace sonwick::service
