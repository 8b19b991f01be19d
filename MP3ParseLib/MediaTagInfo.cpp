#include "MP3ParseLib/MediaTagInfo.h"

#include <cstdlib>
#include <cstring>

#include "MP3ParseLib/ID3FrameEdit.h"
#include "MP3ParseLib/ID3Genres.h"
#include "MP3ParseLib/IMP3Parser.h"
#include "MP3ParseLib/TextUtil.h"

namespace {

// Frames the program itself owns: dropped and written again from the record.
constexpr const char* kOwnFrames[] = {
  "XXX_Sintor CDDB Lookup String", "XXX_Sintor User Album", "XXX_Sintor User Artist",
  "XXX_Sintor User Genre", "XXX_Sintor CDDB Genre", "XXX_Sintor User Composer",
  "XXX_Sintor ISRC", "XXX_Sintor ID", "XXX_Sintor ID2", "XXX_Sintor Internet ID",
};

// User text frames the program only removes, and those it writes from the record.
constexpr const char* kDroppedUserTexts[] = {
  "Sintor CDDB Lookup String", "Sintor User Album", "Sintor User Artist", "Sintor User Genre",
  "Sintor User Composer", "Sintor ID",
};

// The leading number of a text ("5" of "5/12"), -1 when it does not start with one.
long LeadingNumber(const std::string& text) {
  if (text.empty() || text[0] < '0' || text[0] > '9')
    return -1;
  return std::strtol(text.c_str(), nullptr, 10);
}

// The genre number a genre frame's text stands for: "(n)", "n" or a genre's name.
int GenreOfFrame(const std::string& text) {
  std::string t = Trim(text);
  if (!t.empty() && t[0] == '(')
    return static_cast<int>(LeadingNumber(t.substr(1)));
  if (long n = LeadingNumber(t); n >= 0)
    return static_cast<int>(n);
  for (int i = 0; i < GetID3GenreCount(); ++i)
    if (EqualsNoCase(t, GetID3GenreName(i)))
      return i;
  return -1;
}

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
  // Version 3 and 4 tags are edited frame by frame, so that every frame this record does not
  // hold stays as it was; other tags go through the tag library.
  ID3FrameEdit edit;
  if (edit.Load(fileName))
    return WriteFrames(edit) ? S_OK : E_FAIL;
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

bool MediaTagInfo::WriteFrames(ID3FrameEdit& edit) const {
  for (const char* description : kDroppedUserTexts)
    edit.RemoveUserText(description);
  const std::pair<const char*, const std::string*> own[] = {
    {"Sintor CDDB Genre", &cddbGenre}, {"Sintor ID2", &id2}, {"Sintor Internet ID", &internetId},
    {"Sintor ISRC", &isrc},
  };
  for (const auto& [description, value] : own) {
    if (value->empty())
      edit.RemoveUserText(description);
    else
      edit.SetUserText(description, *value);
  }
  const std::pair<const char*, const std::string*> texts[] = {
    {"TALB", &album}, {"TOAL", &album}, {"TOPE", &artist}, {"TPE1", &artist},
    {"TIT2", &title}, {"TCOM", &composer},
  };
  for (const auto& [id, value] : texts)
    if (!value->empty())
      edit.SetText(id, *value);
  std::string now;
  if (!genre.empty()) {
    int number = FindID3GenreIndex(genre.c_str());
    if (!edit.GetText("TCON", now) || GenreOfFrame(now) != number)
      edit.SetText("TCON", "(" + std::to_string(number) + ")");
  }
  // "5/12" already says track 5.
  if (!trackNumber.empty() &&
      (!edit.GetText("TRCK", now) || LeadingNumber(now) < 0 || LeadingNumber(now) != LeadingNumber(trackNumber)))
    edit.SetText("TRCK", trackNumber);
  return edit.Save();
}
