/*
 * Reads one MPEG audio file in two stages. Open takes the stream's figures from the head of the
 * file and loads the tag; OpenDecoder later opens the file again and connects it to mpg123. From
 * then on the decoder pulls its input through the two callbacks into Read and SeekInput, which
 * count offsets from the first frame, so mpg123 does not meet the leading tag. Duration, bit rate,
 * channels and VBR come from Open's figures until a decoder exists, then from the decoder where it
 * can tell.
 */
#include "MP3ParseLib/MP3Parser.h"

#include <mpg123.h>

#include <algorithm>
#include <exception>
#include <new>
#include <vector>

#include "Diag.h"
#include "MP3ParseLib/ID3TagScreen.h"
#include "MP3ParseLib/MPEGAudio.h"

namespace {

// Enough to find five frames in a row after the tag even at the lowest bit rates.
constexpr std::size_t kSearchBytes = 71296;

// mpg123 takes -1 as a read error and 0 as the end of input. The count is capped because Read
// works in int.
ssize_t DecoderReadCallback(void* handle, void* buffer, size_t count) {
  auto* parser = static_cast<CMP3Parser*>(handle);
  int got = 0;
  int ask = count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(count);
  if (parser->Read(buffer, ask, &got) != S_OK)
    return -1;
  return got;
}

off_t DecoderSeekCallback(void* handle, off_t offset, int whence) {
  return static_cast<off_t>(static_cast<CMP3Parser*>(handle)->SeekInput(offset, whence));
}

}  // namespace

IMP3Parser* CreateMP3Parser() { return new (std::nothrow) CMP3Parser(); }

CMP3Parser::~CMP3Parser() {
  CloseDecoder();
  CloseFile();
}

long CMP3Parser::AddRef() { return ++m_refs; }

// The count is kept in a local because the members are gone once the object has deleted itself.
long CMP3Parser::Release() {
  long left = --m_refs;
  if (left == 0)
    delete this;
  return left;
}

bool CMP3Parser::OpenFile() {
  CloseFile();
  m_endOfInput = 0;
  return m_file.open(m_fileName.c_str(), "rb") != 0;
}

void CMP3Parser::CloseFile() {
  if (m_file.isOpen())
    m_file.close();
}

long long CMP3Parser::FileLength() {
  long size = m_file.size();
  return size < 0 ? 0 : size;
}

// Once a name is given, the old figures are dropped before the first step that can fail. A failed
// Open therefore leaves m_firstFrame at -1, and OpenDecoder refuses to start on that.
HRESULT CMP3Parser::Open(const char* fileName) {
  if (fileName == nullptr)
    return E_FAIL;
  CloseDecoder();
  m_isLayer3 = 1;
  m_fileName = fileName;
  m_vbr = m_channels = 0;
  m_bitRate = m_length = 0;
  m_firstFrame = -1;

  // The head is read once for the tag screen and the frame search; id3lib, which reads the
  // file again in small steps, only gets files that hold an MPEG stream.
  m_tag.Delete();
  FileHead head;
  ID3v2Screen screen;
  MPEGStreamFigures figures;
  bool ok = false;
  // Growing the buffers can throw; callers get an HRESULT instead of the exception.
  try {
    if (!head.Open(fileName))
      return E_FAIL;
    screen = ScreenID3v2(head.data(), head.LeadingTagBytes(), head.fileSize());
    // The search window is added to the tag's size, so a large tag does not use up the bytes meant
    // for finding frames.
    std::size_t got = head.Have(screen.tagSize + kSearchBytes);
    ok = AnalyseMPEGStream(head.data(), got, screen.tagSize, head.fileSize(), figures);
  } catch (const std::exception&) {
    return E_FAIL;
  }
  if (figures.firstFrame < 0)
    return E_FAIL;
  HRESULT hr = m_tag.New();
  if (hr == S_OK)
    hr = m_tag.Link(fileName, screen, &head);
  if (hr != S_OK)
    return hr;
  // Set before the layer check: a file of another layer opens successfully with its frame offset
  // known, while its figures stay 0.
  m_firstFrame = figures.firstFrame;
  m_isLayer3 = figures.isLayer3;
  if (!m_isLayer3)
    return S_OK;
  if (!ok)
    return E_FAIL;
  m_vbr = figures.vbr;
  m_channels = figures.channels;
  m_bitRate = figures.bitRate;
  m_length = figures.length;
  return S_OK;
}

HRESULT CMP3Parser::IsVBR(int* out) {
  if (out == nullptr)
    return E_POINTER;
  *out = m_vbr;
  if (m_decoder != nullptr) {
    mpg123_frameinfo info{};
    if (mpg123_info(m_decoder, &info) == MPG123_OK)
      *out = info.vbr != MPG123_CBR ? 1 : 0;
  }
  return S_OK;
}

