// The field set the music library writes into a file's tag.
#pragma once

#include <string>

#include "platform/core/Types.h"

class ID3FrameEdit;

struct MediaTagInfo {
  char text[256] = {};  // the caller's own buffer; not written to the file
  std::string cddbGenre;
  std::string genre;
  std::string album;
  std::string artist;
  std::string composer;
  std::string title;
  std::string lookupString;
  std::string trackNumber;
  std::string internetId;
  std::string isrc;
  std::string id2;

  void Clear();
  // Rewrites the program's own frames and writes every non-empty field; the user's other
  // frames (album artist, pictures, comments, frames of other programs) stay byte for byte.
  HRESULT WriteTags(const char* fileName) const;

private:
  bool WriteFrames(ID3FrameEdit& edit) const;
};
