// Benchmarks of the native file commands and the workspace scan, with the
// answer text the bridge sends. Run:
//   build/h-files/host/src/commands/bench/sonwick_file_bench
// The folder scan is compared with `find DIR -type f -printf '%s %T@ %p\n'`
// over the same generated tree in the same run (warm cache).
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands/file_commands.hpp"
#include "commands/local_files.hpp"
#include "commands/tests/fakes.hpp"
#include "commands/tests/temp_dir.hpp"
#include "core/bridge_protocol.hpp"
#include "core/dispatcher.hpp"

namespace sonwick {
namespace {

using testing::CommandHarness;
using testing::TempDir;

// 20,000 files: 10,000 audio files, 2,000 lyric files beside them, 8,000
// others (covers, notes), in 50 singers x 10 albums of 40 files each.
const TempDir& music_tree() {
  static const TempDir* tree = [] {
    auto* dir = new TempDir;
    int audio = 0;
    for (int singer = 0; singer < 50; ++singer) {
      for (int album = 0; album < 10; ++album) {
        const std::string folder = "歌手 " + std::to_string(singer) + "/专辑 " + std::to_string(album) + "/";
        dir->mkdir(folder);
        for (int i = 0; i < 20; ++i, ++audio) {
          const std::string stem = folder + std::to_string(i) + " 歌曲";
          dir->write(stem + (i % 3 == 0 ? ".MP3" : ".flac"), "ID3");
          if (audio % 5 == 0) dir->write(stem + ".lrc", "[00:01.00]歌词");
          else dir->write(stem + ".jpg", "jpg");
        }
      }
    }
    return dir;
  }();
  return *tree;
}

// 5,000 audio files under songs/, half with lyrics under lyrics/, and a
// 5,000-row song sheet naming each (some with other case and backslashes).
const TempDir& workspace_tree() {
  static const TempDir* tree = [] {
    auto* dir = new TempDir;
    for (const char* folder : {"artists", "albums", "songs", "lyrics"}) dir->mkdir(folder);
    std::string sheet = "\xEF\xBB\xBF歌曲名,歌手名,专辑名,音轨号,音频文件,歌词文件,风格,语种\r\n";
    for (int singer = 0; singer < 50; ++singer) {
      for (int album = 0; album < 10; ++album) {
        const std::string folder = "歌手" + std::to_string(singer) + "/专辑" + std::to_string(album);
        dir->mkdir("songs/" + folder);
        dir->mkdir("lyrics/" + folder);
        for (int i = 0; i < 10; ++i) {
          const std::string name = std::to_string(i) + " 歌";
          dir->write("songs/" + folder + "/" + name + ".mp3", "ID3");
          if (i % 2 == 0) dir->write("lyrics/" + folder + "/" + name + ".lrc", "[00:01]");
          const std::string audio = i % 4 == 0 ? "Songs\\" + folder + "\\" + name + ".MP3" : "songs/" + folder + "/" + name + ".mp3";
          sheet += name + ",歌手" + std::to_string(singer) + ",专辑" + std::to_string(album) + "," + std::to_string(i) +
                   "," + audio + ",,,\r\n";
        }
      }
    }
    dir->write("音乐资料-歌曲.csv", sheet);
    return dir;
  }();
  return *tree;
}

// Runs a command as the dispatcher does; with `encode`, also writes the
// answer's text as the bridge sends it.
void bench_command(benchmark::State& state, const std::string& command, const Json& args, bool encode) {
  CommandHarness h;
  const auto spec = std::find_if(h.commands.begin(), h.commands.end(), [&](const CommandSpec& s) { return s.name == command; });
  for (auto _ : state) {
    CommandResult result = run_command(*spec, args, h.services);
    if (const auto* error = std::get_if<CommandError>(&result)) {
      state.SkipWithError(error->text.c_str());
      return;
    }
    if (encode) {
      std::string text = answer_of(1, result);
      benchmark::DoNotOptimize(text);
    }
    benchmark::DoNotOptimize(result);
  }
}

// The walk and the entries alone, without building the JSON answer.
void BM_ScanDirectoryEntries(benchmark::State& state) {
  for (auto _ : state) {
    auto entries = scan_directory_entries(music_tree().path());
    benchmark::DoNotOptimize(entries);
  }
}
BENCHMARK(BM_ScanDirectoryEntries)->Unit(benchmark::kMillisecond);

void BM_ScanAudioDirectory(benchmark::State& state) {
  bench_command(state, "scan_audio_directory", {{"directory", music_tree().path()}}, false);
}
BENCHMARK(BM_ScanAudioDirectory)->Unit(benchmark::kMillisecond);

void BM_ScanAudioDirectoryWithJson(benchmark::State& state) {
  bench_command(state, "scan_audio_directory", {{"directory", music_tree().path()}}, true);
}
BENCHMARK(BM_ScanAudioDirectoryWithJson)->Unit(benchmark::kMillisecond);

void BM_FindPrintf(benchmark::State& state) {
  const std::string command = "find '" + music_tree().path() + "' -type f -printf '%s %T@ %p\\n'";
  // find's own processor time, as the benchmark's CPU column only sees the
  // time spent reading its output.
  const auto children_cpu = [] {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  };
  const double before = children_cpu();
  for (auto _ : state) {
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ::pclose(pipe);
    benchmark::DoNotOptimize(output);
  }
  state.counters["find_cpu_ms"] = (children_cpu() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FindPrintf)->Unit(benchmark::kMillisecond);

void BM_ScanImportWorkspace(benchmark::State& state) {
  bench_command(state, "scan_import_workspace", {{"directory", workspace_tree().path()}}, true);
}
BENCHMARK(BM_ScanImportWorkspace)->Unit(benchmark::kMillisecond);

// 50 MB read into the JSON list the bridge sends, and encoded. Peak memory
// is the process's high-water mark; run this one alone to read it:
//   sonwick_file_bench --benchmark_filter=ReadLocalFileBytes
void BM_ReadLocalFileBytes50MB(benchmark::State& state) {
  static const TempDir dir;
  static const std::string file = dir.write_bytes("50MB.flac", 50'000'000, '\x7f');
  std::size_t encoded = 0;
  CommandHarness h;
  for (auto _ : state) {
    auto answer = h.run("read_local_file_bytes", {{"path", file}});
    std::string text = answer_of(1, command_ok(std::move(*answer.value)));
    encoded = text.size();
    benchmark::DoNotOptimize(text);
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["json_MB"] = static_cast<double>(encoded) / 1e6;
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_ReadLocalFileBytes50MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace sonwick

BENCHMARK_MAIN();
