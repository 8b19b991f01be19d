// mediainfo FILE...                    prints what the media information reader finds
// mediainfo --set FIELD=VALUE ... FILE  writes tag fields (by name) into an MP3 file
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "AudioParseLib/MediaInfo.h"
#include "MP3ParseLib/IMP3Parser.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: mediainfo FILE...\n       mediainfo --set FIELD=VALUE ... FILE\n");
  return 2;
}

// The general reader supplies the type, duration and bit rate; for MP3 files the tag parser is
// then asked for the duration, sample rate and tag names. If that parser cannot open the file, the
// first reader's values stand and the sample rate and tag lines are left out.
int Show(const char* file) {
  MediaInfo info;
  if (info.parse(file) != 1) {
    std::printf("%s: not recognised (type 0)\n", file);
    return 1;
  }
  double seconds = info.duration;
  long sampleRate = 0;
  int vbr = info.mediaType == kMediaMP3Variable ? 1 : 0;
  std::vector<std::string> names;
  IMP3Parser* parser = nullptr;
  if (info.mediaType == kMediaMP3Constant || info.mediaType == kMediaMP3Variable) {
    parser = CreateMP3Parser();
    if (parser != nullptr && parser->Open(file) == 0) {
      parser->GetDuration(&seconds);
      parser->ListTags(names);
      if (parser->OpenDecoder() == 0) {
        WAVEFORMATEX format{};
        parser->GetFormat(&format);
        sampleRate = static_cast<long>(format.nSamplesPerSec);
        parser->CloseDecoder();
      }
    }
  }
  std::printf("file: %s\n", file);
  std::printf("media type: %d\n", info.mediaType);
  std::printf("duration ms: %lld\n", static_cast<long long>(seconds * 1000));
  std::printf("bit rate: %d\n", info.bitRate);
  if (sampleRate != 0)
    std::printf("sample rate: %ld\n", sampleRate);
  std::printf("channels: %d\n", info.channels);
  std::printf("vbr: %d\n", vbr);
  if (!info.lookupString.empty())
    std::printf("lookup string: %s\n", info.lookupString.c_str());
  // Names are filled only after a successful Open, so the parser is not null inside this loop.
  for (const std::string& name : names) {
    std::string value;
    parser->GetTag(name.c_str(), value);
    std::printf("tag %s: %s\n", name.c_str(), value.c_str());
  }
  if (parser != nullptr)
    parser->Release();
  return 0;
}

// Needs at least four arguments: the program, --set, one field and the file, which comes last.
int Set(int argc, char** argv) {
  if (argc < 4)
    return Usage();
  const char* file = argv[argc - 1];
  IMP3Parser* parser = CreateMP3Parser();
  if (parser == nullptr || parser->Open(file) != 0) {
    std::fprintf(stderr, "%s: cannot open\n", file);
    if (parser != nullptr)
      parser->Release();
    return 1;
  }
  int rc = 0;
  // Skipping a repeated --set accepts both "--set A=1 B=2 f" and "--set A=1 --set B=2 f".
  for (int i = 1; i < argc - 1; ++i) {
    if (std::strcmp(argv[i], "--set") == 0)
      continue;
    const char* eq = std::strchr(argv[i], '=');
    if (eq == nullptr) {
      parser->Release();
      return Usage();
    }
    // The first equals sign splits the argument, so A=b=c gives the field A the value b=c.
    std::string name(argv[i], static_cast<std::size_t>(eq - argv[i]));
    // An empty value removes the field.
    HRESULT hr = eq[1] == '\0' ? parser->RemoveTag(name.c_str()) : parser->SetTag(name.c_str(), eq + 1);
    if (hr != 0) {
      std::fprintf(stderr, "%s: cannot set\n", name.c_str());
      rc = 1;
    }
  }
  // Runs even when a field was refused, so the accepted ones are still written while rc stays 1.
  if (parser->UpdateTags() != 0) {
    std::fprintf(stderr, "%s: the tag could not be written\n", file);
    rc = 1;
  }
  parser->Release();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2)
    return Usage();
  if (std::strcmp(argv[1], "--set") == 0)
    return Set(argc, argv);
  int rc = 0;
  // Or-ing the results shows the remaining files after a failure and still returns 1.
  for (int i = 1; i < argc; ++i)
    rc |= Show(argv[i]);
  return rc;
}
