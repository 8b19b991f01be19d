/*
 * Translates between genre numbers and names through one table in which a name's position is its
 * number. FindID3GenreIndex falls back to "Other", so its result is always a valid index and
 * GetCanonicalGenreName uses it unchecked. GetID3GenreName answers a number outside the table with
 * an empty string instead.
 */
#include "MP3ParseLib/ID3Genres.h"

#include <string_view>

#include "MP3ParseLib/TextUtil.h"

namespace {

// The order is the numbering: inserting or moving a name would change the meaning of numbers
// already stored in files.
constexpr const char* kGenres[] = {
  "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop",
  "Jazz", "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap",
  "Reggae", "Rock", "Techno", "Industrial", "Alternative", "Ska", "Death Metal", "Pranks",
  "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz+Func", "Fusion", "Trance",
  "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise",
  "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock",
  "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream",
  "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle",
  "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi",
  "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
  "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival",
  "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock",
  "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera",
  "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam",
  "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle",
  "Duet", "Punk Rock", "Drum Solo", "Acapella", "Euro-House", "Dance Hall",
};
constexpr int kGenreCount = static_cast<int>(sizeof(kGenres) / sizeof(kGenres[0]));
static_assert(kGenreCount == 126);
// Position of "Other" in the table; it has to follow if the order ever changes.
constexpr int kOther = 12;

}  // namespace

int GetID3GenreCount() { return kGenreCount; }

const char* GetID3GenreName(int number) {
  return number >= 0 && number < kGenreCount ? kGenres[number] : "";
}

int FindID3GenreIndex(const char* name) {
  if (name == nullptr)
    return kOther;
  std::string_view given(name);
  for (int i = 0; i < kGenreCount; ++i)
    if (EqualsNoCase(given, kGenres[i]))
      return i;
  // Runs only after the exact pass, or "Pop-Folk" (53) would be taken for "Pop" (13). The lowest
  // number wins, so "Melodic Death Metal" gives "Metal" (9), not "Death Metal" (22).
  for (int i = 0; i < kGenreCount; ++i)
    if (ContainsNoCase(given, kGenres[i]))
      return i;
  return kOther;
}

void GetCanonicalGenreName(std::string& out, const char* name) {
  out = kGenres[FindID3GenreIndex(name)];
}
