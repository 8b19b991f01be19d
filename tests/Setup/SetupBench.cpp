/*
 * Plays the part of the radio, mixer and profile store for tests, steered by plain fields: tests
 * preset levels, records and failure flags, and read back what was sent or stored. With failSends
 * set, messages, threshold calls and level changes all fail. Profile calls go through HostOf,
 * which picks either a real host or the in-memory map keyed "section/key". The free functions
 * below make sample files, and TempFolder gives a test its own state folder.
 */
#include "tests/Setup/SetupBench.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

// The type is recorded before the failure check, so sends that fail show up in `sent` too.
HRESULT SetupBench::SendRadioMessage(IPCRecord* record, int* reply) {
  sent.push_back(record->type());
  if (failSends) return E_FAIL;
  if (reply) *reply = 0;
  // The port sits above the low 16 bits and a 1 below it: port 3 answers 196609, and 0 means not
  // connected.
  if (record->type() == VM_GetConnectedType && reply) *reply = connected ? (port << 16) | 1 : 0;
  if (record->type() == VM_GetSignalStrengthType && reply) *reply = signal;
  // The mixer's levels, as the monitor answers them.
  if (record->type() == VM_GetMasterOutputVolumeType || record->type() == VM_GetWaveOutVolumeType) {
    const int* pair = record->type() == VM_GetMasterOutputVolumeType ? master : wave;
    record->Set("left", pair[0]);
    record->Set("right", pair[1]);
  }
  return S_OK;
}

HRESULT SetupBench::ClearThreshold() {
  if (failClear || failSends) return E_FAIL;
  m_bit = 0;
  return S_OK;
}

// The bit latches: with thresholdAbove 50, a level of 60 sets it, and it still reads 1 after the
// level drops to 40, until ClearThreshold. A failed query returns 1 and leaves `exceeded`
// untouched.
int SetupBench::QueryThreshold(int* exceeded) {
  if (failQuery || failSends) return 1;
  // The tone plays through the level set last into the radio's input.
  if (lastLevel > thresholdAbove) m_bit = 1;
  *exceeded = m_bit;
  return 0;
}

HRESULT SetupBench::Pair(int* pair, int previous[2], const int level[2]) {
  if (failSends) return E_FAIL;
  previous[0] = pair[0], previous[1] = pair[1];
  pair[0] = level[0], pair[1] = level[1];
  return S_OK;
}

// An unknown name gets the defaults and is stored with them, so asking also creates the record. A
// stored record must hold at least four values.
void SetupBench::GetAudioDeviceSettings(const std::string& name, int values[4]) {
  auto it = records.find(name);
  const std::vector<int> v = it == records.end() ? std::vector<int>{0, 28, 30, 30} : it->second;
  if (it == records.end()) records[name] = v;
  for (int i = 0; i < 4; ++i) values[i] = v[static_cast<size_t>(i)];
}

bool SetupBench::AcquireSetupMutex() {
  if (mutexTaken) return false;
  ++mutexHolds;
  return true;
}

// With a host set, an empty hostSections sends every section to it; otherwise only the listed ones
// go there. Null means the in-memory map.
IProfileHost* SetupBench::HostOf(const std::string& section) const {
  if (!profileHost || hostSections.empty()) return profileHost;
  return std::find(hostSections.begin(), hostSections.end(), section) != hostSections.end() ? profileHost : nullptr;
}

void SetupBench::DeleteProfileSection(const std::string& s) {
  if (IProfileHost* host = HostOf(s)) {
    host->DeleteProfileSection(s);
    return;
  }
  // The slash keeps section "A" from also erasing the keys of "AB".
  const std::string prefix = s + "/";
  for (auto it = profile.begin(); it != profile.end();)
    it = it->first.compare(0, prefix.size(), prefix) == 0 ? profile.erase(it) : std::next(it);
}

int SetupBench::GetProfileInt(const std::string& s, const std::string& k, int def) {
  if (IProfileHost* host = HostOf(s)) return host->GetProfileInt(s, k, def);
  auto it = profile.find(s + "/" + k);
  // The default covers only a missing key; stored text that is no number reads as 0.
  return it == profile.end() ? def : std::atoi(it->second.c_str());
}

std::string SetupBench::GetProfileString(const std::string& s, const std::string& k, const std::string& def) {
  if (IProfileHost* host = HostOf(s)) return host->GetProfileString(s, k, def);
  auto it = profile.find(s + "/" + k);
  return it == profile.end() ? def : it->second;
}

void SetupBench::WriteProfileString(const std::string& s, const std::string& k, const std::string& v) {
  if (IProfileHost* host = HostOf(s)) host->WriteProfileString(s, k, v);
  else profile[s + "/" + k] = v;
}

// At 44100 samples a second, 11025 Hz with amplitude 1000 and offset 5 gives 1005 at n = 1.
// Amplitude plus offset must fit 16 bits.
std::vector<std::int16_t> Sine(double freq, double amplitude, int count, double offset) {
  std::vector<std::int16_t> v(static_cast<size_t>(count));
  for (int n = 0; n < count; ++n)
    v[static_cast<size_t>(n)] =
        static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * M_PI * freq * n / 44100.0) + offset));
  return v;
}

void WriteRaw(const std::string& path, const std::vector<std::int16_t>& samples) {
  std::ofstream f(path, std::ios::binary);
  for (std::int16_t s : samples) {
    // Low byte first whatever the machine's order: -2 becomes FE FF.
    const unsigned char b[2] = {static_cast<unsigned char>(s & 0xFF), static_cast<unsigned char>((s >> 8) & 0xFF)};
    f.write(reinterpret_cast<const char*>(b), 2);
  }
}

namespace {
void Put32(std::ofstream& f, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) f.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put16(std::ofstream& f, std::uint16_t v) {
  f.put(static_cast<char>(v & 0xFF));
  f.put(static_cast<char>(v >> 8));
}
}  // namespace

void WriteStereoWav(const std::string& path, const std::vector<std::int16_t>& left, const std::vector<std::int16_t>& right) {
  // The longer channel's tail is dropped.
  const size_t frames = std::min(left.size(), right.size());
  const std::uint32_t data = static_cast<std::uint32_t>(frames * 4);
  std::ofstream f(path, std::ios::binary);
  f.write("RIFF", 4);
  // The size leaves out the first 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for the data
  // header make 36, so 100 frames give 436.
  Put32(f, 36 + data);
  f.write("WAVEfmt ", 8);
  Put32(f, 16);
  Put16(f, 1);
  Put16(f, 2);
  Put32(f, 44100);
  Put32(f, 44100 * 4);
  Put16(f, 4);
  Put16(f, 16);
  f.write("data", 4);
  Put32(f, data);
  for (size_t i = 0; i < frames; ++i) {
    Put16(f, static_cast<std::uint16_t>(left[i]));
    Put16(f, static_cast<std::uint16_t>(right[i]));
  }
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "setup-test-XXXXXX").string();
  m_path = ::mkdtemp(pattern.data());
  setenv("HALVIO_STATE_DIR", (m_path + "/state").c_str(), 1);
  std::filesystem::create_directories(m_path + "/state");
}

// The error code keeps a failed removal from throwing out of the destructor. The variable is
// unset, not restored, so lifetimes of two folders must not overlap.
TempFolder::~TempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
  unsetenv("HALVIO_STATE_DIR");
}
