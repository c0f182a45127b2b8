/*
 * Ties requests to stored data: a bearer token is resolved to a session, the session to a role,
 * and ids, paging values and JSON fields are checked here, with bad input thrown as ApiError
 * carrying an HTTP status. A new file goes through PendingFiles::place, then record_file, then
 * commit; the destructor deletes what was not committed. Removal runs the other way: sweep_files
 * drops rows and returns their paths for remove_paths. The App constructor clears leftovers of
 * either path at start-up.
 */
#include "app.hpp"

#include "text.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iostream>
#include <unordered_set>
#include <system_error>

namespace sonwick::service {

namespace fs = std::filesystem;

// The comma expression creates the data folder before the database inside it is opened. It reads
// config_, not the moved-from parameter, which works because config_ is declared before db_.
App::App(Config config) : config_(std::move(config)), db_((fs::create_directories(config_.data_dir), config_.data_dir / "sonwick.db")) {
  fs::create_directories(files_dir());
  fs::create_directories(temp_dir());
  // Temporary files of uploads that never finished.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(temp_dir(), ec)) fs::remove(entry.path(), ec);
  remove_unrecorded_files();
}

void App::remove_unrecorded_files() {
  // Files are known by their folder and name ("space-3/5f0c....mp3"), so a
  // data folder given another way (relative, absolute) still matches.
  auto key = [](const fs::path& p) { return (p.parent_path().filename() / p.filename()).string(); };
  // Holds the keys of all recorded files, so each file on disk needs one lookup instead of a
  // query.
  std::unordered_set<std::string> recorded;
  {
    auto stmt = db_.conn().prepare("SELECT path FROM files");
    while (stmt.step()) recorded.insert(key(fs::path(stmt.text(0))));
  }
  // Paths are collected first and deleted after the walk, so the directory tree does not change
  // under the iterator.
  std::vector<fs::path> unrecorded;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(files_dir(), ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec) && !recorded.count(key(it->path()))) unrecorded.push_back(it->path());
  }
  for (const auto& p : unrecorded) {
    std::cerr << "removing a stored file no record names: " << p.string() << std::endl;
    fs::remove(p, ec);
  }
}

std::string bearer_token(const Request& request) {
  std::string header = request.header("authorization");
  const std::string prefix = "Bearer ";
  // The prefix match is case-sensitive, and a header holding nothing after "Bearer " counts as no
  // token.
  if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0) return {};
  return trim(std::string_view(header).substr(prefix.size()));
}

Session App::authenticate(const Request& request) {
  std::string token = bearer_token(request);
  if (token.empty()) throw ApiError(401, "请先登录");
  // The table stores hashes, so the presented token is hashed before the lookup. A token expiring
  // exactly now is already refused, matching the <= in issue_token's clean-up.
  auto stmt = db_.conn().prepare("SELECT user_id, space_id FROM tokens WHERE token_hash = ? AND expires_at > ?");
  stmt.bind_all(hash_token(token), now_seconds());
  if (!stmt.step()) throw ApiError(401, "登录已过期，请重新登录");
  return Session{stmt.integer(0), stmt.integer(1), {}};
}

Session App::space_session(const Request& request) {
  Session s = authenticate(request);
  // The role is read afresh on each call, so a user removed from the space is refused even while
  // the token is still valid.
  s.role = role_in(db_.conn(), s.space_id, s.user_id);
  if (s.role.empty()) throw ApiError(403, "无权访问该空间");
  return s;
}

std::string App::role_in(Connection& c, Id space_id, Id user_id) {
  auto stmt = c.prepare("SELECT role FROM members WHERE space_id = ? AND user_id = ?");
  stmt.bind_all(space_id, user_id);
  return stmt.step() ? stmt.text(0) : std::string();
}

std::string App::issue_token(Connection& c, Id user_id, Id space_id) {
  std::string token = random_hex(32);
  std::int64_t now = now_seconds();
  // Expired rows of all users are purged here, whenever someone gets a new token.
  c.prepare("DELETE FROM tokens WHERE expires_at <= ?").bind_all(now).run();
  c.prepare("INSERT INTO tokens (token_hash, user_id, space_id, expires_at) VALUES (?, ?, ?, ?)")
      .bind_all(hash_token(token), user_id, space_id, now + config_.token_ttl_seconds)
      .run();
  return token;
}

