#include "MP3ParseLib/ID3LibContainer.h"

#include <id3.h>
#include <id3/reader.h>
#include <id3/tag.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <future>
#include <optional>
#include <thread>

#include "MP3ParseLib/ID3FrameEdit.h"
#include "MP3ParseLib/ID3Genres.h"
#include "MP3ParseLib/ID3TagScreen.h"
#include "Diag.h"
#include "MP3ParseLib/TextUtil.h"

namespace {

ID3Tag* Tag(void* p) { return static_cast<ID3Tag*>(p); }

struct FrameName {
  const char* name;
  ID3_FrameID id;
};

constexpr FrameName kFrameNames[kID3FrameNameCount] = {
  {"", ID3FID_NOFRAME},
  {"OriginalAlbum", ID3FID_ORIGALBUM},
  {"Publisher", ID3FID_PUBLISHER},
  {"EncodedBy", ID3FID_ENCODEDBY},
  {"EncoderSettings", ID3FID_ENCODERSETTINGS},
  {"OriginalFileName", ID3FID_ORIGFILENAME},
  {"Language", ID3FID_LANGUAGE},
  {"PartInSet", ID3FID_PARTINSET},
  {"Date", ID3FID_DATE},
  {"Time", ID3FID_TIME},
  {"RecordingDates", ID3FID_RECORDINGDATES},
  {"MediaType", ID3FID_MEDIATYPE},
  {"FileType", ID3FID_FILETYPE},
  {"NetRadioStation", ID3FID_NETRADIOSTATION},
  {"NetRadioOwner", ID3FID_NETRADIOOWNER},
  {"Lyricist", ID3FID_LYRICIST},
  {"OriginalArtist", ID3FID_ORIGARTIST},
  {"OriginalLyricist", ID3FID_ORIGLYRICIST},
  {"Subtitle", ID3FID_SUBTITLE},
  {"MixArtist", ID3FID_MIXARTIST},
  {"XXX_", ID3FID_USERTEXT},
  {"ContentGroup", ID3FID_CONTENTGROUP},
  {"Title", ID3FID_TITLE},
  {"LeadArtist", ID3FID_LEADARTIST},
  {"Band", ID3FID_BAND},
  {"Album", ID3FID_ALBUM},
  {"Year", ID3FID_YEAR},
  {"Conductor", ID3FID_CONDUCTOR},
  {"Composer", ID3FID_COMPOSER},
  {"Copyright", ID3FID_COPYRIGHT},
  {"ContentType", ID3FID_CONTENTTYPE},
  {"TrackNumber", ID3FID_TRACKNUM},
  {"Comment", ID3FID_COMMENT},
  {"WWWAudioFile", ID3FID_WWWAUDIOFILE},
  {"WWWArtist", ID3FID_WWWARTIST},
  {"WWWAudioSource", ID3FID_WWWAUDIOSOURCE},
  {"WWWCommercialInfo", ID3FID_WWWCOMMERCIALINFO},
  {"WWWCopyright", ID3FID_WWWCOPYRIGHT},
  {"WWWPublisher", ID3FID_WWWPUBLISHER},
  {"WWWPayment", ID3FID_WWWPAYMENT},
  {"WWWRadioPage", ID3FID_WWWRADIOPAGE},
  {"WWWUser", ID3FID_WWWUSER},
  {"InvolvedPeople", ID3FID_INVOLVEDPEOPLE},
  {"UnsyncedLyrics", ID3FID_UNSYNCEDLYRICS},
  {"Picture", ID3FID_PICTURE},
  {"GeneralObject", ID3FID_GENERALOBJECT},
  {"UniqueFileID", ID3FID_UNIQUEFILEID},
  {"PlayCounter", ID3FID_PLAYCOUNTER},
  {"Popularimeter", ID3FID_POPULARIMETER},
  {"GroupInReg", ID3FID_GROUPINGREG},
  {"CryptoReg", ID3FID_CRYPTOREG},
};

// The frame each name of the table stands for, as stored.
constexpr const char* kFrameIds[kID3FrameNameCount] = {
  "",     "TOAL", "TPUB", "TENC", "TSSE", "TOFN", "TLAN", "TPOS", "TDAT", "TIME", "TRDA",
  "TMED", "TFLT", "TRSN", "TRSO", "TEXT", "TOPE", "TOLY", "TIT3", "TPE4", "TXXX", "TIT1",
  "TIT2", "TPE1", "TPE2", "TALB", "TYER", "TPE3", "TCOM", "TCOP", "TCON", "TRCK", "COMM",
  "WOAF", "WOAR", "WOAS", "WCOM", "WCOP", "WPUB", "WPAY", "WORS", "WXXX", "IPLS", "USLT",
  "APIC", "GEOB", "UFID", "PCNT", "POPM", "GRID", "ENCR",
};

constexpr std::string_view kUserPrefix = "XXX_";
constexpr int kUserTextPosition = 20;
constexpr int kContentTypePosition = 30;
constexpr std::size_t kTextMax = 255;

thread_local std::function<void()> t_updatePump;

int FramePosition(std::string_view name) {
  for (int i = 1; i < kID3FrameNameCount; ++i)
    if (EqualsNoCase(name, kFrameNames[i].name))
      return i;
  return 0;
}

int PositionOfId(ID3_FrameID id) {
  for (int i = 1; i < kID3FrameNameCount; ++i)
    if (kFrameNames[i].id == id)
      return i;
  return -1;
}

// id3lib reports its own errors by exceptions in places; none may leave a tag operation.
template <typename F>
HRESULT Guarded(const char* what, F&& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    CommentPrintf("ID3 error %s At %d of %s\n", e.what(), __LINE__, what);
  } catch (...) {
    CommentPrintf("ID3 error %s At %d of %s\n", "unknown", __LINE__, what);
  }
  return E_FAIL;
}

