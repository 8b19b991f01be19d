#include "MP3ParseLib/MediaTagInfo.h"

#include <cstring>

#include "MP3ParseLib/IMP3Parser.h"

namespace {

// Frames the program itself owns: dropped and written again from the record.
constexpr const char* kOwnFrames[] = {
  "XXX_Sintor CDDB Lookup String", "XXX_Sintor User Album", "XXX_Sintor User Artist",
  "XXX_Sintor User Genre", "XXX_Sintor CDDB Genre", "XXX_Sintor User Composer",
  "XXX_Sintor ISRC", "XXX_Sintor ID", "XXX_Sintor ID2", "XXX_Sintor Internet ID",
};

void Put(IMP3Parser* parser, const char* name, const std::string& value) {
  if (!value.empty())
    parser->SetTag(name, value.c_str());
}

}  // namespace

void MediaTagInfo::Clear() {
  std::memset(text, 0, sizeof text);
  for (std::string* s : {&cddbGenre, &genre, &album, &artist, &composer, &title, &lookupString,
                         &trackNumber, &internetId, &isrc, &id2})
    s->clear();
}

HRESULT MediaTagInfo::WriteTags(const char* fileName) const {
  IMP3Parser* parser = CreateMP3Parser();
  if (parser == nullptr)
    return E_FAIL;
  if (parser->Open(fileName) != S_OK) {
    parser->Release();
    return E_FAIL;
  }
  for (const char* name : kOwnFrames)
    parser->RemoveTag(name);
  // The user's composer and artist frames are replaced only by a value of ours, never
  // dropped for an empty field.
  if (!composer.empty())
    parser->RemoveTag("Composer");
  if (!artist.empty()) {
    parser->RemoveTag("Band");
    parser->RemoveTag("LeadArtist");
    parser->RemoveTag("OriginalArtist");
  }

  Put(parser, "Album", album);
  Put(parser, "OriginalAlbum", album);
  Put(parser, "OriginalArtist", artist);
  Put(parser, "LeadArtist", artist);
  Put(parser, "Title", title);
  Put(parser, "ContentType", genre);
  Put(parser, "XXX_Sintor CDDB Genre", cddbGenre);
  Put(parser, "Composer", composer);
  Put(parser, "TrackNumber", trackNumber);
  Put(parser, "XXX_Sintor ID2", id2);
  Put(parser, "XXX_Sintor Internet ID", internetId);
  Put(parser, "XXX_Sintor ISRC", isrc);

  HRESULT hr = parser->UpdateTags();
  parser->Release();
  return hr;
}
