// Uploads: the capacity pre-check, new songs, replaced song files, singer
// avatars and album covers. Files are written under random names first and
// recorded afterwards, so a refused or failed upload leaves nothing behind.
#include "media.hpp"
#include "records.hpp"
#include "routes.hpp"
#include "text.hpp"

#include <set>

namespace sonwick::service {

namespace {

// Checks uploaded media and stores it for songs, singers and albums. A real upload passes the
// editor check, has its parts probed or decoded, is placed through PendingFiles, and is then
// recorded in one write callback that checks capacity and points the owning row at the new files.
// The commit of the pending files follows that callback, so an exception inside it skips the
// commit. Where a file is replaced, sweep_files collects paths inside the callback and
// remove_paths deletes them after the commit. The format set here serves the pre-check alone; real
// uploads go by what probe_audio finds.
const std::set<std::string> kAudioFormats = {"mp3", "flac", "wav", "m4a", "aac", "ogg", "opus", "ape"};

// Text fields of songs: the same limits as when a song is edited.
constexpr size_t kMaxTitle = 200;
// Applies to genre and language alike and is measured with utf8_count, so a tag of 50 Chinese
// characters passes although it takes 150 bytes in UTF-8.
constexpr size_t kMaxTag = 50;

// Returns the probe result or ends the request with a 400, so callers use the AudioInfo without a
// test of their own. The bytes come from file_path when the part is on disk and from content
// otherwise; the file name goes to the probe either way.
AudioInfo checked_audio(const UploadPart& part) {
  if (part.byte_size() == 0) throw ApiError(400, "音频文件为空");
  auto info = part.on_disk() ? probe_audio(file_bytes(part.file_path), part.filename) : probe_audio(part.content, part.filename);
  if (!info) throw ApiError(400, "无法识别的音频文件，请上传可以播放的 MP3、FLAC、WAV、M4A、AAC、OGG 或 APE 文件");
  return *info;
}

// The cap is 2 << 20 = 2,097,152 bytes of the file as sent. Callers store and count the decoded
// text returned here, whose size can differ from that of the upload.
std::string checked_lyric(const UploadPart& part) {
  auto text = decode_lyric(part.bytes(2u << 20, "歌词文件不能超过 2 MB"));
  if (!text) throw ApiError(400, "无法识别歌词文件的编码，请使用 UTF-8、UTF-16 或 GB18030");
  return *text;
}

// Tells three cases apart: an absent or blank field gives nullopt, a valid number gives the id,
// and the rest is a 400 naming the field. Whether nullopt is acceptable is up to the caller:
// albumId may be missing, singerId and entityId may not.
std::optional<Id> field_id(const Request& req, const std::string& name) {
  auto v = req.field(name);
  if (!v || trim(*v).empty()) return std::nullopt;
  auto id = parse_id(trim(*v));
  if (!id) throw ApiError(400, "字段 " + name + " 应为编号");
  return id;
}

}  // namespace

// Stores one image as the cover or avatar column of a row of the space.
Reply store_image(App& app, const Request& req, Id space_id, const Session& s, const std::string& table,
                  const std::string& column, Id id, const std::string& missing, const std::string& title,
                  const std::string& target_type) {
  const UploadPart* file = req.part("file");
  std::string type = checked_image(file, "请选择图片文件");
  // The part is dereferenced from here on without a null test, so this has to stay behind
  // checked_image, which is handed the possibly null pointer.
  auto size = static_cast<std::int64_t>(file->byte_size());
  PendingFiles pending(app);
  std::string path = pending.place(*file, space_id, image_extension(type));
  std::vector<std::string> removed;
  app.db().write([&](Connection& c) {
    // Ties the row to the space. The UPDATE below filters by id alone and relies on this.
    require_row(c, table, space_id, id, missing);
    check_capacity(c, space_id, size);
    Id file_id = record_file(c, space_id, path, size, type);
    // Table and column are spliced into the SQL text, so they must be fixed names from the code,
    // never request text; both routes that call this pass literals.
    c.prepare("UPDATE " + table + " SET " + column + " = ? WHERE id = ?").bind_all(file_id, id).run();
    log_activity(c, space_id, s.user_id, title, "", target_type, id);
    // Has to follow the UPDATE, because until then the row still refers to its former image.
    removed = sweep_files(c, space_id);
  });
  pending.commit();
  remove_paths(removed);
  return Reply::ok(nullptr, "图片已上传");
}

void add_upload_routes(Router& router, App& app) {
  // Answers whether a file would be accepted before it is sent. A refusal for format, capacity or
  // size is a normal reply with allowed set to false plus the usage figures, while a wrong space
  // or a negative size is an error. Nothing is reserved here, so the upload routes check capacity
  // again.
  router.add("POST", "/api/upload/precheck", [&app](const Request& req) {
    Session s = app.space_session(req);
    require_editor(s);
    Body body(req);
    // The session's space is the one that counts; a client that still shows another space gets a
    // 409. Without targetSpaceId the comparison is skipped.
    if (auto target = body.integer("targetSpaceId"); target && *target != s.space_id) {
      throw ApiError(409, "目标空间与当前空间不一致，请刷新后重试");
    }
    std::int64_t size = body.integer("fileSize").value_or(0);
    std::string format = ascii_lower(trim(body.text("fileFormat").value_or("")));
    // The extension of fileName stands in for a missing fileFormat. If both give nothing, the
    // format test below is skipped rather than failed.
    if (format.empty()) format = safe_extension(body.text("fileName").value_or(""));
    Connection& c = app.db().conn();
    std::int64_t used = space_used_bytes(c, s.space_id);
    std::int64_t limit = space_limit_bytes(c, s.space_id);
    // Clamped for a space above its limit: with a limit of 100 and 120 used, remaining is 0
    // instead of -20, and a file of 1 byte is refused.
    std::int64_t remaining = std::max<std::int64_t>(0, limit - used);
    Json j{{"storageUsedFormatted", format_bytes(used)},
           {"storageLimitFormatted", format_bytes(limit)},
           {"remainingFormatted", format_bytes(remaining)},
           {"storageUsed", used},
           {"storageLimit", limit},
           {"remaining", remaining}};
    // Has to come before the cast to uint64_t below, where -1 would turn into a huge size. A
    // missing fileSize counts as 0.
    if (size < 0) throw ApiError(400, "文件大小无效");
    // The first test that fails sets the message, in the order format, space left, limit for a
    // single file.
    if (!format.empty() && !kAudioFormats.count(format)) {
      j["allowed"] = false;
      j["message"] = "不支持的音频格式：" + format;
    } else if (size > remaining) {
      j["allowed"] = false;
      j["message"] = "当前空间容量不足，剩余 " + format_bytes(remaining);
    } else if (static_cast<std::uint64_t>(size) > app.config().max_upload_bytes) {
      j["allowed"] = false;
      j["message"] = "文件过大，单个文件不能超过 " + format_bytes(static_cast<std::int64_t>(app.config().max_upload_bytes));
    } else {
      j["allowed"] = true;
      j["message"] = "可以上传";
    }
    return Reply::ok(j);
  });

  // Input that can be judged without the database is checked first, so a bad field ends the
  // request before a file is placed.
  router.add("POST", "/api/songs/upload", [&app](const Request& req) {
    Session s = app.space_session(req);
    require_editor(s);
    const UploadPart* file = req.part("file");
    if (!file) throw ApiError(400, "请选择音频文件");
    AudioInfo audio = checked_audio(*file);
    std::string title = trim(req.field("title").value_or(""));
    // Falls back to the file name without its last extension: "a.b.mp3" gives "a.b", a name
    // without a dot is kept whole, and ".mp3" gives nothing and fails the next test.
    if (title.empty()) title = trim(file->filename.substr(0, file->filename.rfind('.')));
    if (title.empty()) throw ApiError(400, "请输入歌曲名");
    if (utf8_count(title) > kMaxTitle) throw ApiError(400, "歌曲名不能超过 200 个字");
    std::optional<Id> singer_id = field_id(req, "singerId");
    if (!singer_id) throw ApiError(400, "请选择歌手");
    std::optional<Id> album_id = field_id(req, "albumId");
    std::string genre = trim(req.field("genre").value_or(""));
    std::string language = trim(req.field("language").value_or(""));
    if (utf8_count(genre) > kMaxTag) throw ApiError(400, "流派不能超过 50 个字");
    if (utf8_count(language) > kMaxTag) throw ApiError(400, "语言不能超过 50 个字");
    // The probed length is the default and may be unknown; a duration field that is not blank
    // overrides it.
    std::optional<std::int64_t> duration = audio.duration_seconds;
    if (auto d = req.field("duration"); d && !trim(*d).empty()) {
      auto parsed = parse_id(trim(*d));
      if (!parsed) throw ApiError(400, "字段 duration 应为正整数秒");
      duration = *parsed;
    }
    const UploadPart* lyric = req.part("lyricFile");
    // An empty lyric or cover part is treated as not sent. The empty strings left by that are the
    // markers the later steps test before placing or recording a file.
    std::string lyric_text = lyric && lyric->byte_size() > 0 ? checked_lyric(*lyric) : std::string();
    const UploadPart* cover = req.part("coverFile");
    std::string cover_type = cover && cover->byte_size() > 0 ? checked_image(cover, "请选择封面图片") : std::string();
    auto audio_size = static_cast<std::int64_t>(file->byte_size());
    auto cover_size = cover_type.empty() ? std::int64_t{0} : static_cast<std::int64_t>(cover->byte_size());

    // Sums what the request would add, for example 4,000,000 bytes of audio + 1,200 of lyric +
    // 50,000 of cover = 4,051,200. Checking it here refuses an oversized request before files are
    // written.
    std::int64_t adding = audio_size + static_cast<std::int64_t>(lyric_text.size()) + cover_size;
    check_capacity(app.db().conn(), s.space_id, adding);

    PendingFiles pending(app);
    std::string audio_path = pending.place(*file, s.space_id, audio.format);
    std::string lyric_path = lyric_text.empty() ? std::string() : pending.place(lyric_text, s.space_id, "lrc");
    std::string cover_path = cover_type.empty() ? std::string() : pending.place(*cover, s.space_id, image_extension(cover_type));
    Json result;
    app.db().write([&](Connection& c) {
      require_row(c, "singers", s.space_id, *singer_id, "歌手不存在");
      if (album_id) require_row(c, "albums", s.space_id, *album_id, "专辑不存在");
      // Repeated inside the write, because another upload may have used up the space since the
      // first check.
      check_capacity(c, s.space_id, adding);
      // File rows come before the song row, which refers to them by id. Without a lyric or cover
      // the optional id stays empty and is bound that way.
      Id audio_id = record_file(c, s.space_id, audio_path, audio_size, audio.content_type);
      std::optional<Id> lyric_id, cover_id;
      if (!lyric_path.empty()) {
        lyric_id = record_file(c, s.space_id, lyric_path, static_cast<std::int64_t>(lyric_text.size()), "text/plain; charset=utf-8");
      }
      if (!cover_path.empty()) {
        cover_id = record_file(c, s.space_id, cover_path, cover_size, cover_type);
      }
      c.prepare(
           "INSERT INTO songs (space_id, title, initial, singer_id, album_id, genre, language, duration, file_format, "
           "audio_file_id, lyric_file_id, cover_file_id, lyric_text, created_by, created_at) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
          .bind_all(s.space_id, title, index_initial(title), *singer_id, album_id, genre, language, duration, audio.format,
                    audio_id, lyric_id, cover_id, lyric_text, s.user_id, now_seconds())
          .run();
      // Read before log_activity, since a further insert would change the last id.
      Id song_id = c.last_insert_id();
      log_activity(c, s.space_id, s.user_id, "上传歌曲", "《" + title + "》", "SONG", song_id);
      result = *find_song(c, s.space_id, song_id, req.base_url());
    });
    pending.commit();
    return Reply::ok(result, "上传成功");
  }, editor_upload(app, song_upload_body(app.config())));

  router.add("POST", "/api/songs/{}/files", [&app](const Request& req) {
    Session s = app.space_session(req);
    require_editor(s);
    Id id = path_id(req, 0, "歌曲不存在");
    const UploadPart* audio_part = req.part("audioFile");
    const UploadPart* lyric_part = req.part("lyricFile");
    // A part of zero bytes counts as not sent, so the request fails only when neither part has
    // content.
    if (audio_part && audio_part->byte_size() == 0) audio_part = nullptr;
    if (lyric_part && lyric_part->byte_size() == 0) lyric_part = nullptr;
    if (!audio_part && !lyric_part) throw ApiError(400, "请选择要替换的音频或歌词文件");
    std::optional<AudioInfo> audio;
    if (audio_part) audio = checked_audio(*audio_part);
    // An optional, not an empty string, marks a missing lyric here, so a file that decodes to
    // empty text still replaces the old lyric.
    std::optional<std::string> lyric_text;
    if (lyric_part) lyric_text = checked_lyric(*lyric_part);
    PendingFiles pending(app);
    std::string audio_path = audio ? pending.place(*audio_part, s.space_id, audio->format) : std::string();
    std::string lyric_path = lyric_text ? pending.place(*lyric_text, s.space_id, "lrc") : std::string();
    std::vector<std::string> removed;
    Json result;
    app.db().write([&](Connection& c) {
      // Supplies the title for the log and makes a song of another space look missing. The UPDATEs
      // below go by id alone and depend on this lookup.
      auto cur = c.prepare("SELECT title FROM songs WHERE space_id = ? AND id = ?");
      cur.bind_all(s.space_id, id);
      if (!cur.step()) throw ApiError(404, "歌曲不存在");
      std::string title = cur.text(0);
      std::int64_t adding = (audio ? static_cast<std::int64_t>(audio_part->byte_size()) : 0) +
                            (lyric_text ? static_cast<std::int64_t>(lyric_text->size()) : 0);
      check_capacity(c, s.space_id, adding);
      if (audio) {
        Id file_id = record_file(c, s.space_id, audio_path, static_cast<std::int64_t>(audio_part->byte_size()), audio->content_type);
        // COALESCE keeps the stored duration when the probe could not tell the length of the new
        // audio.
        c.prepare("UPDATE songs SET audio_file_id = ?, file_format = ?, duration = COALESCE(?, duration) WHERE id = ?")
            .bind_all(file_id, audio->format, audio->duration_seconds ? std::optional<std::int64_t>(*audio->duration_seconds) : std::nullopt, id)
            .run();
      }
      if (lyric_text) {
        Id file_id = record_file(c, s.space_id, lyric_path, static_cast<std::int64_t>(lyric_text->size()), "text/plain; charset=utf-8");
        c.prepare("UPDATE songs SET lyric_file_id = ?, lyric_text = ? WHERE id = ?").bind_all(file_id, *lyric_text, id).run();
      }
      // One entry is logged per request; when both files are replaced it names the audio.
      log_activity(c, s.space_id, s.user_id, audio ? "替换歌曲音频" : "更新歌词", "《" + title + "》", "SONG", id);
      // Runs once both UPDATEs are done, so the song no longer refers to the files it replaced.
      removed = sweep_files(c, s.space_id);
      result = *find_song(c, s.space_id, id, req.base_url());
    });
    pending.commit();
    remove_paths(removed);
    return Reply::ok(result, "文件已更新");
  }, editor_upload(app, song_upload_body(app.config())));

  router.add("POST", "/api/singers/{}/avatar", [&app](const Request& req) {
    Session s = app.space_session(req);
    require_editor(s);
    return store_image(app, req, s.space_id, s, "singers", "avatar_file_id", path_id(req, 0, "歌手不存在"),
                       "歌手不存在", "更新歌手头像", "SINGER");
  }, editor_upload(app, kMaxImageBody));

  router.add("POST", "/api/albums/upload/cover", [&app](const Request& req) {
    Session s = app.space_session(req);
    require_editor(s);
    // The album arrives as a form field instead of in the path, so a missing id has to be turned
    // down here.
    auto id = field_id(req, "entityId");
    if (!id) throw ApiError(400, "缺少专辑编号 entityId");
    return store_image(app, req, s.space_id, s, "albums", "cover_file_id", *id, "专辑不存在", "更新专辑封面", "ALBUM");
  }, editor_upload(app, kMaxImageBody));
}

}  // namespace sonwick::service