// id3lib hands out and takes UTF-16 units in big-endian byte order whatever the host's.
void SwapUnits(unicode_t* units, std::size_t n) {
  if constexpr (std::endian::native == std::endian::little)
    for (std::size_t i = 0; i < n; ++i)
      units[i] = static_cast<unicode_t>((units[i] << 8) | (units[i] >> 8));
}

// The field that carries a frame's text: the text field, or the address of a link frame.
ID3Field* TextField(const ID3Frame* frame) {
  ID3Field* f = ID3Frame_GetField(frame, ID3FN_TEXT);
  return f != nullptr ? f : ID3Frame_GetField(frame, ID3FN_URL);
}

// Our text is UTF-8; frames hold single-byte Latin-1 or UTF-16.
bool ReadText(const ID3Field* field, std::string& out) {
  out.clear();
  if (field == nullptr)
    return false;
  if (ID3TE_IS_DOUBLE_BYTE_ENC(ID3Field_GetEncoding(field))) {
    unicode_t buf[kTextMax + 1] = {};
    // id3lib copies as many units as its size in bytes, reading past its own string: ask
    // for no more than the string holds.
    std::size_t units = ID3Field_Size(field) / 2;
    std::size_t n = ID3Field_GetUNICODE(field, buf, units < kTextMax ? units : kTextMax);
    if (n > kTextMax)
      n = kTextMax;
    SwapUnits(buf, n);
    out = Trim(Utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(buf), n)));
    return n > 0;
  }
  char buf[kTextMax + 1] = {};
  std::size_t n = ID3Field_GetASCII(field, buf, kTextMax);
  if (n > kTextMax)
    n = kTextMax;
  buf[n] = '\0';
  // The count may include the text's terminator.
  std::string_view raw(buf, std::strlen(buf));
  if (ID3Field_GetEncoding(field) == ID3TE_UTF8)
    out = Trim(raw);
  else
    out = Trim(Utf8FromLatin1(raw));
  return n > 0;
}

