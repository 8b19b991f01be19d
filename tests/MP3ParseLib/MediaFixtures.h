// Media files made on the spot for tests and benchmarks: PCM WAV files, and MP3 files
// encoded by the lame program.
#pragma once

#include "tests/support/TestFolder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "tests/support/ChildWait.h"

extern char** environ;

namespace fixtures {

namespace fs = std::filesystem;

// A fresh folder removed with everything in it at the end.
class TempDir {
public:
  TempDir() {
    path_ = testsupport::MakeTestFolder("halvio-mp3");
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
  fs::path path_;
};

// The argument vector of a program to spawn, ending in null; it points into args.
inline std::vector<char*> ArgVector(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Runs a program with an argument vector; its exit code, or -1.
inline int Run(const std::vector<std::string>& args, bool quiet = true) {
  std::vector<char*> argv = ArgVector(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return -1;
  const int status = testsupport::WaitChild(pid, 60000, args[0]);
  if (status < 0 || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

// Runs a program and returns what it wrote to its standard output; rc gets its exit code.
inline std::string RunCapture(const std::vector<std::string>& args, int* rc = nullptr) {
  int fds[2];
  if (::pipe(fds) != 0)
    return {};
  std::vector<char*> argv = ArgVector(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  if (spawned == 0)
    out = testsupport::ReadToEnd(fds[0], 60000, args[0]);
  ::close(fds[0]);
  int code = -1;
  if (spawned == 0) {
    const int status = testsupport::WaitChild(pid, 10000, args[0]);
    if (status >= 0 && WIFEXITED(status))
      code = WEXITSTATUS(status);
  }
  if (rc != nullptr)
    *rc = code;
  return out;
}

inline void PutLE(std::ofstream& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// 16-bit PCM with a tone that changes over time, so VBR encoders vary their rate.
inline void WriteWav(const std::string& path, int rate, int channels, std::uint32_t frames) {
  std::ofstream out(path, std::ios::binary);
  std::uint32_t data = frames * static_cast<std::uint32_t>(channels) * 2;
  out.write("RIFF", 4);
  PutLE(out, 36 + data, 4);
  out.write("WAVEfmt ", 8);
  PutLE(out, 16, 4);
  PutLE(out, 1, 2);
  PutLE(out, static_cast<std::uint32_t>(channels), 2);
  PutLE(out, static_cast<std::uint32_t>(rate), 4);
  PutLE(out, static_cast<std::uint32_t>(rate * channels * 2), 4);
  PutLE(out, static_cast<std::uint32_t>(channels * 2), 2);
  PutLE(out, 16, 2);
  out.write("data", 4);
  PutLE(out, data, 4);
  std::uint32_t seed = 12345;
  for (std::uint32_t i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / rate;
    double f = 220 + 660 * (0.5 + 0.5 * std::sin(t * 0.7));
    seed = seed * 1103515245 + 12345;
    double noise = ((seed >> 16) & 0x7FFF) / 32768.0 - 0.5;
    double quiet = std::fmod(t, 3.0) < 1.0 ? 0.05 : 1.0;
    auto s = static_cast<std::int16_t>(quiet * (9000 * std::sin(2 * M_PI * f * t) + 4000 * noise));
    for (int c = 0; c < channels; ++c)
      PutLE(out, static_cast<std::uint16_t>(s), 2);
  }
}

// A mono 8000 Hz WAV file of 32-bit float samples (format 3): not PCM, yet playable by the
// media framework.
inline void WriteFloatWav(const std::string& path, std::uint32_t frames) {
  std::ofstream out(path, std::ios::binary);
  std::uint32_t data = frames * 4;
  out.write("RIFF", 4);
  PutLE(out, 36 + data, 4);
  out.write("WAVEfmt ", 8);
  PutLE(out, 16, 4);
  PutLE(out, 3, 2);
  PutLE(out, 1, 2);
  PutLE(out, 8000, 4);
  PutLE(out, 32000, 4);
  PutLE(out, 4, 2);
  PutLE(out, 32, 2);
  out.write("data", 4);
  PutLE(out, data, 4);
  for (std::uint32_t i = 0; i < frames; ++i) {
    float s = 0.3f * static_cast<float>(std::sin(2 * M_PI * 440 * i / 8000.0));
    out.write(reinterpret_cast<const char*>(&s), 4);
  }
}

inline bool HaveProgram(const std::string& name) {
  return Run({"sh", "-c", "command -v " + name}) == 0;
}

// Encodes frames of PCM at rate with lame and the given options; true on success.
inline bool MakeMp3(const std::string& mp3, int rate, int channels, std::uint32_t frames,
                    const std::vector<std::string>& lameOptions) {
  std::string wav = mp3 + ".src.wav";
  WriteWav(wav, rate, channels, frames);
  std::vector<std::string> args{"lame", "--quiet", "--noreplaygain"};
  args.insert(args.end(), lameOptions.begin(), lameOptions.end());
  args.push_back(wav);
  args.push_back(mp3);
  int rc = Run(args);
  std::filesystem::remove(wav);
  return rc == 0;
}

inline std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Tags made and checked by an outside tag library (tagframes.py, with python3-mutagen): the
// file gets an ID3v2.version tag with text in the given encoding (0 Latin-1, 1 UTF-16,
// 3 UTF-8) holding a picture, a comment, an album artist, user text and private frames.
inline bool HaveTagLibrary() {
  return Run({"/usr/bin/python3", "-c", "import mutagen"}) == 0;
}
// With unsync (version 4), every frame is unsynchronised and the tag's header says so.
inline bool MakeOutsideTag(const std::string& script, const std::string& file, int version, int encoding,
                           bool unsync = false) {
  std::vector<std::string> args = {"/usr/bin/python3", script, "make", file, std::to_string(version), std::to_string(encoding)};
  if (unsync)
    args.push_back("unsync");
  return Run(args, false) == 0;
}
// True when AFTER holds BEFORE's version and every frame of it byte for byte but those named
// in changed (ids, or TXXX:description, comma-separated); values gets AFTER's text, comment
// and picture values as JSON, or the differences.
inline bool SameFramesBut(const std::string& script, const std::string& before, const std::string& after,
                          const std::string& changed, std::string& values) {
  int rc = -1;
  values = RunCapture({"/usr/bin/python3", script, "compare", before, after, changed}, &rc);
  return rc == 0;
}

}  // namespace fixtures