// After commit() the list is empty and nothing is removed; on an exception or early return the
// placed files go.
PendingFiles::~PendingFiles() { remove_paths(paths_); }

// The bytes are written under temp_dir and then renamed, so a half-written file never appears in
// the final folder. Without a space id the file goes to "users".
std::string PendingFiles::place(const std::string& bytes, std::optional<Id> space_id, const std::string& extension) {
  fs::path dir = app_.files_dir() / (space_id ? "space-" + std::to_string(*space_id) : std::string("users"));
  fs::create_directories(dir);
  std::string name = random_hex(16) + (extension.empty() ? "" : "." + extension);
  fs::path temp = app_.temp_dir() / (name + ".part");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing pushes buffered bytes out before the check below, so a full disk shows up here
    // rather than unnoticed in the stream's destructor.
    out.flush();
    if (!out) {
      std::error_code ec;
      fs::remove(temp, ec);
      throw ApiError(500, "文件保存失败");
    }
  }
  fs::path final_path = dir / name;
  std::error_code ec;
  fs::rename(temp, final_path, ec);
  if (ec) {
    fs::remove(temp, ec);
    throw ApiError(500, "文件保存失败");
  }
  // Listed only once the rename has succeeded; the failure branches above delete the temporary
  // file themselves.
  paths_.push_back(final_path.string());
  return final_path.string();
}

std::string PendingFiles::place(const UploadPart& part, std::optional<Id> space_id, const std::string& extension) {
  if (!part.on_disk()) return place(part.content, space_id, extension);
  fs::path dir = app_.files_dir() / (space_id ? "space-" + std::to_string(*space_id) : std::string("users"));
  fs::create_directories(dir);
  fs::path final_path = dir / (random_hex(16) + (extension.empty() ? "" : "." + extension));
  std::error_code ec;
  // A rename cannot cross file systems, so the part's file must lie on the same one as files_dir.
  fs::rename(part.file_path, final_path, ec);
  if (ec) throw ApiError(500, "文件保存失败");
  paths_.push_back(final_path.string());
  return final_path.string();
}

Id record_file(Connection& c, std::optional<Id> space_id, const std::string& path, std::int64_t size,
               const std::string& content_type) {
  c.prepare("INSERT INTO files (space_id, path, size, content_type) VALUES (?, ?, ?, ?)")
      .bind_all(space_id, path, size, content_type)
      .run();
  return c.last_insert_id();
}

std::vector<std::string> sweep_files(Connection& c, std::optional<Id> space_id) {
  // The IS NOT NULL filters matter: a single NULL in the list would keep NOT IN from ever being
  // true, and no file would be swept. A new column that refers to files must be added here, or its
  // files would count as unused.
  const char* referenced =
      "SELECT audio_file_id FROM songs WHERE audio_file_id IS NOT NULL "
      "UNION SELECT lyric_file_id FROM songs WHERE lyric_file_id IS NOT NULL "
      "UNION SELECT cover_file_id FROM songs WHERE cover_file_id IS NOT NULL "
      "UNION SELECT cover_file_id FROM albums WHERE cover_file_id IS NOT NULL "
      "UNION SELECT avatar_file_id FROM singers WHERE avatar_file_id IS NOT NULL "
      "UNION SELECT cover_file_id FROM playlists WHERE cover_file_id IS NOT NULL "
      "UNION SELECT cover_file_id FROM spaces WHERE cover_file_id IS NOT NULL "
      "UNION SELECT avatar_file_id FROM users WHERE avatar_file_id IS NOT NULL";
  std::string sql = std::string("DELETE FROM files WHERE ") +
                    (space_id ? "space_id = ?" : "space_id IS NULL") + " AND id NOT IN (" + referenced +
                    ") RETURNING path";
  auto stmt = c.prepare(sql);
  // The statement has a placeholder only in the variant for a space.
  if (space_id) stmt.bind(1, *space_id);
  std::vector<std::string> paths;
  while (stmt.step()) paths.push_back(stmt.text(0));
  return paths;
}

void remove_paths(const std::vector<std::string>& paths) {
  for (const auto& p : paths) {
    // An error on one path is ignored so that the remaining ones are still tried.
    std::error_code ec;
    fs::remove(p, ec);
  }
}