void WriteText(ID3Frame* frame, ID3Field* field, const char* value) {
  if (field == nullptr)
    return;
  std::string latin1;
  bool single = Latin1FromUtf8(value, latin1);
  ID3Field* enc = ID3Frame_GetField(frame, ID3FN_TEXTENC);
  if (single) {
    if (enc != nullptr)
      ID3Field_SetINT(enc, ID3TE_ISO8859_1);
    ID3Field_SetEncoding(field, ID3TE_ISO8859_1);
    ID3Field_SetASCII(field, latin1.c_str());
    return;
  }
  std::u16string wide = Utf16FromUtf8(value);
  std::vector<unicode_t> buf(wide.begin(), wide.end());
  buf.push_back(0);
  SwapUnits(buf.data(), buf.size());
  if (enc != nullptr)
    ID3Field_SetINT(enc, ID3TE_UTF16);
  ID3Field_SetEncoding(field, ID3TE_UTF16);
  ID3Field_SetUNICODE(field, buf.data());
}

std::string UserDescription(const ID3Frame* frame) {
  std::string d;
  ReadText(ID3Frame_GetField(frame, ID3FN_DESCRIPTION), d);
  return d;
}

constexpr std::size_t kCopyBlock = 65536;

// Runs an id3lib write; with a pump set it runs beside while this thread keeps pumping.
template <typename F>
HRESULT RunPumping(F write) {
  if (!t_updatePump)
    return write() == ID3E_NoError ? S_OK : E_FAIL;
  auto done = std::async(std::launch::async, [write] {
    try {
      return write();
    } catch (...) {
      return ID3E_NoFile;
    }
  });
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
    t_updatePump();
  return done.get() == ID3E_NoError ? S_OK : E_FAIL;
}

// Copies the file from offset on into out, pumping after the first block and every second one.
bool CopyAudio(const char* fileName, std::size_t offset, int out) {
  std::FILE* in = std::fopen(fileName, "rb");
  if (in == nullptr)
    return false;
  bool ok = fseeko(in, static_cast<off_t>(offset), SEEK_SET) == 0;
  std::vector<char> block(kCopyBlock);
  for (int n = 0; ok; ++n) {
    std::size_t got = std::fread(block.data(), 1, block.size(), in);
    if (got == 0) {
      ok = !std::ferror(in);
      break;
    }
    for (std::size_t done = 0; ok && done < got;) {
      ssize_t w = ::write(out, block.data() + done, got - done);
      ok = w > 0;
      if (ok)
        done += static_cast<std::size_t>(w);
    }
    if (t_updatePump && n % 2 == 0)
      t_updatePump();
  }
  std::fclose(in);
  return ok && ::fsync(out) == 0;
}

// id3lib fills the ID3v2 title, artist, album, year, genre and track from an ID3v1 tag
// when it cannot read them as single-byte text, and always the track: the ID3v2 text is put
// back, in one frame each.
constexpr std::pair<const char*, ID3_FrameID> kV1Shadowed[] = {
  {"TIT2", ID3FID_TITLE}, {"TPE1", ID3FID_LEADARTIST}, {"TALB", ID3FID_ALBUM},
  {"TYER", ID3FID_YEAR}, {"TCON", ID3FID_CONTENTTYPE}, {"TRCK", ID3FID_TRACKNUM},
};

void RestoreShadowedFrames(ID3Tag* tag, const std::vector<std::pair<std::string, std::string>>& texts) {
  for (const auto& [id, text] : texts) {
    ID3_FrameID wanted = ID3FID_NOFRAME;
    for (const auto& [name, fid] : kV1Shadowed)
      if (id == name)
        wanted = fid;
    if (wanted == ID3FID_NOFRAME)
      continue;
    std::vector<ID3Frame*> frames;
    if (ID3TagIterator* it = ID3Tag_CreateIterator(tag)) {
      while (ID3Frame* frame = ID3TagIterator_GetNext(it))
        if (ID3Frame_GetID(frame) == wanted)
          frames.push_back(frame);
      ID3TagIterator_Delete(it);
    }
    if (frames.empty())
      continue;
    for (std::size_t i = 0; i + 1 < frames.size(); ++i)
      if (ID3Frame* removed = ID3Tag_RemoveFrame(tag, frames[i]))
        ID3Frame_Delete(removed);
    ID3Frame* frame = frames.back();
    std::string now;
    ReadText(TextField(frame), now);
    if (now != Trim(text))
      WriteText(frame, TextField(frame), text.c_str());
  }
}

