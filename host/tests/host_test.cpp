// Runs the real desktop host under the X display of the test run and drives
// its documents through SONWICK_TEST_SCRIPT: a compiled test script that the
// host injects after its bridge and whose console lines ("SONWICK-TEST
// {json}") come back on standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Status, ...) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// An empty DISPLAY counts as none, just like an unset one.
bool has_display() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

fs::path temporary_directory() {
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal. The result points into the same array and is copied into the returned
  // path before the array goes away.
  char pattern[] = "/tmp/sonwick-host-test-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  return made;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // Copies until the end of the stream without asking for the size first, which matters for files
  // under /proc that report a size of zero. A file that cannot be opened gives an empty string and
  // no exception, and callers rely on that.
  text << in.rdbuf();
  return text.str();
}

// A mono 8 kHz 16-bit WAV file of silence.
void write_silent_wav(const fs::path& path, int seconds) {
  const std::uint32_t rate = 8000;
  // Two bytes per sample: two seconds take 8000 * 2 * 2 = 32000 bytes.
  const std::uint32_t data_size = rate * 2 * static_cast<std::uint32_t>(seconds);
  std::ofstream out(path, std::ios::binary);
  // Writes the bytes as they lie in memory, which on a little-endian machine is the order WAV
  // uses.
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out << "RIFF";
  // The RIFF size leaves out its own eight bytes: 36 bytes of remaining header plus the samples,
  // so 32036 for two seconds.
  u32(36 + data_size);
  out << "WAVEfmt ";
  // The format chunk is 16 bytes long: PCM, one channel, the sample rate, bytes per second, bytes
  // per sample frame and bits per sample. Order and widths are fixed by the format.
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out << "data";
  u32(data_size);
  out << std::string(data_size, '\0');
}

// A test script with its parameters in front.
fs::path write_script(const fs::path& dir, const std::string& name, const Json& params) {
  const fs::path path = dir / (name + ".js");
  std::ofstream out(path, std::ios::binary);
  // JSON text is also a valid JavaScript expression, so quotes and backslashes in a path arrive
  // properly escaped. A second call with the same name in the same folder overwrites the first
  // script, so its host must be done with it.
  out << "const SONWICK_TEST_PARAMS = " << params.dump() << ";\n"
      << read_file(fs::path(SONWICK_TEST_SCRIPTS_DIR) / (name + ".js"));
  return path;
}

// The processes whose parent is this test process.
std::vector<pid_t> own_children() {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only the all-digit names in /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end between the listing and this read. The line then stays empty, no
    // parenthesis is found, and the entry is skipped.
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...: the command may hold spaces and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    // Skips the parenthesis and the space behind it. From "42 (a) b) S 7 1" the last parenthesis
    // leaves "S 7 1", so the state is S and the parent 7.
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == getpid()) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

// Ends every process a host launch left behind. The desktop session's
// helpers (the session bus that D-Bus autolaunch forks, the accessibility
// bus launcher and its bus) leave the host's process group and their
// parents; as a subreaper this process inherits them when their parents end,
// so ending its children until none is left ends them all.
void end_leftover_processes() {
  // Several rounds are needed because killing a child can hand its own children to this process,
  // and those show up only in the next listing. Fifty rounds of 20 ms bound the effort to about a
  // second of sleeping.
  for (int round = 0; round < 50; ++round) {
    // Collects the children that have already ended. Until then they stay in /proc as zombies and
    // would be counted as children again.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    const std::vector<pid_t> children = own_children();
    if (children.empty()) return;
    for (pid_t child : children) kill(child, SIGKILL);
    std::this_thread::sleep_for(20ms);
  }
}