std::int64_t space_used_bytes(Connection& c, Id space_id) {
  // SUM over no rows is NULL, which COALESCE turns into 0 for a space without files.
  auto stmt = c.prepare("SELECT COALESCE(SUM(size), 0) FROM files WHERE space_id = ?");
  stmt.bind_all(space_id);
  stmt.step();
  return stmt.integer(0);
}

std::int64_t space_limit_bytes(Connection& c, Id space_id) {
  auto stmt = c.prepare("SELECT storage_limit FROM spaces WHERE id = ?");
  stmt.bind_all(space_id);
  // An unknown space has limit 0, so check_capacity refuses any positive size for it.
  return stmt.step() ? stmt.integer(0) : 0;
}

void check_capacity(Connection& c, Id space_id, std::int64_t adding) {
  // Filling the space exactly is allowed: with 90 of 100 bytes used, adding 10 passes and adding
  // 11 is refused.
  if (space_used_bytes(c, space_id) + adding > space_limit_bytes(c, space_id)) throw ApiError(413, "当前空间容量不足");
}

void require_row(Connection& c, const std::string& table, Id space_id, Id id, const std::string& missing) {
  // A table name cannot be bound as a parameter and is joined into the SQL, so callers must pass a
  // fixed name, never request text.
  auto stmt = c.prepare("SELECT 1 FROM " + table + " WHERE space_id = ? AND id = ?");
  stmt.bind_all(space_id, id);
  if (!stmt.step()) throw ApiError(404, missing);
}

void require_editor(const Session& s) {
  if (s.role != kOwner && s.role != kEditor) throw ApiError(403, "当前空间角色没有编辑权限");
}

Admission signed_in_upload(App& app, std::uint64_t max_body) {
  // The lambda keeps a reference to app, which must outlive the route; the same holds for the two
  // admissions below.
  return Admission{[&app](const Request& r) { app.authenticate(r); }, max_body, false};
}

Admission member_upload(App& app, std::uint64_t max_body) {
  return Admission{[&app](const Request& r) { app.space_session(r); }, max_body, false};
}

Admission editor_upload(App& app, std::uint64_t max_body) {
  return Admission{[&app](const Request& r) { require_editor(app.space_session(r)); }, max_body, false};
}

void require_owner(const std::string& role, const std::string& action) {
  if (role != kOwner) throw ApiError(403, "只有空间所有者可以" + action);
}

void log_activity(Connection& c, Id space_id, Id user_id, const std::string& title, const std::string& content,
                  const std::string& target_type, std::optional<Id> target_id) {
  c.prepare(
       "INSERT INTO activities (space_id, user_id, title, content, target_type, target_id, created_at) "
       "VALUES (?, ?, ?, ?, ?, ?, ?)")
      .bind_all(space_id, user_id, title, content, target_type, target_id, now_seconds())
      .run();
}