// id3lib's reading of a file served from its head and from blocks kept in memory: id3lib's own
// file reader asks the system for the position before every byte it reads.
class HeadReader final : public ID3_Reader {
public:
  explicit HeadReader(FileHead& head) : m_head(head), m_end(static_cast<pos_type>(head.fileSize())) {}
  void close() override {}
  pos_type getBeg() override { return 0; }
  pos_type getEnd() override { return m_end; }
  pos_type getCur() override { return m_cur; }
  pos_type setCur(pos_type pos) override { return m_cur = pos; }
  int_type peekChar() override {
    std::uint8_t c = 0;
    return m_head.ReadAt(m_cur, &c, 1) == 1 ? static_cast<int_type>(c) : END_OF_READER;
  }
  size_type readChars(char_type buf[], size_type len) override {
    auto got = static_cast<size_type>(m_head.ReadAt(m_cur, buf, len));
    m_cur += got;
    return got;
  }
  size_type readChars(char buf[], size_type len) override { return readChars(reinterpret_cast<char_type*>(buf), len); }

private:
  FileHead& m_head;
  pos_type m_end;
  pos_type m_cur = 0;
};

}  // namespace

const char* GetID3FrameName(int position) {
  return position >= 0 && position < kID3FrameNameCount ? kFrameNames[position].name : "";
}

void SetID3UpdatePump(std::function<void()> pump) { t_updatePump = std::move(pump); }

bool CopyFileTail(const char* fileName, std::size_t offset, int out) {
  return CopyAudio(fileName, offset, out);
}

ID3LibContainer::~ID3LibContainer() { Delete(); }

HRESULT ID3LibContainer::New() {
  Delete();
  return Guarded("ID3LibContainer::New", [&] {
    m_tag = ID3Tag_New();
    return m_tag != nullptr ? S_OK : E_FAIL;
  });
}

HRESULT ID3LibContainer::Delete() {
  if (m_tag != nullptr) {
    ID3Tag* tag = Tag(m_tag);
    m_tag = nullptr;
    Guarded("ID3LibContainer::Delete", [&] {
      ID3Tag_Delete(tag);
      return S_OK;
    });
  }
  m_tagSize = 0;
  m_rebuilt = false;
  m_linkedForWriting = true;
  m_edits.clear();
  m_frameEditable = -1;
  return S_OK;
}

HRESULT ID3LibContainer::Link(const char* fileName) {
  m_tagSize = 0;
  if (m_tag == nullptr || fileName == nullptr)
    return E_FAIL;
  return Guarded("ID3LibContainer::Link", [&] {
    FileHead head;
    if (!head.Open(fileName))
      return E_FAIL;
    return Link(fileName, ScreenID3v2(head.data(), head.LeadingTagBytes(), head.fileSize()), &head);
  });
}

HRESULT ID3LibContainer::Link(const char* fileName, const ID3v2Screen& screen, FileHead* head) {
  m_tagSize = 0;
  if (m_tag == nullptr || fileName == nullptr)
    return E_FAIL;
  return Guarded("ID3LibContainer::Link", [&] {
    m_rebuilt = screen.rebuilt;
    m_fileName = fileName;
    m_edits.clear();
    m_frameEditable = -1;
    // The tags are read from memory unless a tag runs past the file's end, where id3lib's
    // reading of the file is kept as it is. A tag read so is not linked to its file for
    // writing: the first change links it (LinkForWriting).
    std::optional<HeadReader> reader;
    if (head != nullptr && !screen.cut && head->fileSize() < 0xFFFFFFFFu)
      reader.emplace(*head);
    auto* tag = reinterpret_cast<ID3_Tag*>(m_tag);
    m_linkedForWriting = !reader;
    if (!screen.rebuilt) {
      if (reader)
        tag->Link(*reader, ID3TT_ALL);
      else
        ID3Tag_Link(Tag(m_tag), fileName);
    } else {
      // The stored tag is never handed to id3lib; its inflated copy is read instead, and the
      // file is not rewritten from it.
      if (reader)
        tag->Link(*reader, ID3TT_APPENDED);
      else
        ID3Tag_LinkWithFlags(Tag(m_tag), fileName, ID3TT_APPENDED);
      std::vector<std::uint8_t> whole(screen.header);
      whole.insert(whole.end(), screen.body.begin(), screen.body.end());
      // id3lib copies as many bytes after the header as the header's size plus its own 10.
      whole.resize(whole.size() + 10, 0);
      if (screen.body.size() > 0)
        ID3Tag_Parse(Tag(m_tag), whole.data(), whole.data() + 10);
    }
    RestoreShadowedFrames(Tag(m_tag), screen.v1Shadowed);
    m_tagSize = screen.tagSize;
    return S_OK;
  });
}