// The host process with its standard output and error collected by lines.
class HostProcess {
 public:
  // Starts the host in a process group of its own, with its folders under home, and one reader
  // thread for each output stream. The entries of env are applied last, so they can replace the
  // defaults set here.
  HostProcess(const fs::path& home, const std::vector<std::pair<std::string, std::string>>& env) {
    // Orphans of the host's helpers come to this process, not to init.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec keeps the pipe's original descriptors out of the host. The copies made by dup2
    // do not inherit the flag, so standard output and error stay open there.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      // Parent and child both set the group, so it exists whichever of them runs first. The
      // destructor and web_processes depend on the group id being equal to pid_.
      setpgid(0, 0);
      dup2(out_pipe[1], STDOUT_FILENO);
      dup2(err_pipe[1], STDERR_FILENO);
      // These changes happen after the fork, so they touch the child's environment and not that of
      // the test process.
      setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
      setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
      setenv("NO_AT_BRIDGE", "1", 1);
      // No sound device here: media plays into a sink that discards it.
      setenv("GST_AUDIO_SINK", "fakesink", 1);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      execl(SONWICK_EXECUTABLE, SONWICK_EXECUTABLE, static_cast<char*>(nullptr));
      // Reached only when execl fails; 127 is the shell's code for a command that could not be
      // run. _exit skips the exit handlers and the buffered output copied from the test process.
      _exit(127);
    }
    setpgid(pid_, pid_);
    // The parent must give up its write ends. While it held one, read would not see the end of the
    // stream and the reader threads could not finish.
    close(out_pipe[1]);
    close(err_pipe[1]);
    // The descriptor is captured by value because the pipe arrays end with the constructor. From
    // here on the reader thread owns it and closes it.
    readers_.emplace_back([this, fd = out_pipe[0]] { read_lines(fd, out_); });
    readers_.emplace_back([this, fd = err_pipe[0]] { read_lines(fd, err_); });
  }

  // Ends the whole process group, then the helpers that left it, then the reader threads.
  ~HostProcess() {
    // An empty status means the host has not been waited for yet, so it must be reaped here. Once
    // wait_exit has stored a status, the pid has been collected and only the rest of the group is
    // left to end.
    if (!status_) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    } else {
      kill(-pid_, SIGKILL);  // web processes left behind, if any
    }
    // Has to come before the joins: a helper that inherited a write end of a pipe would keep its
    // reader blocked in read.
    end_leftover_processes();
    for (std::thread& reader : readers_) reader.join();
  }

  // The value of the first report with this key.
  std::optional<Json> report(const std::string& key, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<Json> found;
    // The condition is tested once before any waiting, so a timeout of 0s asks whether the report
    // has already arrived. The result of wait_for is not needed, because found stays empty on a
    // timeout.
    changed_.wait_for(lock, timeout, [&] {
      // The documents' console goes to either stream, depending on the WebKit version.
      std::vector<std::string> lines = out_;
      lines.insert(lines.end(), err_.begin(), err_.end());
      for (const std::string& line : lines) {
        const auto marker = line.find("SONWICK-TEST ");
        if (marker == std::string::npos) continue;
        // Takes the text from the first brace after the marker to the last brace of the line,
        // which drops whatever the console prints around the record.
        const auto open = line.find('{', marker);
        const auto close = line.rfind('}');
        if (open == std::string::npos || close == std::string::npos) continue;
        // With exceptions switched off, broken JSON gives a discarded value, and the search goes
        // on with the next line.
        Json record = Json::parse(line.substr(open, close - open + 1), nullptr, false);
        if (!record.is_discarded() && record.value("key", "") == key) {
          found = record["value"];
          return true;
        }
      }
      return false;
    });
    return found;
  }

  // True once a line of either stream holds the text.
  bool printed(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Looks at the lines already collected before it waits, so text printed before the call counts
    // too.
    return changed_.wait_for(lock, timeout, [&] {
      const auto holds = [&](const std::string& line) { return line.find(text) != std::string::npos; };
      return std::any_of(out_.begin(), out_.end(), holds) || std::any_of(err_.begin(), err_.end(), holds);
    });
  }

  // The exit status, or nullopt when the process is still running.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A stored status is returned at once. The host can be reaped only once, so a second waitpid
    // for it would find nothing.
    while (!status_) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        // Death by a signal is reported in the shell's manner: SIGKILL, number 9, gives 137. That
        // keeps a crash apart from a normal exit with 0.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      // Checked after the poll, so even a zero timeout looks at the process once.
      if (std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(50ms);
    }
    return status_;
  }

  // Serves as the id of the host's process group too.
  pid_t pid() const { return pid_; }

  // Used mostly as the text of a failed expectation. It takes the lock because the readers may
  // still be adding lines.
  std::string output() {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const std::string& line : out_) all += "out: " + line + "\n";
    for (const std::string& line : err_) all += "err: " + line + "\n";
    return all;
  }

  // Standard error alone, without the prefixes that output adds. It holds what has been read so
  // far, which may trail behind what the host has written.
  std::string errors() {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const std::string& line : err_) all += line + "\n";
    return all;
  }

 private:
  // Runs on a reader thread until the stream ends. A line can be split over two reads: "ab\ncd"
  // followed by "e\n" gives the lines "ab" and "cde". Text after the last newline is not stored.
  void read_lines(int fd, std::vector<std::string>& lines) {
    std::string pending;
    char buffer[4096];
    for (;;) {
      const ssize_t got = read(fd, buffer, sizeof buffer);
      // Zero means that no process holds the write end any more; a negative result is an error.
      // Both end the thread.
      if (got <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(got));
      std::size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        {
          std::lock_guard lock(mutex_);
          lines.push_back(pending.substr(0, end));
        }
        // Sent after the lock is released, so a woken waiter can take it at once.
        changed_.notify_all();
        pending.erase(0, end + 1);
      }
    }
    close(fd);
  }

  pid_t pid_ = -1;
  // Set once, when wait_exit has reaped the host. The destructor reads it to know whether a wait
  // is still due.
  std::optional<int> status_;
  // Guards out_ and err_, which the reader threads fill while the test thread searches them.
  // changed_ is signalled after each added line.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> out_;
  std::vector<std::string> err_;
  std::vector<std::thread> readers_;
};

