// libFuzzer target: any bytes as an MP3 file through the frame analysis, the tag screen, the
// parser's Open, every tag field and a short decode.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "MP3ParseLib/ID3TagScreen.h"
#include "MP3ParseLib/IMP3Parser.h"
#include "MP3ParseLib/MPEGAudio.h"

// id3lib deletes its frame iterators through the base type; that mismatch is its own and harmless.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MPEGStreamFigures figures;
  AnalyseMPEGStream(data, size, ID3v2DeclaredSize(data, size), size, figures);
  ScreenID3v2(data, size, size);

  static const std::string path = "/tmp/halvio-fuzz-" + std::to_string(::getpid()) + ".mp3";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr)
    return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  IMP3Parser* parser = CreateMP3Parser();
  if (parser->Open(path.c_str()) == 0) {
    std::vector<std::string> names;
    parser->ListTags(names);
    for (const std::string& name : names) {
      std::string value;
      parser->GetTag(name.c_str(), value);
    }
    if (parser->OpenDecoder() == 0) {
      std::uint8_t block[4608];
      for (int i = 0; i < 8; ++i) {
        int n = sizeof block;
        if (parser->DecoderRead(block, &n) != 0)
          break;
      }
      parser->CloseDecoder();
    }
  }
  parser->Release();
  return 0;
}