HRESULT ID3LibContainer::LinkForWriting() {
  if (m_linkedForWriting)
    return S_OK;
  // Read again, now by id3lib from the file: the frames are the same, and id3lib knows the
  // file it is to write.
  std::string file = m_fileName;
  HRESULT hr = New();
  if (hr != S_OK)
    return hr;
  return Guarded("ID3LibContainer::LinkForWriting", [&] {
    FileHead head;
    if (!head.Open(file.c_str()))
      return E_FAIL;
    return Link(file.c_str(), ScreenID3v2(head.data(), head.LeadingTagBytes(), head.fileSize()), nullptr);
  });
}

bool ID3LibContainer::FrameEditable() {
  if (m_frameEditable < 0) {
    ID3FrameEdit probe;
    m_frameEditable = !m_fileName.empty() && probe.Load(m_fileName.c_str()) ? 1 : 0;
  }
  return m_frameEditable == 1;
}

HRESULT ID3LibContainer::UpdateByFrames() {
  if (m_edits.empty())
    return S_OK;
  ID3FrameEdit edit;
  if (!edit.Load(m_fileName.c_str()))
    return E_FAIL;
  for (const Edit& e : m_edits) {
    std::string_view n(e.name);
    if (StartsWith(n, kUserPrefix)) {
      std::string description(n.substr(kUserPrefix.size()));
      if (e.remove)
        edit.RemoveUserText(description);
      else
        edit.SetUserText(description, e.value);
      continue;
    }
    int pos = FramePosition(n);
    if (pos <= 0 || pos == kUserTextPosition)
      continue;
    if (e.remove)
      edit.Remove(kFrameIds[pos]);
    else
      edit.SetField(kFrameIds[pos], e.value);
  }
  bool ok = edit.Save();
  // Read again from the file: the tag's size and frames are those now stored.
  std::string file = m_fileName;
  if (New() != S_OK || Link(file.c_str()) != S_OK)
    return E_FAIL;
  return ok ? S_OK : E_FAIL;
}

HRESULT ID3LibContainer::Update() {
  if (m_tag == nullptr)
    return E_FAIL;
  if (FrameEditable())
    return UpdateByFrames();
  if (LinkForWriting() != S_OK)
    return E_FAIL;
  return Guarded("ID3LibContainer::Update", [&] {
    // Written frames are always uncompressed, so that every reader can take them.
    if (ID3TagIterator* it = ID3Tag_CreateIterator(Tag(m_tag))) {
      while (ID3Frame* frame = ID3TagIterator_GetNext(it))
        if (ID3Frame_GetCompression(frame))
          ID3Frame_SetCompression(frame, false);
      ID3TagIterator_Delete(it);
    }
    if (!ID3Tag_HasChanged(Tag(m_tag)))
      return S_OK;
    if (m_rebuilt)
      return RewriteRebuilt();
    return RunPumping([tag = Tag(m_tag)] { return ID3Tag_Update(tag); });
  });
}