// The X side: finds the host's top-level windows and reads their state.
class X {
 public:
  // Opens a connection of the test's own to the display named by DISPLAY. The result is null on
  // failure, which is why tests check get() before they use it.
  X() : display_(XOpenDisplay(nullptr)) {}
  ~X() {
    if (display_) XCloseDisplay(display_);
  }
  Display* get() const { return display_; }

  // Answers an empty string when the window has no such title.
  std::string title(Window window) const {
    Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    Atom net_name = XInternAtom(display_, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string text;
    // Lengths are counted in units of four bytes, so 1024 allows titles of up to 4096 bytes. The
    // data is allocated by Xlib and must go back through XFree.
    if (XGetWindowProperty(display_, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      text.assign(reinterpret_cast<char*>(data), count);
      XFree(data);
    }
    return text;
  }

  // The mapped top-level window with this title.
  std::optional<Window> find(const std::string& wanted) const {
    Window root = DefaultRootWindow(display_);
    Window parent;
    Window* children = nullptr;
    unsigned int count = 0;
    std::optional<Window> found;
    // Lists only the direct children of the root. A window that a window manager has put inside a
    // frame sits one level lower and is not looked at.
    if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable) continue;
      // The search goes on after a match. Xlib lists children from bottom to top, so with equal
      // titles the topmost window wins.
      if (title(children[i]) == wanted) found = children[i];
    }
    if (children) XFree(children);
    return found;
  }

  // Polls every 50 ms and looks at least once, even with a zero timeout.
  std::optional<Window> wait_for(const std::string& wanted, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (auto window = find(wanted)) return window;
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(50ms);
    }
  }

  std::vector<std::string> states(Window window) const {
    Atom state = XInternAtom(display_, "_NET_WM_STATE", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<std::string> names;
    if (XGetWindowProperty(display_, window, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      // Xlib hands out 32-bit properties as an array of long, whatever the width of long is. Atom
      // is an unsigned long, so the elements line up.
      const Atom* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        char* name = XGetAtomName(display_, atoms[i]);
        names.emplace_back(name);
        XFree(name);
      }
      XFree(data);
    }
    return names;
  }

  // Asks the window to close, as a window manager's close button does.
  void request_close(Window window) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window. The host therefore gets to run its own close handling, which destroying the window
    // from here would bypass.
    XSendEvent(display_, window, False, NoEventMask, &event);
    // No reply is awaited, so without the flush the request could stay in Xlib's buffer.
    XFlush(display_);
  }

 private:
  Display* display_;
};

