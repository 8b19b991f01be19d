// Small helpers of the audio tests: temporary folders, WAV files made in the test,
// outside programs, and the virtual sound card.
#pragma once

#include "tests/support/TestFolder.h"

#include "platform/media/WaveDevice.h"
#include "platform/media/WaveFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>
#include "tests/support/ChildWait.h"

namespace audiotest {

// Owns one folder on disk: the constructor makes it and the destructor deletes it with its
// contents. Pass it by reference, as MakeFile does, because the destructor of a copy would delete
// the folder while the original still uses it.
class TempDir {
 public:
  TempDir() {
    m_path = testsupport::MakeTestFolder("halvio-audio");
  }
  ~TempDir() { std::filesystem::remove_all(m_path); }
  // Division binds tighter than addition, so "wav," + dir / "a.wav" first joins folder and name
  // and then puts the kind in front.
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// Appends the low byte first and drops what lies above the given count: PutLE(out, 0x0102, 2)
// pushes 02 and then 01.
inline void PutLE(std::vector<BYTE>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// A canonical 44-byte-header WAV file (16-byte "fmt " chunk), as common tools write it.
inline void WriteWav(const std::string& path, const WAVEFORMATEX& f, const std::vector<BYTE>& pcm,
                     uint32_t fmtChunkSize = 16) {
  std::vector<BYTE> out;
  auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
  tag("RIFF");
  // The RIFF size counts what follows this field: "WAVE" (4), the fmt chunk header (8) and body,
  // the data chunk header (8) and the samples. With the default 16-byte fmt chunk that is 36 plus
  // the sample bytes.
  PutLE(out, 4 + 8 + fmtChunkSize + 8 + static_cast<uint32_t>(pcm.size()), 4);
  tag("WAVE");
  tag("fmt ");
  PutLE(out, fmtChunkSize, 4);
  PutLE(out, f.wFormatTag, 2);
  PutLE(out, f.nChannels, 2);
  PutLE(out, f.nSamplesPerSec, 4);
  PutLE(out, f.nAvgBytesPerSec, 4);
  PutLE(out, f.nBlockAlign, 2);
  PutLE(out, f.wBitsPerSample, 2);
  // Pads a longer fmt chunk with zeros; 18 adds two bytes. A size below 16 would not match the 16
  // bytes already written above.
  for (uint32_t i = 16; i < fmtChunkSize; ++i) out.push_back(0);
  tag("data");
  PutLE(out, static_cast<uint32_t>(pcm.size()), 4);
  out.insert(out.end(), pcm.begin(), pcm.end());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), out.size());
}

// 16-bit PCM that never repeats within a few seconds and never starts with silence.
inline std::vector<BYTE> TestSignal(const WAVEFORMATEX& f, double seconds) {
  const size_t frames = static_cast<size_t>(f.nSamplesPerSec * seconds);
  std::vector<BYTE> pcm;
  pcm.reserve(frames * f.nBlockAlign);
  // The fixed seed gives the same bytes in each run, so a failure can be repeated.
  uint32_t noise = 12345;
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < f.nChannels; ++c) {
      noise = noise * 1103515245u + 12345u;
      const double t = static_cast<double>(i) / f.nSamplesPerSec;
      // The sine gives up to 8000 and the noise -1000 to 1000, so the sum stays within 9000 and
      // fits 16 bits. Channel 0 gets 220 Hz and channel 1 gets 330 Hz, which makes swapped
      // channels visible.
      int v = static_cast<int>(8000 * std::sin(2 * M_PI * (220 + 110 * c) * t)) + static_cast<int>((noise >> 16) % 2001) - 1000;
      if (v == 0) v = 1;
      if (f.wBitsPerSample == 8) {
        // 8-bit WAV samples are unsigned around 128. The division leaves -35 to 35, so the bytes
        // run from 93 to 163.
        pcm.push_back(static_cast<BYTE>(128 + v / 256));
      } else {
        PutLE(pcm, static_cast<uint16_t>(static_cast<int16_t>(v)), 2);
      }
    }
  }
  return pcm;
}

// A file that cannot be opened gives an empty vector, so callers check the size before they index.
inline std::vector<BYTE> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a program with arguments (no shell); returns its exit status, output in *out.
inline int RunProgram(const std::vector<std::string>& argv, std::string* out = nullptr) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    // Output and error text share one pipe, so a failed check can print both.
    dup2(pipefd[1], 1);
    dup2(pipefd[1], 2);
    close(pipefd[0]);
    close(pipefd[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached when execvp fails. _exit leaves without running the exit handlers or flushing the
    // stdio buffers copied from the parent.
    _exit(127);
  }
  // The parent must drop its own write end, or the read below would never see the end of the
  // output.
  close(pipefd[1]);
  // Read before waiting: a child that fills the pipe blocks until someone drains it and would
  // never exit.
  const std::string text = testsupport::ReadToEnd(pipefd[0], 60000, argv[0]);
  close(pipefd[0]);
  const int status = testsupport::WaitChild(pid, 10000, argv[0]);
  if (out) *out = text;
  // A child ended by a signal has no exit status and is reported as -1, the same value as a failed
  // pipe.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// "command -v" is a shell builtin, hence the sh. The name goes into the command unquoted, so it
// has to be a plain word.
inline bool HaveProgram(const char* name) {
  std::string out;
  return RunProgram({"sh", "-c", std::string("command -v ") + name}, &out) == 0;
}

// Installs a fast virtual sound card for the test's lifetime.
class VirtualCard {
 public:
  explicit VirtualCard(double speed = 8.0) : card(std::make_shared<VirtualSoundCard>(speed)) {
    VirtualSoundCard::Install(card);
  }
  ~VirtualCard() { VirtualSoundCard::Install(nullptr); }
  std::shared_ptr<VirtualSoundCard> card;
};

// Index of `needle` inside `hay`, or -1.
inline long long Find(const std::vector<BYTE>& hay, const std::vector<BYTE>& needle, size_t from = 0) {
  // Stops an empty needle from matching at once. Callers keep from within hay.size(), since the
  // search starts at that offset; the result still counts from the start of hay.
  if (needle.empty() || hay.size() < needle.size()) return -1;
  auto it = std::search(hay.begin() + from, hay.end(), needle.begin(), needle.end());
  return it == hay.end() ? -1 : it - hay.begin();
}

}  // namespace audiotest