// A tag read from a rebuilt copy cannot be written over the stored one by id3lib: the audio
// (and any trailing tags) is copied beside without the old tag, id3lib puts the new tag in
// front of that copy, and the copy then takes the file's place.
HRESULT ID3LibContainer::RewriteRebuilt() {
  std::string copy = m_fileName + ".tag-XXXXXX";
  std::vector<char> name(copy.begin(), copy.end());
  name.push_back('\0');
  int out = ::mkstemp(name.data());
  if (out < 0)
    return E_FAIL;
  copy = name.data();
  bool ok = CopyAudio(m_fileName.c_str(), m_tagSize, out);
  struct stat st {};
  if (ok && ::stat(m_fileName.c_str(), &st) == 0)
    ::fchmod(out, st.st_mode & 07777);
  ok = ::close(out) == 0 && ok;
  ID3Tag* fresh = ok ? ID3Tag_New() : nullptr;
  if (fresh != nullptr) {
    ID3Tag_LinkWithFlags(fresh, copy.c_str(), ID3TT_ID3V2);
    if (ID3TagIterator* it = ID3Tag_CreateIterator(Tag(m_tag))) {
      while (ID3Frame* frame = ID3TagIterator_GetNext(it))
        ID3Tag_AddFrame(fresh, frame);
      ID3TagIterator_Delete(it);
    }
    ok = RunPumping([fresh] { return ID3Tag_UpdateByTagType(fresh, ID3TT_ID3V2); }) == S_OK;
    ID3Tag_Delete(fresh);
  }
  if (!ok || ::rename(copy.c_str(), m_fileName.c_str()) != 0) {
    ::unlink(copy.c_str());
    return E_FAIL;
  }
  std::string file = m_fileName;
  if (New() != S_OK)
    return E_FAIL;
  return Link(file.c_str());
}

HRESULT ID3LibContainer::List(std::vector<std::string>& names) {
  names.clear();
  if (m_tag == nullptr)
    return E_FAIL;
  return Guarded("ID3LibContainer::List", [&] {
    ID3TagIterator* it = ID3Tag_CreateIterator(Tag(m_tag));
    if (it == nullptr)
      return E_FAIL;
    while (ID3Frame* frame = ID3TagIterator_GetNext(it)) {
      ID3_FrameID id = ID3Frame_GetID(frame);
      if (id == ID3FID_USERTEXT) {
        std::string d;
        if (ReadText(ID3Frame_GetField(frame, ID3FN_DESCRIPTION), d))
          names.push_back(std::string(kUserPrefix) + d);
        continue;
      }
      int pos = PositionOfId(id);
      if (pos > 0)
        names.push_back(kFrameNames[pos].name);
    }
    ID3TagIterator_Delete(it);
    return S_OK;
  });
}

void* ID3LibContainer::FindUserText(const std::string& description) {
  ID3TagIterator* it = ID3Tag_CreateIterator(Tag(m_tag));
  if (it == nullptr)
    return nullptr;
  ID3Frame* found = nullptr;
  std::string oldForm = description + "=";
  while (ID3Frame* frame = ID3TagIterator_GetNext(it)) {
    if (ID3Frame_GetID(frame) != ID3FID_USERTEXT)
      continue;
    std::string d = UserDescription(frame);
    if (StartsWith(d, oldForm)) {
      if (!m_linkedForWriting && !FrameEditable()) {
        // The move below is a change to be written.
        ID3TagIterator_Delete(it);
        return LinkForWriting() == S_OK ? FindUserText(description) : nullptr;
      }
      // Older writers kept the value inside the description: move it where it belongs.
      std::string value = d.substr(oldForm.size());
      WriteText(frame, ID3Frame_GetField(frame, ID3FN_DESCRIPTION), description.c_str());
      WriteText(frame, ID3Frame_GetField(frame, ID3FN_TEXT), value.c_str());
      m_edits.push_back({std::string(kUserPrefix) + description, value, false});
      found = frame;
      break;
    }
    if (EqualsNoCase(d, description)) {
      found = frame;
      break;
    }
  }
  ID3TagIterator_Delete(it);
  return found;
}

