/*
 * Splits and joins the CSV lines that describe sources, targets and commands, and opens the
 * producer or file writer a line asks for. The builders put the kind first and go through
 * JoinAudioFields, so a file name with commas or quotes comes back whole from SplitAudioString.
 * The two factories split a line just to learn its kind and pass the full string on to the chosen
 * class. The one shared state is the replaceable opener for "dcd" sources.
 */
#include "VidirIzo/AudioStrings.h"

#include "Argv.h"
#include "StrUtil.h"
#include "VidirIzo/CDCDProducer.h"
#include "VidirIzo/FileProducers.h"
#include "VidirIzo/FileWriters.h"
#include "VidirIzo/SoundInProducer.h"
#include "platform/media/WaveDevice.h"

#include <atomic>

// Each pass of the outer loop reads one field and its comma. An empty text gives no fields at all,
// so field 0 must not be used unchecked.
std::vector<std::string> SplitAudioString(const std::string& text) {
  std::vector<std::string> fields;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    std::string field;
    if (text[i] == '"') {
      // Quoted: doubled quotes are one, and line breaks stay as they are.
      for (++i; i < n; ++i) {
        if (text[i] != '"') {
          field.push_back(text[i]);
        } else if (i + 1 < n && text[i + 1] == '"') {
          field.push_back('"');
          ++i;
        } else {
          // Text between the closing quote and the next comma is still appended by the loop below:
          // "ab"c reads as abc.
          ++i;
          break;
        }
      }
    }
    while (i < n && text[i] != ',') field.push_back(text[i++]);
    fields.push_back(std::move(field));
    // Without the extra field, "a," would split into one field instead of two, because the outer
    // loop ends with the text.
    if (i < n && ++i == n) fields.emplace_back();  // a comma at the end: one empty field more
  }
  return fields;
}

std::string JoinAudioFields(std::initializer_list<std::string> fields) {
  std::string out;
  for (const std::string& f : fields) {
    // Compares addresses, not text, so only the first element goes without a comma, even if a
    // later one is equal to it.
    if (&f != fields.begin()) out.push_back(',');
    if (f.find_first_of(",\"\r\n") == std::string::npos) {
      out += f;
      continue;
    }
    out.push_back('"');
    for (char c : f) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
  return out;
}

bool IsAudioKind(const std::vector<std::string>& fields, const char* kind) {
  return !fields.empty() && StrCmpNoCase(fields[0].c_str(), kind) == 0;
}

namespace {
// Returns the caller's own string, so c_str() can be chained onto a builder and stays valid while
// that string lives unchanged.
std::string& Join(std::string& out, std::initializer_list<std::string> fields) {
  out = JoinAudioFields(fields);
  return out;
}

// A std::string must not be built from null, so a null file name becomes an empty field.
std::string Text(const char* s) { return s ? s : ""; }
std::string Num(long v) { return std::to_string(v); }

std::atomic<DCDProducerFactory> g_dcdFactory{nullptr};
}  // namespace

std::string& MakeACDTrackSource(std::string& out, long deviceId, int trackIndex) {
  return Join(out, {"acd", Num(deviceId), Num(trackIndex)});
}
std::string& MakeACDRangeSource(std::string& out, long deviceId, long start, long length) {
  return Join(out, {"acd", Num(deviceId), Num(start), Num(length)});
}
std::string& MakeACDDriveSource(std::string& out, long deviceId) { return Join(out, {"acd", Num(deviceId)}); }
std::string& MakeDCDTrackSource(std::string& out, long deviceId, int trackIndex) {
  return Join(out, {"dcd", Num(deviceId), Num(trackIndex)});
}
std::string& MakeDCDRangeSource(std::string& out, long deviceId, long start, long length) {
  return Join(out, {"dcd", Num(deviceId), Num(start), Num(length)});
}
std::string& MakeDCDDriveSource(std::string& out, long deviceId) { return Join(out, {"dcd", Num(deviceId)}); }
std::string& MakeMP3FileSource(std::string& out, const char* file) { return Join(out, {"mp3", Text(file)}); }
std::string& MakeWAVFileSource(std::string& out, const char* file) { return Join(out, {"wav", Text(file)}); }
std::string& MakeDSAFileSource(std::string& out, const char* file) { return Join(out, {"dsa", Text(file)}); }
std::string& MakeRecordSource(std::string& out, int device, int rate, int bits, int channels, double seconds) {
  return Join(out, {"rec", Num(device), Num(rate), Num(bits), Num(channels), FixedText(seconds)});
}
std::string& MakeMP3FileTarget(std::string& out, int quality, int bitrate, int vbr, const char* file) {
  return Join(out, {"mp3", Num(quality), Num(bitrate), Num(vbr), Text(file)});
}
std::string& MakeWAVFileTarget(std::string& out, const char* file) { return Join(out, {"wav", Text(file)}); }

// Passing null brings back CDCDProducer.
void SetDCDProducerFactory(DCDProducerFactory factory) { g_dcdFactory = factory; }

IAudioProducer* CreateAudioProducer(const std::string& source) {
  const auto fields = SplitAudioString(source);
  if (fields.empty()) return nullptr;
  if (IsAudioKind(fields, "mp3")) return CMP3Producer::Create(source);
  if (IsAudioKind(fields, "wav")) return CWAVProducer::Create(source);
  if (IsAudioKind(fields, "rec")) return CSoundInProducer::Create(source);
  if (IsAudioKind(fields, "dcd")) {
    // Read once into a local, so a change from another thread cannot turn it null between the test
    // and the call.
    DCDProducerFactory factory = g_dcdFactory;
    return factory ? factory(source) : CDCDProducer::Create(source);
  }
  // Kinds without a branch above, "acd" and "dsa" among them, end here.
  return nullptr;
}

IAudioConsumer* CreateAudioConsumer(const std::string& target, const WAVEFORMATEX& format) {
  const auto fields = SplitAudioString(target);
  // No check for an empty list is needed, since IsAudioKind answers false for one.
  if (IsAudioKind(fields, "mp3")) return CSave2MP3::Create(target, format);
  if (IsAudioKind(fields, "wav")) return CSave2WAV::Create(target, format);
  return nullptr;
}

int EnumerateRecordDevices(std::vector<std::string>& devices) {
  devices = WaveInDevice::DeviceNames();
  return static_cast<int>(devices.size());
}