// Gives each test a fresh folder. A HostProcess is a local of the test body, so it has ended
// before TearDown removes the folder it works in.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here also skips the test body, but TearDown still runs, hence its check for an
    // empty path.
    if (!has_display()) GTEST_SKIP() << "no DISPLAY";
    dir_ = temporary_directory();
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(HostTest, MainWindowPageBridgeAndLocalFiles) {
  // A space, a #, a %41 and non-ASCII letters would each change the address if the path were put
  // into it unencoded.
  const fs::path media = dir_ / "音乐 (live)#1 100%41.mp3";
  std::ofstream(media, std::ios::binary) << "0123456789";
  const fs::path audio = dir_ / "提示音 2s.wav";
  write_silent_wav(audio, 2);
  const fs::path go = dir_ / "go";
  const fs::path fifo = dir_ / "管道.mp3";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const fs::path downloads = dir_ / "下载";
  const fs::path script = write_script(dir_, "window-and-bridge",
                                       {{"file", media.string()},
                                        {"audio", audio.string()},
                                        {"go", go.string()},
                                        {"fifo", fifo.string()},
                                        {"downloads", downloads.string()}});
  HostProcess host(dir_, {{"SONWICK_TEST_SCRIPT", script.string()}});

  // The only long wait of this block. The reports read with 0s below must already have been
  // printed when this one arrives, and a missing one fails because an empty optional equals no
  // value.
  const auto ready = host.report("ready-for-geometry", 60s);
  ASSERT_TRUE(ready) << host.output();
  EXPECT_EQ(Json(true), host.report("marker-at-start", 0s)) << host.output();
  EXPECT_EQ(Json(true), host.report("mounted", 0s));
  EXPECT_EQ(Json({{"ok", true}, {"value", "pong"}}), host.report("ping", 0s));
  EXPECT_EQ(Json({{"ok", false}, {"error", "Command no_such_command not found"}}), host.report("unknown-command", 0s));
  EXPECT_EQ(Json({{"ok", false},
                  {"error", "window operation `window:set_title` is not allowed: it is not in the capability set"}}),
            host.report("refused-operation", 0s));
  // Both defaults lead to true, so a missing report or a missing "ok" fails instead of passing as
  // a refusal.
  EXPECT_EQ(false, host.report("refused-address", 0s).value_or(Json::object()).value("ok", true));
  EXPECT_EQ(Json({{"ok", true}, {"value", {{"width", 1200}, {"height", 800}}}}), host.report("inner-size", 0s));
  EXPECT_EQ(Json::array({48, 49, 50}), host.report("worker-head", 0s)) << "the first three bytes of \"0123456789\"";
  EXPECT_EQ(Json({{"ok", false}, {"error", "文件不存在，请重新选择"}}), host.report("worker-missing", 0s));
  EXPECT_EQ(Json({{"ok", false},
                  {"error",
                   "invalid args `maxBytes` for command `read_local_file_head_bytes`: invalid type: string \"3\", "
                   "expected u64"}}),
            host.report("worker-bad-args", 0s));
  // Range ends are inclusive: bytes 2 to 5 of the ten in "0123456789" are the four bytes "2345".
  EXPECT_EQ(Json({{"status", 206},
                  {"contentRange", "bytes 2-5/10"},
                  {"acceptRanges", "bytes"},
                  {"contentType", "audio/mpeg"},
                  {"body", "2345"}}),
            host.report("range", 0s));
  // A range that cannot be met is answered with the total size, so the client can ask again.
  EXPECT_EQ(Json({{"status", 416}, {"contentRange", "bytes */10"}}), host.report("unsatisfiable", 0s));
  EXPECT_EQ(Json({{"status", 200}, {"body", "0123456789"}}), host.report("whole", 0s));
  EXPECT_EQ(Json({{"ok", true}, {"value", 404}}), host.report("missing", 0s));
  EXPECT_EQ(Json(403), host.report("wrong-token", 0s));
  EXPECT_EQ(Json({{"duration", 2}, {"position", 1.5}}), host.report("audio", 0s)) << "an audio element plays and seeks";
  EXPECT_EQ(Json({{"status", 404}, {"text", "文件不存在，请重新选择"}, {"fast", true}, {"ping", true}}),
            host.report("fifo", 0s))
      << "a FIFO is refused without waiting for a writer";
  EXPECT_EQ(Json({{"answer", {{"id", nullptr}, {"ok", true}, {"value", (downloads / "下载 1.mp3").string()}}}, {"same", true}}),
            host.report("byte-path", 0s));
  EXPECT_EQ(Json({{"ran", false}, {"refused", true}}), host.report("inline-script", 0s))
      << host.output();
  EXPECT_EQ(Json({{"status", 200}, {"isPage", true}}), host.report("fallback", 0s));
  EXPECT_EQ(Json({{"event", "test-echo"}, {"payload", {{"n", 1}}}, {"source", "main"}}), host.report("event", 0s));
  // A frame of the app's own origin that is not the top frame can post to
  // the host but holds no seal: nothing runs for it.
  const Json frame = host.report("frame-bridge", 0s).value_or(Json());
  // As above, a missing field counts as true and fails the test.
  EXPECT_EQ(false, frame.value("ok", true)) << frame.dump();
  EXPECT_NE(std::string::npos, frame.value("error", "").find("own top-level document")) << frame.dump();
  // Navigations out of the app's documents are refused and the page stays
  // (it goes on reporting below).
  EXPECT_TRUE(host.printed("navigation refused: https://example.com/", 10s)) << host.output();

  X x;
  ASSERT_NE(nullptr, x.get());
  const auto window = x.find("Sonwick");
  ASSERT_TRUE(window) << "no mapped window titled Sonwick";
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(x.get(), *window, &attributes));
  EXPECT_EQ(1200, attributes.width);
  EXPECT_EQ(800, attributes.height);
  XSizeHints hints{};
  long supplied = 0;
  // The size limits are read from the window's own hints, which is where a window manager finds
  // them.
  ASSERT_TRUE(XGetWMNormalHints(x.get(), *window, &hints, &supplied));
  EXPECT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(980, hints.min_width);
  EXPECT_EQ(680, hints.min_height);
  EXPECT_FALSE(hints.flags & PMaxSize) << "the main window has no maximum size";

  // Created only now, after the window has been measured at 1200 by 800, since the report awaited
  // next tells of a smaller one. The temporary stream closes at the end of the statement, so the
  // content is on disk.
  std::ofstream(go) << "go";
  // 980 by 680 is the minimum size found in the hints above.
  EXPECT_EQ(Json({{"ok", true}, {"value", {{"width", 980}, {"height", 680}}}}),
            host.report("inner-size-after-shrink", 20s))
      << host.output();
  ASSERT_TRUE(host.report("quitting", 10s));
  // A host that is still running gives -1 and one killed by a signal gives 128 or more, so only a
  // normal exit with 0 passes.
  EXPECT_EQ(0, host.wait_exit(20s).value_or(-1)) << host.output();
}