HRESULT ID3LibContainer::GetValue(const char* name, std::string& out) {
  out.clear();
  if (m_tag == nullptr || name == nullptr)
    return E_FAIL;
  std::string_view n(name);
  return Guarded("ID3LibContainer::GetValue", [&] {
    if (StartsWith(n, kUserPrefix)) {
      auto* frame = static_cast<ID3Frame*>(FindUserText(std::string(n.substr(kUserPrefix.size()))));
      if (frame == nullptr)
        return E_FAIL;
      ReadText(ID3Frame_GetField(frame, ID3FN_TEXT), out);
      return S_OK;
    }
    int pos = FramePosition(n);
    if (pos == 0)
      return E_FAIL;
    ID3Frame* frame = ID3Tag_FindFrameWithID(Tag(m_tag), kFrameNames[pos].id);
    if (frame == nullptr || !ReadText(TextField(frame), out))
      return E_FAIL;
    if (pos != kContentTypePosition)
      return S_OK;
    // "(n)" as a scanf of "(%d)" reads it: blanks and a sign may lead, anything may follow.
    if (out.empty() || out.front() != '(')
      return E_FAIL;
    std::size_t i = 1;
    while (i < out.size() && (out[i] == ' ' || out[i] == '\t'))
      ++i;
    if (i < out.size() && out[i] == '+')
      ++i;
    int number = 0;
    auto [end, ec] = std::from_chars(out.data() + i, out.data() + out.size(), number);
    if (ec != std::errc() || end == out.data() + i)
      return E_FAIL;
    if (number < 0 || number >= GetID3GenreCount()) {
      out.clear();
      return E_FAIL;
    }
    out = GetID3GenreName(number);
    return S_OK;
  });
}

HRESULT ID3LibContainer::SetValue(const char* name, const char* value) {
  if (m_tag == nullptr || name == nullptr || value == nullptr || (!FrameEditable() && LinkForWriting() != S_OK))
    return E_FAIL;
  std::string_view n(name);
  HRESULT hr = Guarded("ID3LibContainer::SetValue", [&] {
    if (StartsWith(n, kUserPrefix)) {
      std::string description(n.substr(kUserPrefix.size()));
      auto* frame = static_cast<ID3Frame*>(FindUserText(description));
      if (frame == nullptr) {
        frame = ID3Frame_NewID(ID3FID_USERTEXT);
        if (frame == nullptr)
          return E_FAIL;
        WriteText(frame, ID3Frame_GetField(frame, ID3FN_DESCRIPTION), description.c_str());
        ID3Tag_AttachFrame(Tag(m_tag), frame);
      }
      WriteText(frame, ID3Frame_GetField(frame, ID3FN_TEXT), value);
      return S_OK;
    }
    int pos = FramePosition(n);
    if (pos == 0 || pos == kUserTextPosition)
      return E_FAIL;
    std::string text = value;
    if (pos == kContentTypePosition)
      text = "(" + std::to_string(FindID3GenreIndex(value)) + ")";
    ID3Frame* frame = ID3Tag_FindFrameWithID(Tag(m_tag), kFrameNames[pos].id);
    if (frame == nullptr) {
      frame = ID3Frame_NewID(kFrameNames[pos].id);
      if (frame == nullptr)
        return E_FAIL;
      ID3Tag_AttachFrame(Tag(m_tag), frame);
    }
    ID3Field* field = TextField(frame);
    if (field == nullptr)
      return E_FAIL;
    WriteText(frame, field, text.c_str());
    return S_OK;
  });
  if (hr == S_OK) {
    int pos = FramePosition(n);
    m_edits.push_back({name, pos == kContentTypePosition ? "(" + std::to_string(FindID3GenreIndex(value)) + ")" : value, false});
  }
  return hr;
}

HRESULT ID3LibContainer::RemoveValue(const char* name) {
  if (m_tag == nullptr || name == nullptr || (!FrameEditable() && LinkForWriting() != S_OK))
    return E_FAIL;
  std::string_view n(name);
  HRESULT hr = Guarded("ID3LibContainer::RemoveValue", [&] {
    ID3Frame* frame = nullptr;
    if (StartsWith(n, kUserPrefix)) {
      frame = static_cast<ID3Frame*>(FindUserText(std::string(n.substr(kUserPrefix.size()))));
    } else {
      int pos = FramePosition(n);
      if (pos == 0 || pos == kUserTextPosition)
        return E_FAIL;
      frame = ID3Tag_FindFrameWithID(Tag(m_tag), kFrameNames[pos].id);
    }
    if (frame == nullptr)
      return E_FAIL;
    ID3Frame* removed = ID3Tag_RemoveFrame(Tag(m_tag), frame);
    if (removed != nullptr)
      ID3Frame_Delete(removed);
    return S_OK;
  });
  if (hr == S_OK)
    m_edits.push_back({name, "", true});
  return hr;
}