// With a decoder the sample count is cut to whole milliseconds: 100000 samples at 44100 Hz give
// 2267 ms, so 2.267 seconds. If mpg123 cannot tell the length, Open's figure stands.
HRESULT CMP3Parser::GetDuration(double* seconds) {
  if (seconds == nullptr)
    return E_POINTER;
  *seconds = m_length;
  if (m_decoder != nullptr) {
    off_t samples = mpg123_length(m_decoder);
    if (samples >= 0 && m_format.nSamplesPerSec != 0) {
      auto ms = static_cast<unsigned long long>(samples) * 1000 / m_format.nSamplesPerSec;
      *seconds = static_cast<double>(ms) * 0.001;
    }
  }
  return S_OK;
}

HRESULT CMP3Parser::GetBitRate(double* bitsPerSecond) {
  if (bitsPerSecond == nullptr)
    return E_POINTER;
  *bitsPerSecond = m_bitRate;
  if (m_decoder != nullptr) {
    // mpg123 reports the rate in kilobits per second, hence the factor 1000 below.
    mpg123_frameinfo info{};
    if (mpg123_info(m_decoder, &info) == MPG123_OK) {
      // A varying stream is described by its average, not by the frame just decoded.
      if (info.vbr == MPG123_CBR) {
        *bitsPerSecond = info.bitrate * 1000.0;
      } else {
        double length = 0;
        GetDuration(&length);
        // Bytes from the first frame to the file's end, in bits, over the duration: 4000000 bytes
        // in 200 seconds give 160000. Without a usable length Open's figure stays.
        if (length > 0 && m_file.isOpen())
          *bitsPerSecond = static_cast<double>(FileLength() - m_firstFrame) * 8 / length;
      }
    }
  }
  return S_OK;
}

HRESULT CMP3Parser::GetChannels(int* out) {
  if (out == nullptr)
    return E_POINTER;
  *out = m_decoder != nullptr ? m_format.nChannels : m_channels;
  return S_OK;
}

HRESULT CMP3Parser::IsMP3(int* out) {
  if (out == nullptr)
    return E_POINTER;
  *out = m_isLayer3;
  return S_OK;
}

HRESULT CMP3Parser::ListTags(std::vector<std::string>& names) { return m_tag.List(names); }

HRESULT CMP3Parser::GetTag(const char* name, std::string& value) { return m_tag.GetValue(name, value); }

HRESULT CMP3Parser::SetTag(const char* name, const char* value) { return m_tag.SetValue(name, value); }

HRESULT CMP3Parser::RemoveTag(const char* name) { return m_tag.RemoveValue(name); }

// While the decoder holds the file open nothing is written, and the result is still S_OK.
HRESULT CMP3Parser::UpdateTags() {
  if (m_file.isOpen()) {
    CommentPrintf("Can't update while the MP3 decoder is open.\n");
    return S_OK;
  }
  return m_tag.Update();
}