TEST_F(HostTest, ClosingMainClosesTheClickThroughLyricsWindowFirstAndEnds) {
  const fs::path script = write_script(dir_, "lyrics-and-close", Json::object());
  HostProcess host(dir_, {{"SONWICK_TEST_SCRIPT", script.string()}});

  const auto lyrics_ready = host.report("lyrics-ready", 60s);
  ASSERT_TRUE(lyrics_ready) << host.output();
  EXPECT_EQ(Json({{"ignored", true}, {"onTop", true}, {"view", "desktop-lyrics"}}), *lyrics_ready);
  EXPECT_EQ(Json::array({"main", "desktop-lyrics"}), host.report("created", 0s));
  EXPECT_EQ(Json("a window with label `desktop-lyrics` already exists"), host.report("created-twice", 5s));

  X x;
  ASSERT_NE(nullptr, x.get());
  // Waits for the windows to be mapped, which the server may do later than the page reports.
  const auto main_window = x.wait_for("Sonwick", 5s);
  const auto lyrics = x.wait_for("桌面歌词", 5s);
  ASSERT_TRUE(main_window && lyrics);
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(x.get(), *lyrics, &attributes));
  // With a compositing manager a transparent window gets an alpha channel;
  // without one (as here) it stays opaque so that it shows a panel, not black.
  const bool composited = XGetSelectionOwner(x.get(), XInternAtom(x.get(), "_NET_WM_CM_S0", False)) != None;
  // The depth of 32 is 24 bits of colour plus 8 bits of alpha.
  EXPECT_EQ(composited ? 32 : 24, attributes.depth) << "composited: " << composited;
  EXPECT_EQ(760, attributes.width);
  EXPECT_EQ(118, attributes.height);
  const auto states = x.states(*lyrics);
  EXPECT_NE(states.end(), std::find(states.begin(), states.end(), "_NET_WM_STATE_ABOVE"));
  EXPECT_NE(states.end(), std::find(states.begin(), states.end(), "_NET_WM_STATE_SKIP_TASKBAR"));

  // The pointer over the lyrics window reaches what lies below it.
  Window root_return;
  Window child = 0;
  int root_x, root_y, win_x, win_y;
  unsigned int mask;
  int lyrics_x = 0;
  int lyrics_y = 0;
  Window unused;
  // Turns the window's own corner, 0,0, into a position on the root, which the pointer move needs.
  XTranslateCoordinates(x.get(), *lyrics, DefaultRootWindow(x.get()), 0, 0, &lyrics_x, &lyrics_y, &unused);
  // The offset 380,59 is half of 760 by 118, the middle of the lyrics window.
  XWarpPointer(x.get(), None, DefaultRootWindow(x.get()), 0, 0, 0, 0, lyrics_x + 380, lyrics_y + 59);
  // Waits until the server has handled the move, so the query below sees the new position.
  XSync(x.get(), False);
  // child receives the root's child under the pointer. For a window that lets input through, that
  // is whatever lies below it, or None.
  XQueryPointer(x.get(), DefaultRootWindow(x.get()), &root_return, &child, &root_x, &root_y, &win_x, &win_y, &mask);
  EXPECT_NE(*lyrics, child) << "the click-through window still takes the pointer";

  x.request_close(*main_window);
  // The two reports together prove the order: both windows exist when the close is requested, and
  // then main is still there while the lyrics window is gone.
  EXPECT_EQ(Json::array({"main", "desktop-lyrics"}), host.report("close-requested", 10s)) << host.output();
  EXPECT_EQ(Json::array({"main"}), host.report("lyrics-closed", 10s)) << host.output();
  EXPECT_EQ(0, host.wait_exit(20s).value_or(-1)) << host.output();
}

