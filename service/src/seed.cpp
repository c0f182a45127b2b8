// Demo data: an account owning a space with a small real library (short
// generated tunes in MP3, FLAC and WAV with tags, covers and lyrics), and a
// friend's space where the demo account is a viewer.
#include "seed.hpp"

#include "accounts.hpp"
#include "media.hpp"
#include "text.hpp"

#include <iconv.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>

// Fills an empty installation with demo accounts and playable music. seed_demo is the entry point
// and does its inserts in one write callback through a Seeder, whose methods return row ids for
// later calls: singers first, then albums, then songs. For a song, tune_wav synthesises the sound,
// encode has ffmpeg convert it or keeps the WAV, probe_audio reads the format back, and the bytes
// are placed and recorded like an upload. PendingFiles is committed only after the callback has
// returned. The environment declared here is handed to the ffmpeg process.
extern char** environ;

namespace sonwick::service {

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 22050;

// A short tune: notes as semitones above A3, each a quarter second.
std::string tune_wav(const std::vector<int>& notes, int repeats) {
  std::vector<int16_t> samples;
  // Integer division gives 5512 samples, a hair under a quarter second.
  const int per_note = kRate / 4;
  for (int r = 0; r < repeats; ++r) {
    for (int note : notes) {
      // Twelve semitones double the frequency: note 0 is 220 Hz, 12 is 440 Hz and -3 is about 185
      // Hz.
      double freq = 220.0 * std::pow(2.0, note / 12.0);
      for (int i = 0; i < per_note; ++i) {
        double t = static_cast<double>(i) / kRate;
        // Fades in over 400 samples, about 18 ms, so that a note does not start with a click, then
        // decays to roughly 0.47 by its end.
        double envelope = std::min(1.0, i / 400.0) * std::exp(-3.0 * t);
        // The second sine is the octave above. The two add up to at most 0.8, and 0.8 * 12000 =
        // 9600 fits well within int16_t.
        double v = 0.6 * std::sin(2 * M_PI * freq * t) + 0.2 * std::sin(4 * M_PI * freq * t);
        samples.push_back(static_cast<int16_t>(v * envelope * 12000));
      }
    }
  }
  // Writes the lowest byte first, as RIFF requires, whatever the byte order of the machine.
  auto le = [](std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
  std::string out = "RIFF";
  // The RIFF size leaves out the first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
  // data header make 36, plus the samples.
  le(out, 36 + data, 4);
  out += "WAVEfmt ";
  le(out, 16, 4);
  // From here the fmt fields follow in fixed order: PCM, one channel, sample rate, 44100 bytes per
  // second, 2 bytes per frame, 16 bits per sample.
  le(out, 1, 2);
  le(out, 1, 2);
  le(out, kRate, 4);
  le(out, kRate * 2, 4);
  le(out, 2, 2);
  le(out, 16, 2);
  out += "data";
  le(out, data, 4);
  // Copies the samples as they lie in memory, which matches the WAV layout on a little-endian
  // machine.
  out.append(reinterpret_cast<const char*>(samples.data()), data);
  return out;
}

// A 160x160 two-colour gradient as PNG.
std::string gradient_png(unsigned r1, unsigned g1, unsigned b1, unsigned r2, unsigned g2, unsigned b2) {
  const unsigned size = 160;
  std::string raw;
  for (unsigned y = 0; y < size; ++y) {
    // PNG wants a filter byte before each row; 0 means unfiltered. The raw data is therefore 160 *
    // (1 + 160 * 3) = 76,960 bytes.
    raw.push_back(0);
    for (unsigned x = 0; x < size; ++x) {
      // Runs along the diagonal from 0 at the top left to 318 / 320, just short of 1, at the
      // bottom right.
      double t = (x + y) / (2.0 * size);
      // The cast to double matters when the second colour is darker: 250 to 200 gives 225 halfway,
      // whereas unsigned subtraction would wrap around.
      raw.push_back(static_cast<char>(r1 + (r2 - static_cast<double>(r1)) * t));
      raw.push_back(static_cast<char>(g1 + (g2 - static_cast<double>(g1)) * t));
      raw.push_back(static_cast<char>(b1 + (b2 - static_cast<double>(b1)) * t));
    }
  }
  // compressBound gives the worst case for the buffer; compress then overwrites packed_size with
  // the real length, and the resize cuts off the rest.
  uLongf packed_size = compressBound(raw.size());
  std::string packed(packed_size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  packed.resize(packed_size);
  auto be = [](std::string& out, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  // The length field counts the body alone, while the CRC covers type and body, which is why the
  // two are joined first.
  auto chunk = [&](std::string& out, const char* type, const std::string& body) {
    be(out, static_cast<std::uint32_t>(body.size()));
    std::string typed = std::string(type) + body;
    out += typed;
    be(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
  };
  std::string header;
  be(header, size);
  be(header, size);
  // The explicit length 5 is needed because the literal contains zero bytes, at which a plain C
  // string would end. The fields are 8 bits per sample, RGB colour, and the standard compression,
  // filter and no interlacing.
  header += std::string("\x08\x02\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1A\n";
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

// A file that cannot be opened gives an empty string, not an exception.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs ffmpeg quietly; false when it is missing or fails.
bool run_ffmpeg(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::vector<std::string> all = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  // argv holds pointers into the strings of all, so that vector must not change from here until
  // the process has been started.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Sends standard output and standard error of the child to /dev/null.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // Looks ffmpeg up in PATH and passes the arguments without a shell, so spaces or quotes in a
  // title need no escaping.
  int rc = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  // Waits for the child, so the output file is finished before encode reads it and no zombie
  // process remains.
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Describes one song to generate. seed_demo fills it by position, so fields must keep their order.
// Singer and album are texts for the audio tags; the database links come from the ids passed to
// Seeder::song.
struct DemoSong {
  std::string title, singer, album, genre, language, format;
  std::vector<int> notes;
  // encode multiplies this by 4: eight notes last about 2 seconds, so 3 repeats become 12 passes
  // or about 24 seconds.
  int repeats;
  std::string lyric;       // UTF-8 LRC, may be empty
  bool lyric_gb18030;      // stored as GB18030 before decoding, as an upload would be
  bool embed_cover;        // cover inside the audio file's tags
};

// Encodes the audio in its format with tags; falls back to WAV.
std::pair<std::string, std::string> encode(const DemoSong& song, const fs::path& work, const std::string& cover_png) {
  fs::path wav = work / "tune.wav";
  write_file(wav, tune_wav(song.notes, song.repeats * 4));
  fs::path cover = work / "cover.png";
  write_file(cover, cover_png);
  fs::path out = work / ("out." + song.format);
  std::vector<std::string> args = {"-i", wav.string()};
  // WAV output gets no picture, even if embed_cover is set.
  bool with_cover = song.embed_cover && song.format != "wav";
  // Takes the sound from the first input and the image from the second, marked as an attached
  // picture instead of a video track.
  if (with_cover) args.insert(args.end(), {"-i", cover.string(), "-map", "0:a", "-map", "1:v", "-disposition:v", "attached_pic"});
  if (song.format == "mp3") args.insert(args.end(), {"-c:a", "libmp3lame", "-b:a", "64k", "-id3v2_version", "3"});
  if (song.format == "flac") args.insert(args.end(), {"-c:a", "flac"});
  if (with_cover) args.insert(args.end(), {"-c:v", "png"});
  args.insert(args.end(), {"-metadata", "title=" + song.title, "-metadata", "artist=" + song.singer});
  if (!song.album.empty()) args.insert(args.end(), {"-metadata", "album=" + song.album});
  // The output path has to come last, because ffmpeg applies the options before it to that file.
  args.insert(args.end(), {"-metadata", "genre=" + song.genre, out.string()});
  // The name is returned with the bytes because probe_audio takes both; after a failed run it says
  // "out.wav" to match the untagged tune.
  if (run_ffmpeg(args)) return {read_file(out), "out." + song.format};
  return {read_file(wav), "out.wav"};
}

std::string to_gb18030(const std::string& utf8) {
  iconv_t cd = iconv_open("GB18030", "UTF-8");
  // Twice the input is enough: a Chinese character usually shrinks from 3 bytes to 2, and the
  // worst case is 2 bytes becoming 4.
  std::string out(utf8.size() * 2 + 8, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* o = out.data();
  size_t out_left = out.size();
  iconv(cd, &in, &in_left, &o, &out_left);
  iconv_close(cd);
  // iconv lowers out_left by what it writes, so the difference is the length of the result.
  out.resize(out.size() - out_left);
  return out;
}

// Inserts demo rows through the connection of the running write. It keeps references only, so it
// must not outlive the callback that creates it.
class Seeder {
 public:
  Seeder(App& app, Connection& c, PendingFiles& pending) : app_(app), c_(c), pending_(pending) {}

  // Places the bytes and records them in one step, so that a file row and its pending file are
  // made together. The order is that of the upload routes, without their capacity check.
  Id file(Id space, const std::string& bytes, const std::string& ext, const std::string& type) {
    std::string path = pending_.place(bytes, space, ext);
    return record_file(c_, space, path, static_cast<std::int64_t>(bytes.size()), type);
  }

  // An empty avatar_png means no avatar: no file is placed and the column is bound to an empty
  // optional. album treats its cover the same way.
  Id singer(Id space, Id user, const std::string& name, const std::string& genre, const std::string& language,
            const std::string& intro, const std::string& avatar_png) {
    std::optional<Id> avatar;
    if (!avatar_png.empty()) avatar = file(space, avatar_png, "png", "image/png");
    c_.prepare("INSERT INTO singers (space_id, name, initial, genre, language, intro, avatar_file_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
        .bind_all(space, name, index_initial(name), genre, language, intro, avatar, now_seconds())
        .run();
    Id id = c_.last_insert_id();
    log_activity(c_, space, user, "新建歌手", name, "SINGER", id);
    return id;
  }

  Id album(Id space, Id user, Id singer, const std::string& title, int year, const std::string& genre,
           const std::string& description, const std::string& cover_png) {
    std::optional<Id> cover;
    if (!cover_png.empty()) cover = file(space, cover_png, "png", "image/png");
    c_.prepare(
         "INSERT INTO albums (space_id, singer_id, title, initial, publish_year, company, genre, description, cover_file_id, created_at) "
         "VALUES (?, ?, ?, ?, ?, '声屋唱片', ?, ?, ?, ?)")
        .bind_all(space, singer, title, index_initial(title), year, genre, description, cover, now_seconds())
        .run();
    Id id = c_.last_insert_id();
    log_activity(c_, space, user, "新建专辑", "《" + title + "》", "ALBUM", id);
    return id;
  }

  Id song(Id space, Id user, Id singer, std::optional<Id> album, const DemoSong& s, const fs::path& work,
          const std::string& cover_png) {
    auto [bytes, name] = encode(s, work, cover_png);
    // Format, content type and duration are taken from the produced bytes, not from the DemoSong,
    // so a song that fell back to WAV is recorded as WAV.
    auto info = probe_audio(bytes, name);
    // The exception leaves the write callback and reaches the catch block in seed_demo, which ends
    // the whole seeding.
    if (!info) throw std::runtime_error("demo audio not recognised");
    Id audio = file(space, bytes, info->format, info->content_type);
    std::optional<Id> lyric;
    std::string lyric_text;
    if (!s.lyric.empty()) {
      // A GB18030 lyric is encoded and then decoded again by the function that uploads use; file
      // and row both get the decoded text.
      std::string stored = s.lyric_gb18030 ? to_gb18030(s.lyric) : s.lyric;
      lyric_text = decode_lyric(stored).value_or("");
      lyric = file(space, lyric_text, "lrc", "text/plain; charset=utf-8");
    }
    std::optional<Id> cover;
    // Only a song without an album gets a cover file of its own. "Morning Tide" does, while
    // "Harbor Night" carries its picture inside the audio alone.
    if (!album && s.embed_cover) cover = file(space, cover_png, "png", "image/png");
    std::optional<std::int64_t> duration;
    if (info->duration_seconds) duration = *info->duration_seconds;
    c_.prepare(
         "INSERT INTO songs (space_id, title, initial, singer_id, album_id, genre, language, duration, file_format, "
         "audio_file_id, lyric_file_id, cover_file_id, lyric_text, created_by, created_at) "
         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind_all(space, s.title, index_initial(s.title), singer, album, s.genre, s.language, duration, info->format,
                  audio, lyric, cover, lyric_text, user, now_seconds())
        .run();
    Id id = c_.last_insert_id();
    log_activity(c_, space, user, "上传歌曲", "《" + s.title + "》", "SONG", id);
    return id;
  }

 private:
  App& app_;
  Connection& c_;
  PendingFiles& pending_;
};

// LRC text: each sung line starts with its time in minutes and seconds, here 1.5 seconds apart.
// The shared song in the friend's space uses this lyric as well.
const char* const kMorningLyric =
    "[ti:清晨的风]\n[ar:陈一舟]\n[00:00.00]清晨的风吹过窗台\n[00:01.50]阳光落在你的发梢\n"
    "[00:03.00]我们沿着河岸慢慢走\n[00:04.50]把昨天的烦恼都忘掉\n";
const char* const kRainLyric =
    "[ti:小雨点]\n[ar:苏小雨]\n[00:00.00]小雨点敲着屋檐\n[00:01.50]滴滴答答像一首歌\n"
    "[00:03.00]撑一把伞走过街角\n[00:04.50]雨停了彩虹就出现\n";
const char* const kHarborLyric =
    "[ti:Harbor Night]\n[ar:Blue Harbor]\n[00:00.00]Lights along the harbor\n[00:01.50]Boats are sleeping in the bay\n"
    "[00:03.00]Hold the night a little longer\n[00:04.50]Till the morning finds its way\n";

}  // namespace

// Returns true after seeding and false when the demo phone number already has an account, so a
// second run adds nothing. Errors are passed on to the caller after the work directory is cleared.
bool seed_demo(App& app, const std::string& password) {
  {
    auto stmt = app.db().conn().prepare("SELECT 1 FROM users WHERE phone = ?");
    stmt.bind_all(std::string(kDemoPhone));
    if (stmt.step()) return false;
  }
  std::string demo_hash = hash_password(password);
  // The friend's password is random and neither returned nor stored in plain form.
  std::string friend_hash = hash_password(random_hex(16));
  // The random suffix keeps the fixed file names inside apart from those of another run.
  fs::path work = app.temp_dir() / ("seed-" + random_hex(4));
  fs::create_directories(work);
  PendingFiles pending(app);
  try {
    // One callback covers both spaces, so an exception at any point skips the commit of the
    // pending files below.
    app.db().write([&](Connection& c) {
      Seeder seed(app, c, pending);
      Id demo = create_user(c, app.config(), kDemoPhone, "演示用户", demo_hash);
      // create_user has to come first, since the space renamed here is looked up as the new user's
      // default.
      Id space = default_space_of(c, demo);
      c.prepare("UPDATE spaces SET name = '演示音乐空间' WHERE id = ?").bind_all(space).run();

      std::string warm = gradient_png(250, 180, 90, 200, 60, 120);
      std::string rain = gradient_png(90, 160, 230, 40, 60, 140);
      std::string sea = gradient_png(20, 120, 140, 10, 30, 60);
      std::string street = gradient_png(120, 120, 120, 230, 90, 60);

      Id chen = seed.singer(space, demo, "陈一舟", "流行", "国语", "唱着清晨与远方的创作歌手。", gradient_png(240, 200, 150, 160, 90, 60));
      Id su = seed.singer(space, demo, "苏小雨", "民谣", "国语", "用吉他记录雨天的民谣歌手。", "");
      Id harbor = seed.singer(space, demo, "Blue Harbor", "电子", "英语", "An electronic duo from a harbour town.", "");
      Id wang = seed.singer(space, demo, "王乐队", "摇滚", "粤语", "", "");
      Id morning = seed.album(space, demo, chen, "晨光序曲", 2021, "流行", "关于清晨的五首小歌。", warm);
      Id after_rain = seed.album(space, demo, su, "雨后", 2022, "民谣", "雨天写下的歌。", rain);
      Id lights = seed.album(space, demo, harbor, "Harbor Lights", 2020, "电子", "", "");

      std::vector<int> a = {0, 4, 7, 12, 7, 4, 0, 7};
      std::vector<int> b = {2, 5, 9, 5, 2, 9, 7, 5};
      std::vector<int> d = {-3, 0, 4, 0, 7, 4, 0, -3};
      // The values after the format are notes, repeats, lyric, GB18030 flag and embedded cover.
      // The ids of three songs are kept for the playlist and favourites below.
      Id s1 = seed.song(space, demo, chen, morning, {"清晨的风", "陈一舟", "晨光序曲", "流行", "国语", "mp3", a, 3, kMorningLyric, false, true}, work, warm);
      seed.song(space, demo, chen, morning, {"远方", "陈一舟", "晨光序曲", "流行", "国语", "flac", b, 2, "", false, false}, work, warm);
      Id s3 = seed.song(space, demo, su, after_rain, {"小雨点", "苏小雨", "雨后", "民谣", "国语", "mp3", d, 3, kRainLyric, true, false}, work, rain);
      seed.song(space, demo, su, after_rain, {"雨后彩虹", "苏小雨", "雨后", "民谣", "国语", "wav", a, 1, "", false, false}, work, rain);
      Id s5 = seed.song(space, demo, harbor, lights, {"Harbor Night", "Blue Harbor", "Harbor Lights", "电子", "英语", "flac", d, 2, kHarborLyric, false, true}, work, sea);
      seed.song(space, demo, harbor, std::nullopt, {"Morning Tide", "Blue Harbor", "", "电子", "英语", "mp3", b, 2, "", false, true}, work, sea);
      seed.song(space, demo, wang, std::nullopt, {"街角", "王乐队", "", "摇滚", "粤语", "wav", b, 1, "", false, false}, work, street);

      c.prepare("INSERT INTO playlists (space_id, owner_id, name, description, cover_key, created_at) VALUES (?, ?, '通勤精选', '上班路上听的歌', ?, ?)")
          .bind_all(space, demo, random_hex(16), now_seconds())
          .run();
      Id playlist = c.last_insert_id();
      std::int64_t position = 0;
      // The counter is raised before it is bound, so positions run 1, 2, 3 in the order listed.
      for (Id song : {s1, s3, s5}) {
        c.prepare("INSERT INTO playlist_songs (playlist_id, song_id, position) VALUES (?, ?, ?)").bind_all(playlist, song, ++position).run();
      }
      log_activity(c, space, demo, "新建歌单", "「通勤精选」", "PLAYLIST", playlist);
      for (Id song : {s1, s5}) {
        c.prepare("INSERT INTO favorites (user_id, song_id, space_id, created_at) VALUES (?, ?, ?, ?)").bind_all(demo, song, space, now_seconds()).run();
      }

      // A friend's space the demo account can only browse.
      Id friend_id = create_user(c, app.config(), "13800000001", "演示好友", friend_hash);
      Id shared = default_space_of(c, friend_id);
      c.prepare("UPDATE spaces SET name = '好友的分享空间' WHERE id = ?").bind_all(shared).run();
      // is_default is 0 because the demo user already has a default space of their own, and VIEWER
      // gives no editing rights.
      c.prepare("INSERT INTO members (space_id, user_id, role, is_default, joined_at) VALUES (?, ?, 'VIEWER', 0, ?)")
          .bind_all(shared, demo, now_seconds())
          .run();
      log_activity(c, shared, demo, "加入空间", "演示用户 加入空间，角色「只读」", "MEMBER", demo);
      Id li = seed.singer(shared, friend_id, "李想", "民谣", "国语", "", "");
      seed.song(shared, friend_id, li, std::nullopt, {"分享之歌", "李想", "", "民谣", "国语", "mp3", a, 2, kMorningLyric, false, false}, work, warm);
    });
    pending.commit();
  } catch (...) {
    // The error_code overload does not throw on a file system error, so a failed clean-up cannot
    // replace the exception being passed on.
    std::error_code ec;
    fs::remove_all(work, ec);
    throw;
  }
  // Here too a failed clean-up is ignored, as the data has already been committed.
  std::error_code ec;
  fs::remove_all(work, ec);
  return true;
}

}  // namespace sonwick::service