// Each failure path goes through CloseDecoder, so a failed call leaves neither a handle nor an
// open file behind.
HRESULT CMP3Parser::OpenDecoder() {
  CloseDecoder();
  int err = MPG123_OK;
  m_decoder = mpg123_new(nullptr, &err);
  if (m_decoder == nullptr) {
    CommentPrintf("CMP3Producer> Unable to create decoder.\n");
    CloseDecoder();
    return E_FAIL;
  }
  mpg123_param(m_decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // The callbacks have to be in place before mpg123_open_handle, which makes this object their
  // handle.
  if (mpg123_replace_reader_handle(m_decoder, DecoderReadCallback, DecoderSeekCallback, nullptr) != MPG123_OK) {
    CommentPrintf("CMP3Producer> Unable to create decoder info.\n");
    CloseDecoder();
    return E_FAIL;
  }
  if (m_firstFrame < 0 || !OpenFile()) {
    CloseDecoder();
    return E_FAIL;
  }
  long long streamBytes = FileLength() - m_firstFrame;
  // The decoder's position 0 is the first frame, so the file must stand there before mpg123 reads
  // anything.
  m_file.seek(m_firstFrame, SEEK_SET);

  // Every rate the decoder knows, but always 16-bit samples.
  const long* rates = nullptr;
  size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  // A new handle accepts all formats; the list is emptied first so that only those added below
  // remain.
  mpg123_format_none(m_decoder);
  for (size_t i = 0; i < rateCount; ++i)
    mpg123_format(m_decoder, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

  long rate = 0;
  int channels = 0;
  int encoding = 0;
  // The size passed on excludes everything before the first frame, matching the offsets SeekInput
  // uses. Asking for the format makes mpg123 read the first frame, so it comes after the open.
  if (mpg123_open_handle(m_decoder, this) != MPG123_OK ||
      mpg123_set_filesize(m_decoder, static_cast<off_t>(streamBytes)) != MPG123_OK ||
      mpg123_getformat(m_decoder, &rate, &channels, &encoding) != MPG123_OK ||
      rate <= 0 || channels < 1 || channels > 2) {
    CommentPrintf("CMP3Producer> Unable to initialize decoder.\n");
    CloseDecoder();
    return E_FAIL;
  }
  m_format.wFormatTag = WAVE_FORMAT_PCM;
  m_format.nChannels = static_cast<WORD>(channels);
  m_format.nSamplesPerSec = static_cast<DWORD>(rate);
  m_format.wBitsPerSample = 16;
  // Two bytes per sample and channel: stereo at 44100 Hz gives blocks of 4 bytes and 176400 bytes
  // per second.
  m_format.nBlockAlign = static_cast<WORD>(channels * 2);
  m_format.nAvgBytesPerSec = m_format.nBlockAlign * m_format.nSamplesPerSec;
  m_format.cbSize = 18;
  m_decoderEnded = false;
  return S_OK;
}

// Can be called with no decoder open. The handle goes before the file its callbacks read from.
// m_format is kept, so GetFormat still gives the last decoder's format.
HRESULT CMP3Parser::CloseDecoder() {
  if (m_decoder != nullptr) {
    mpg123_close(m_decoder);
    mpg123_delete(m_decoder);
    m_decoder = nullptr;
  }
  CloseFile();
  m_decoderEnded = false;
  return S_OK;
}

HRESULT CMP3Parser::GetFormat(WAVEFORMATEX* out) {
  if (out == nullptr)
    return E_POINTER;
  *out = m_format;
  return S_OK;
}

HRESULT CMP3Parser::Seek(double seconds) {
  // Written as a negated comparison so that NaN is refused along with negative times.
  if (m_decoder == nullptr || m_format.nSamplesPerSec == 0 || !(seconds >= 0))
    return E_FAIL;
  // The target is cut to whole milliseconds first: 1.5 seconds at 44100 Hz becomes sample 66150.
  auto ms = static_cast<unsigned long long>(seconds * 1000);
  auto sample = static_cast<off_t>(ms * m_format.nSamplesPerSec / 1000);
  if (mpg123_seek(m_decoder, sample, SEEK_SET) < 0)
    return E_FAIL;
  m_decoderEnded = false;
  m_endOfInput = 0;
  return S_OK;
}

// The last samples may arrive together with MPG123_DONE: that call succeeds and sets the end flag,
// and the next one, with nothing left, fails. A format change counts as success, even with 0 bytes
// produced.
HRESULT CMP3Parser::DecoderRead(BYTE* buffer, int* size) {
  if (m_decoder == nullptr || buffer == nullptr || size == nullptr || *size < 0)
    return E_FAIL;
  size_t produced = 0;
  int status = mpg123_read(m_decoder, buffer, static_cast<size_t>(*size), &produced);
  if (status == MPG123_DONE)
    m_decoderEnded = true;
  if (status != MPG123_OK && status != MPG123_DONE && status != MPG123_NEW_FORMAT) {
    CommentPrintf("IMP3Parser::DecoderRead - Error\n");
    *size = 0;
    return E_FAIL;
  }
  if (status == MPG123_DONE && produced == 0) {
    CommentPrintf("IMP3Parser::DecoderRead - EOF\n");
    *size = 0;
    return E_FAIL;
  }
  if (produced > static_cast<size_t>(*size)) {
    CommentPrintf("IMP3Parser::DecoderRead - Buffer too small\n");
    *size = 0;
    return E_FAIL;
  }
  *size = static_cast<int>(produced);
  return S_OK;
}

// Having no decoder counts as the end, so a loop that reads until the end stops.
int CMP3Parser::IsDecoderEof() { return m_decoder == nullptr ? 1 : (m_decoderEnded ? 1 : 0); }

// A failed read yields 0 bytes just like the end of the file, and both set m_endOfInput.
HRESULT CMP3Parser::Read(void* buffer, int count, int* got) {
  if (!m_file.isOpen())
    return RPC_E_CALL_REJECTED;
  int n = count > 0 ? std::max(0, m_file.read(buffer, count)) : 0;
  if (got != nullptr)
    *got = n;
  if (n == 0)
    m_endOfInput = 1;
  return S_OK;
}

// Translates between stream and file offsets. With the first frame at 4096, SEEK_SET to 1000 goes
// to file byte 5096 and returns 1000. Targets before the first frame are refused.
long long CMP3Parser::SeekInput(long long offset, int whence) {
  if (!m_file.isOpen())
    return -1;
  long long target;
  if (whence == SEEK_SET)
    target = m_firstFrame + offset;
  else if (whence == SEEK_CUR)
    target = m_file.tell() + offset;
  else
    target = FileLength() + offset;
  if (target < m_firstFrame || m_file.seek(static_cast<long>(target), SEEK_SET) != target)
    return -1;
  m_endOfInput = 0;
  return target - m_firstFrame;
}