TEST_F(HostTest, WebStorageSurvivesARestart) {
  {
    // The block ends this host before the next one starts, so the second launch reads what the
    // first left on disk. Both get the same dir_ and with it the same XDG folders.
    HostProcess host(dir_, {{"SONWICK_TEST_SCRIPT", write_script(dir_, "storage", {{"mode", "write"}}).string()}});
    ASSERT_TRUE(host.report("written", 60s)) << host.output();
    ASSERT_EQ(0, host.wait_exit(20s).value_or(-1)) << host.output();
  }
  HostProcess host(dir_, {{"SONWICK_TEST_SCRIPT", write_script(dir_, "storage", {{"mode", "read"}}).string()}});
  EXPECT_EQ(Json({{"local", "保存的值"}, {"indexed", "数据库的值"}}), host.report("read", 60s)) << host.output();
  EXPECT_EQ(0, host.wait_exit(20s).value_or(-1)) << host.output();
  // Shows that the data went into the test's folder, as XDG_DATA_HOME asks.
  EXPECT_TRUE(fs::exists(dir_ / "data" / "com.ardenvale.musicplayer"));
}

// The host's web content processes (they share its process group).
std::vector<pid_t> web_processes(pid_t group) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    std::string command;
    // The kernel cuts this name to 15 characters, which is why the comparison below uses the
    // shortened "WebKitWebProces".
    std::ifstream(entry.path() / "comm") >> command;
    // For a process that has ended meanwhile getpgid gives -1, which matches no group.
    if (getpgid(pid) == group && command.starts_with("WebKitWebProces")) found.push_back(pid);
  }
  return found;
}

TEST_F(HostTest, APageWhoseWebProcessEndsIsLoggedAndLoadedAgain) {
  const fs::path script = dir_ / "loads.js";
  // The count is kept in localStorage because the page's variables die with its web process. The
  // first load finds nothing and reports loaded-1; the load after the kill finds 1 and reports
  // loaded-2.
  std::ofstream(script) << R"((() => {
  const ipc = window.__SONWICK_IPC__;
  if (!ipc || ipc.label !== "main") return;
  const loads = Number(localStorage.getItem("hostTest.loads") ?? 0) + 1;
  localStorage.setItem("hostTest.loads", String(loads));
  console.log("SONWICK-TEST " + JSON.stringify({ key: "loaded-" + loads, value: location.href }));
})();
)";
  HostProcess host(dir_, {{"SONWICK_TEST_SCRIPT", script.string()}});
  ASSERT_TRUE(host.report("loaded-1", 60s)) << host.output();
  const std::vector<pid_t> pages = web_processes(host.pid());
  ASSERT_FALSE(pages.empty()) << host.output();
  for (pid_t page : pages) kill(page, SIGKILL);
  const auto again = host.report("loaded-2", 60s);
  ASSERT_TRUE(again) << host.output();
  // It must be the app's page that came back, not an error page.
  EXPECT_NE(std::string::npos, again->get<std::string>().find("index.html")) << host.output();
  // Read without a wait: the log line has to be out by the time the second load has reported.
  EXPECT_NE(std::string::npos, host.errors().find("web process ended: crashed")) << host.output();
}

// Processes other than this one whose environment names the folder: every
// process a host launch starts inherits the host's XDG folders.
std::vector<pid_t> processes_naming(const fs::path& folder) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // The digit test comes first, so stol is not reached for names that are not numbers.
    if (name.find_first_not_of("0123456789") != std::string::npos || std::stol(name) == getpid()) continue;
    // An environment that cannot be read comes back empty and so does not match.
    if (read_file(entry.path() / "environ").find(folder.string()) != std::string::npos) {
      found.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return found;
}

TEST_F(HostTest, EndsEveryProcessItStarted) {
  const fs::path script = dir_ / "loaded.js";
  std::ofstream(script) << R"(console.log("SONWICK-TEST " + JSON.stringify({ key: "loaded", value: true }));)";
  {
    // The inner block is the point of the test: its end runs the destructor whose cleanup is
    // checked below.
    HostProcess host(dir_, {{"SONWICK_TEST_SCRIPT", script.string()}});
    ASSERT_TRUE(host.report("loaded", 60s)) << host.output();
    // Long enough for the session's helpers to have started.
    std::this_thread::sleep_for(2s);
    // Proves that the search can find such processes, so the empty result after the block means
    // something.
    EXPECT_FALSE(processes_naming(dir_).empty()) << "the launch started no process to look for";
  }
  EXPECT_EQ(std::vector<pid_t>{}, processes_naming(dir_));
}