std::optional<Id> parse_id(const std::string& text) {
  Id value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed: "12" gives 12, while "", "12a", "+5", " 7", "0", "-3" and
  // values too large for Id give nullopt.
  if (ec != std::errc() || ptr != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

Paging paging(const Request& request, std::int64_t default_size) {
  Paging p{1, default_size};
  if (auto v = request.query_value("pageNum")) {
    auto n = parse_id(*v);
    if (!n) throw ApiError(400, "pageNum 参数无效");
    // Together with the size cap this bounds the offset: page 1000000 of 5000 records starts at
    // 4999995000, far from overflow.
    p.page = std::min<std::int64_t>(*n, 1000000);
  }
  if (auto v = request.query_value("pageSize")) {
    auto n = parse_id(*v);
    if (!n) throw ApiError(400, "pageSize 参数无效");
    p.size = std::min(*n, kMaxPageSize);
  }
  return p;
}

Id path_id(const Request& request, size_t index, const std::string& missing) {
  if (index >= request.params.size()) throw ApiError(404, missing);
  auto id = parse_id(request.params[index]);
  // A malformed id gets the same 404 as an absent one.
  if (!id) throw ApiError(404, missing);
  return *id;
}

Body::Body(const Request& request) {
  if (request.body.size() > kMaxJsonBody) throw ApiError(413, "请求内容过大");
  // A blank body is treated as {}, so handlers see missing fields rather than a parse error.
  if (trim(request.body).empty()) {
    json_ = Json::object();
    return;
  }
  // The false argument makes the parser return a discarded value instead of throwing.
  json_ = Json::parse(request.body, nullptr, false);
  if (json_.is_discarded()) throw ApiError(400, "请求体不是有效的 JSON");
  if (!json_.is_object()) throw ApiError(400, "请求体必须是 JSON 对象");
}

// An explicit null counts as absent. contains must come first, because the const operator[]
// requires the key to exist.
bool Body::has(const std::string& name) const { return json_.contains(name) && !json_[name].is_null(); }

std::optional<std::string> Body::text(const std::string& name) const {
  if (!has(name)) return std::nullopt;
  const Json& v = json_[name];
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  throw ApiError(400, "字段 " + name + " 应为文本");
}

std::string Body::required_text(const std::string& name, const std::string& missing) const {
  auto v = text(name);
  std::string t = v ? trim(*v) : std::string();
  if (t.empty()) throw ApiError(400, missing);
  return t;
}

std::optional<std::int64_t> Body::integer(const std::string& name) const {
  if (!has(name)) return std::nullopt;
  const Json& v = json_[name];
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // Rounds halves away from zero: 2.5 becomes 3 and -2.5 becomes -3. The range test keeps the
    // cast within 64 bits; anything outside falls through to the 400.
    if (d >= -9.0e18 && d <= 9.0e18) return static_cast<std::int64_t>(d + (d >= 0 ? 0.5 : -0.5));
  }
  if (v.is_string()) {
    std::string s = trim(v.get<std::string>());
    // Blank text counts as absent, as an empty form field would; "12.5" stops at the dot and is
    // refused.
    if (s.empty()) return std::nullopt;
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec == std::errc() && ptr == s.data() + s.size()) return value;
  }
  throw ApiError(400, "字段 " + name + " 应为整数");
}

// One unusable item rejects the whole list; order and duplicates are kept.
std::optional<std::vector<std::int64_t>> Body::ids(const std::string& name) const {
  if (!has(name)) return std::nullopt;
  const Json& v = json_[name];
  if (!v.is_array()) throw ApiError(400, "字段 " + name + " 应为列表");
  std::vector<std::int64_t> out;
  for (const auto& item : v) {
    if (item.is_number_integer()) {
      out.push_back(item.get<std::int64_t>());
    } else if (item.is_string() && parse_id(item.get<std::string>())) {
      out.push_back(*parse_id(item.get<std::string>()));
    } else {
      throw ApiError(400, "字段 " + name + " 应为编号列表");
    }
  }
  return out;
}

std::string image_content_type(const UploadPart& part) {
  // Twelve bytes are enough for the longest test, the WebP one, which reads bytes 8 to 11. The
  // type comes from the content, not from the name or type the client sent.
  const std::string c = part.head(12);
  auto starts = [&](std::string_view magic) { return c.size() >= magic.size() && c.compare(0, magic.size(), magic) == 0; };
  if (starts("\xFF\xD8\xFF")) return "image/jpeg";
  if (starts("\x89PNG\r\n\x1A\n")) return "image/png";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  // RIFF is a container shared with other formats such as WAV, so the form name at byte 8 is
  // checked too.
  if (c.size() >= 12 && starts("RIFF") && c.compare(8, 4, "WEBP") == 0) return "image/webp";
  throw ApiError(400, "请上传 JPG、PNG、GIF 或 WebP 图片");
}

std::string checked_image(const UploadPart* part, const std::string& missing) {
  // The null test has to come first, since the part is dereferenced from here on.
  if (!part || part->byte_size() == 0) throw ApiError(400, missing);
  if (part->byte_size() > kMaxImageBytes) throw ApiError(413, "图片不能超过 20 MB");
  return image_content_type(*part);
}

std::string image_extension(const std::string& content_type) {
  if (content_type == "image/png") return "png";
  if (content_type == "image/gif") return "gif";
  if (content_type == "image/webp") return "webp";
  // JPEG lands here, as does any type not listed above.
  return "jpg";
}

}  // namespace sonwick::service