// Runs xdotool with these arguments; answers its exit status.
int xdotool(const std::string& arguments) { return std::system(("xdotool " + arguments).c_str()); }

// The top left corner of the window's content in root coordinates.
std::pair<int, int> origin(const X& x, Window window) {
  int left = 0;
  int top = 0;
  Window unused;
  XTranslateCoordinates(x.get(), window, DefaultRootWindow(x.get()), 0, 0, &left, &top, &unused);
  return {left, top};
}

TEST_F(HostTest, DragRegionsEditShortcutsAndTheQuitShortcut) {
  const fs::path script = write_script(dir_, "drag-and-keys", Json::object());
  HostProcess host(dir_, {{"SONWICK_TEST_SCRIPT", script.string()}});
  ASSERT_TRUE(host.report("ready", 60s)) << host.output();
  X x;
  ASSERT_NE(nullptr, x.get());
  const auto window = x.wait_for("Sonwick", 5s);
  ASSERT_TRUE(window);
  std::this_thread::sleep_for(300ms);

  // A press on the region drags the window along.
  auto [left, top] = origin(x, *window);
  // Asserted, so a missing xdotool stops the test here and not at a confusing later check.
  ASSERT_EQ(0, xdotool("mousemove " + std::to_string(left + 400) + " " + std::to_string(top + 350) + " mousedown 1"));
  std::this_thread::sleep_for(300ms);
  // The drag is made in two steps with pauses, so that the window sees motion while the button is
  // held.
  xdotool("mousemove " + std::to_string(left + 450) + " " + std::to_string(top + 380));
  std::this_thread::sleep_for(200ms);
  xdotool("mousemove " + std::to_string(left + 500) + " " + std::to_string(top + 400));
  std::this_thread::sleep_for(300ms);
  xdotool("mouseup 1");
  std::this_thread::sleep_for(500ms);
  const auto [moved_left, moved_top] = origin(x, *window);
  // The pointer went from 400,350 to 500,400 relative to the old corner, so the window must have
  // moved by 100 and 50.
  EXPECT_EQ(left + 100, moved_left);
  EXPECT_EQ(top + 50, moved_top);

  // A press on a button inside the region reaches the button and drags nothing.
  xdotool("mousemove " + std::to_string(moved_left + 320) + " " + std::to_string(moved_top + 320) + " mousedown 1");
  std::this_thread::sleep_for(300ms);
  xdotool("mousemove " + std::to_string(moved_left + 370) + " " + std::to_string(moved_top + 370));
  std::this_thread::sleep_for(300ms);
  xdotool("mouseup 1");
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(host.report("button-pressed", 5s)) << host.output();
  // The pointer moved by 50 in both directions with the button down, yet the window must stay
  // where it was.
  EXPECT_EQ(std::make_pair(moved_left, moved_top), origin(x, *window));

  // Select all, copy and paste work in a text field.
  xdotool("mousemove " + std::to_string(moved_left + 400) + " " + std::to_string(moved_top + 515) + " click 1");
  std::this_thread::sleep_for(300ms);
  // Other tests may open windows on the same display: take the keyboard back.
  const std::string focus = "windowfocus " + std::to_string(*window);
  xdotool(focus);
  xdotool("type --delay 30 hello");
  // End drops the selection and puts the caret behind "hello", so the paste gives "hellohello".
  // Without it the paste would replace the selected text and leave "hello".
  xdotool("key ctrl+a ctrl+c End ctrl+v");
  EXPECT_EQ(Json("hellohello"), host.report("field", 10s)) << host.output();

  // Ctrl+Q quits.
  xdotool(focus);
  xdotool("key ctrl+q");
  EXPECT_EQ(0, host.wait_exit(20s).value_or(-1)) << host.output();
}

// The inner size of the window, and the outer position of its frame.
std::pair<int, int> inner_size(const X& x, Window window) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(x.get(), window, &attributes);
  return {attributes.width, attributes.height};
}

TEST_F(HostTest, TheMainWindowKeepsItsSizeAndPositionAcrossRestarts) {
  // Lies below the folder that HostProcess sets as XDG_CONFIG_HOME.
  const fs::path stored = dir_ / "config" / "com.ardenvale.musicplayer" / "window.json";
  const fs::path script = write_script(dir_, "drag-and-keys", Json::object());
  {
    HostProcess host(dir_, {{"SONWICK_TEST_SCRIPT", script.string()}});
    ASSERT_TRUE(host.report("ready", 60s)) << host.output();
    X x;
    const auto window = x.wait_for("Sonwick", 5s);
    ASSERT_TRUE(window);
    xdotool("windowsize " + std::to_string(*window) + " 1100 740");
    xdotool("windowmove " + std::to_string(*window) + " 130 90");
    // Saved a moment after the last change: wait until the record says so.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      // A missing or half-written record is discarded by the parser, and the loop tries again.
      const auto record = Json::parse(fs::exists(stored) ? read_file(stored) : "", nullptr, false);
      if (!record.is_discarded() && record.value("width", 0) == 1100 && record.value("height", 0) == 740 &&
          record.value("x", 0) == 130 && record.value("y", 0) == 90) {
        break;
      }
      // Ends the wait after 20 s and shows the last record, which tells a wrong value from a
      // missing file.
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << (fs::exists(stored) ? read_file(stored) : "no record");
      std::this_thread::sleep_for(50ms);
    }
    xdotool("windowfocus " + std::to_string(*window));
    xdotool("key ctrl+q");
    ASSERT_EQ(0, host.wait_exit(20s).value_or(-1)) << host.output();
  }
  {
    // Same folder as before, so this launch finds the record the first one saved.
    HostProcess host(dir_, {{"SONWICK_TEST_SCRIPT", script.string()}});
    ASSERT_TRUE(host.report("ready", 60s)) << host.output();
    X x;
    const auto window = x.wait_for("Sonwick", 5s);
    ASSERT_TRUE(window);
    EXPECT_EQ(std::make_pair(1100, 740), inner_size(x, *window));
    EXPECT_EQ(std::make_pair(130, 90), origin(x, *window));
  }
  // A record from a larger monitor that is gone: the window comes back on
  // the screen there is, within it.
  {
    // Written while no host is running, so the record is not saved over before the launch reads
    // it.
    std::ofstream(stored, std::ios::trunc) << R"({"x":4000,"y":3000,"width":1300,"height":900,"maximized":false})";
    HostProcess host(dir_, {{"SONWICK_TEST_SCRIPT", script.string()}});
    ASSERT_TRUE(host.report("ready", 60s)) << host.output();
    X x;
    const auto window = x.wait_for("Sonwick", 5s);
    ASSERT_TRUE(window);
    const Screen* screen = DefaultScreenOfDisplay(x.get());
    const auto [left, top] = origin(x, *window);
    const auto [width, height] = inner_size(x, *window);
    // The size is kept and only the position changes, so the test display must be at least 1300 by
    // 900.
    EXPECT_EQ(std::make_pair(1300, 900), std::make_pair(width, height));
    // On a screen of 1920 by 1080, for example, left may be at most 620 and top at most 180.
    EXPECT_TRUE(left >= 0 && top >= 0 && left + width <= screen->width && top + height <= screen->height)
        << left << "," << top << " " << width << "x" << height;
  }
}

TEST(ShippedHost, HasNoTestScriptHook) {
  // The hook injects a script with bridge access into every app page; only
  // the test build of the host may carry it.
  const std::string shipped = read_file(SONWICK_SHIPPED_EXECUTABLE);
  // read_file gives an empty string for a missing file, and the search below would then pass
  // without having looked at anything.
  ASSERT_FALSE(shipped.empty());
  EXPECT_EQ(std::string::npos, shipped.find("SONWICK_TEST_SCRIPT"));
  // The counter-check: the same search finds the name in the test build, so its absence from the
  // shipped one is a real result.
  EXPECT_NE(std::string::npos, read_file(SONWICK_EXECUTABLE).find("SONWICK_TEST_SCRIPT"));
}

// Needs no display and therefore does not use the fixture, which would skip it; it makes and
// removes its own folder.
TEST(HostStartFailure, EndsWith101AndADiagnostic) {
  const fs::path dir = temporary_directory();
  std::optional<int> status;
  std::string errors;
  {
    const char* display = std::getenv("DISPLAY");
    // Copied, because the pointer from getenv need not stay valid once the variable is removed.
    const std::string saved = display ? display : "";
    // Removed in this process because the host inherits its environment at the fork, and the env
    // argument can set variables but not remove them.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    HostProcess host(dir, {});
    // The host has been forked by now, so putting the variable back cannot reach it, and later
    // tests find their display again.
    if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
    status = host.wait_exit(20s);
    // The exit can be noticed before the reader thread has stored the last lines, so it gets a
    // moment to catch up.
    std::this_thread::sleep_for(100ms);
    errors = host.errors();
  }
  fs::remove_all(dir);
  // 101 is the host's own code for a failed start. A timeout would give -1, and a host that could
  // not be executed 127.
  EXPECT_EQ(101, status.value_or(-1));
  EXPECT_NE(std::string::npos, errors.find("sonwick: cannot start")) << errors;
}

}  // namespace
