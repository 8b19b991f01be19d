/*
 * Feeds PCM from WAV and MP3 files into a graph's sound buffer. Create opens a producer from an
 * audio string, after which the pump calls ReadToBuffer for bulk reads or FillBuffer for about an
 * eighth of a second. WAV bytes pass through a private read buffer, while MP3 data is decoded
 * block by block through an IMP3Parser. Both kinds lock the sound buffer around their writes,
 * advance m_position by the bytes they produce and mark the buffer ended when the source runs out.
 */
#include "VidirIzo/FileProducers.h"

#include "MP3ParseLib/IMP3Parser.h"
#include "VidirIzo/AudioStrings.h"
#include "VidirIzo/AudioTrace.h"

#include <algorithm>
#include <new>

namespace {
const char kWavOwner[] = "VidirIzo\\WAVProducer";
const char kMp3Owner[] = "VidirIzo\\MP3Producer";
constexpr int kDefaultReadBytes = 102400;
// Room for one MP3 frame of 1152 samples in 16-bit stereo: 1152 * 4 = 4608 bytes.
constexpr int kDecodeBlock = 4608;

}  // namespace

HRESULT CFileProducerBase::Dump(std::string& out) {
  out += std::string(m_name) + "\nCurrent Position = " + FixedText(GetPosition()) + "\nPlay Time = " +
         FixedText(GetLength()) + "\n";
  return S_OK;
}

// The structure is filled in even on failure. A cbSize of 0 is the mark of a producer without a
// format, which is how Close leaves it.
HRESULT CFileProducerBase::GetFormat(WAVEFORMATEX* format) {
  if (!format) return E_POINTER;
  *format = m_format;
  return m_format.cbSize == 0 ? E_FAIL : S_OK;
}

// ---------------------------------------------------------------- WAV

CWAVProducer* CWAVProducer::Create(const std::string& source) { return MakeOpened<CWAVProducer>(source); }

CWAVProducer::~CWAVProducer() { Close(); }

// Returns the object to its unopened state. Open runs it first and again when a later step fails,
// so no half-opened file remains.
void CWAVProducer::Close() {
  CloseWavFile(m_file);
  m_format = WAVEFORMATEX{};
  m_readBuffer.reset();
  m_readBufferSize = 0;
  m_position = 0;
}

HRESULT CWAVProducer::Open(const std::string& source) {
  Close();
  m_source = source;
  const auto fields = SplitAudioString(source);
  if (fields.size() < 2 || !IsAudioKind(fields, "wav")) return E_FAIL;
  if (FAILED(OpenWavFile(fields[1].c_str(), m_file))) return E_FAIL;
  // The bytes go to the sound buffer undecoded, so compressed WAV formats are refused.
  if (m_file.format.wFormatTag != WAVE_FORMAT_PCM) {
    Close();
    return E_FAIL;
  }
  m_format = m_file.format;
  // Ten seconds of audio, 1764000 bytes for 44.1 kHz 16-bit stereo. This is also the upper limit
  // for one ReadToBuffer call.
  m_readBufferSize = static_cast<long>(m_format.nAvgBytesPerSec) * 10;
  m_readBuffer.reset(new (std::nothrow) BYTE[m_readBufferSize]);
  if (!m_readBuffer) {
    Close();
    return E_FAIL;
  }
  return S_OK;
}

double CWAVProducer::GetLength() {
  if (!m_file.file || m_format.nAvgBytesPerSec == 0) return 0.0;
  return static_cast<double>(m_file.dataSize) / m_format.nAvgBytesPerSec;
}

// At 176400 bytes a second, 1.00001 s gives byte 176401, which is rounded down to 176400. A target
// at or past the end of the data is refused, and m_position changes only once the file has moved.
HRESULT CWAVProducer::Seek(double seconds) {
  if (!m_file.file || seconds < 0) return E_FAIL;
  long long byte = static_cast<long long>(m_format.nAvgBytesPerSec * seconds);
  // Land on a whole sample frame so that channels and sample bytes stay in step.
  byte -= byte % std::max<WORD>(m_format.nBlockAlign, 1);
  if (byte >= m_file.dataSize) return E_FAIL;
  if (mmioSeek(m_file.file, static_cast<long long>(m_file.dataOffset) + byte, SEEK_SET) < 0) return E_FAIL;
  m_position = byte;
  return S_OK;
}

// Reads are clamped to the data chunk, so chunks that follow it are not played as sound. The end
// and a read error both mark the buffer ended, but only the error returns false.
bool CWAVProducer::ReadSome(ISoundBuffer* buffer, long n) {
  const long left = static_cast<long>(m_file.dataSize - std::min<long long>(m_position, m_file.dataSize));
  n = std::min(n, left);
  const long got = n > 0 ? mmioRead(m_file.file, m_readBuffer.get(), n) : 0;
  if (got < 0) {
    AudioTrace("CWAVProducer> Read error\n");
    buffer->SetEnded();
    return false;
  }
  if (got == 0) {
    AudioTrace("CWAVProducer> Reached EOF\n");
    buffer->SetEnded();
    return true;
  }
  buffer->Write(m_readBuffer.get(), got);
  AudioTrace("CWavProducer> Added %ld bytes to buffer\n", got);
  m_position += got;
  return true;
}

HRESULT CWAVProducer::ReadToBuffer(PumpArg* hold, ISoundBuffer* buffer, int maxBytes) {
  if (PumpState(hold) == PUMP_STOP) return S_OK;
  if (!buffer || !m_file.file) return E_FAIL;
  long n = maxBytes == 0 ? kDefaultReadBytes : maxBytes;
  n = std::min(n, m_readBufferSize);
  n = std::min<long>(n, buffer->GetFree());
  // A full buffer returns here, before ReadSome could take a request for 0 bytes as the end of the
  // file.
  if (n <= 0) return S_OK;
  const HRESULT locked = buffer->Lock(kWavOwner, 432, 5000);
  if (FAILED(locked)) return locked;
  const bool ok = ReadSome(buffer, n);
  buffer->Unlock();
  return ok ? S_OK : E_FAIL;
}

HRESULT CWAVProducer::FillBuffer(PumpArg* hold, ISoundBuffer* buffer) {
  if (PumpState(hold) == PUMP_STOP) return S_OK;
  if (!buffer || !m_file.file) return E_FAIL;
  const HRESULT locked = buffer->Lock(kWavOwner, 491, 5000);
  if (FAILED(locked)) return locked;
  // An eighth of a second cut to a multiple of 4: 176400 / 8 = 22050 becomes 22048. This fits the
  // ten-second read buffer without a further limit.
  long n = static_cast<long>(m_format.nAvgBytesPerSec / 8) & ~3L;
  n = std::min<long>(n, buffer->GetFree());
  const bool ok = ReadSome(buffer, n);
  buffer->Attenuate();
  buffer->Unlock();
  return ok ? S_OK : E_FAIL;
}

// ---------------------------------------------------------------- MP3

CMP3Producer* CMP3Producer::Create(const std::string& source) { return MakeOpened<CMP3Producer>(source); }

// A null parser is refused here because Open would otherwise create the built-in one in its place.
CMP3Producer* CMP3Producer::CreateWithParser(const std::string& source, IMP3Parser* parser) {
  return parser ? MakeOpened<CMP3Producer>(source, parser) : nullptr;
}

CMP3Producer::~CMP3Producer() { Close(); }

void CMP3Producer::Close() {
  if (m_parser) m_parser->Release();
  m_parser = nullptr;
  m_format = WAVEFORMATEX{};
  m_position = 0;
}

HRESULT CMP3Producer::Open(const std::string& source, IMP3Parser* parser) {
  Close();
  m_source = source;
  const auto fields = SplitAudioString(source);
  if (fields.size() < 2) {
    AudioTrace("CMP3Producer> Invalid Device Name.\n");
    return E_FAIL;
  }
  if (!IsAudioKind(fields, "mp3")) {
    AudioTrace("CMP3Producer> Not MP3 Device.\n");
    return E_FAIL;
  }
  // Close releases m_parser whichever way it was obtained, so a parser passed in needs its own
  // reference first.
  if (parser) parser->AddRef();
  m_parser = parser ? parser : CreateMP3Parser();
  if (!m_parser) return E_FAIL;
  HRESULT r = m_parser->Open(fields[1].c_str());
  if (SUCCEEDED(r)) r = m_parser->OpenDecoder();
  if (SUCCEEDED(r)) r = m_parser->GetFormat(&m_format);
  // A format the decoder could not fill cannot be played or timed.
  if (SUCCEEDED(r) && (m_format.nAvgBytesPerSec == 0 || m_format.nBlockAlign == 0)) r = E_FAIL;
  if (FAILED(r)) {
    Close();
    return r;
  }
  return S_OK;
}

double CMP3Producer::GetLength() {
  double seconds = 0.0;
  if (!m_parser || FAILED(m_parser->GetDuration(&seconds))) return 0.0;
  return seconds;
}

// Unlike the WAV producer, this accepts a time equal to the length. The position is worked out
// from the requested time, not read back from the parser.
HRESULT CMP3Producer::Seek(double seconds) {
  if (!m_parser) return E_FAIL;
  if (seconds < 0 || seconds > GetLength()) return E_FAIL;
  const HRESULT r = m_parser->Seek(seconds);
  if (SUCCEEDED(r)) m_position = SecondsToBytes(m_format, seconds);
  return r;
}

// size goes in as the block's capacity and comes out as the bytes decoded, so it is restored
// before each try. Any failure from the decoder is taken as the end of the stream.
bool CMP3Producer::Decode(BYTE* block, int& size, bool* stuck) {
  const int capacity = size;
  for (int emptyReads = 0; emptyReads < kMaxEmptyReads; ++emptyReads) {
    size = capacity;
    if (FAILED(m_parser->DecoderRead(block, &size))) {
      AudioTrace("CMP3Producer::Read - EOF\n");
      return false;
    }
    if (size > 0) return true;
  }
  AudioTrace("CMP3Producer::Read - decoder gives nothing, giving up\n");
  *stuck = true;
  return false;
}

HRESULT CMP3Producer::ReadToBuffer(PumpArg*, ISoundBuffer* buffer, int maxBytes) {
  if (!m_parser || !buffer) return E_FAIL;
  long n = maxBytes == 0 ? kDefaultReadBytes : maxBytes;
  n = std::min<long>(n, buffer->GetFree());
  // MPEG audio Layer III has 576 samples per frame at the rates below 32 kHz and 1152 from there
  // up. With 4-byte sample frames, the default 102400 bytes allow 102400 / 4608 = 22 whole frames.
  // Open has ruled out a zero block size, so the division holds.
  const long frameBytes = (m_format.nSamplesPerSec < 32000 ? 576L : 1152L) * m_format.nBlockAlign;
  int frames = static_cast<int>(std::min<long>(n / frameBytes, 38));
  const HRESULT locked = buffer->Lock(kMp3Owner, 350, 5000);
  if (FAILED(locked)) return locked;
  HRESULT result = S_OK;
  BYTE block[kDecodeBlock];
  while (frames > 0) {
    // One read gives at most one frame, so a step never writes more than it measured.
    int size = static_cast<int>(std::min<long>(frameBytes, kDecodeBlock));
    bool stuck = false;
    if (!Decode(block, size, &stuck)) {
      buffer->SetEnded();
      // The normal end of the stream still returns S_OK; only a stuck decoder is reported as a
      // failure.
      if (stuck) result = E_FAIL;
      break;
    }
    m_position += size;
    buffer->Write(block, size);
    --frames;
  }
  buffer->Unlock();
  return result;
}

HRESULT CMP3Producer::FillBuffer(PumpArg*, ISoundBuffer* buffer) {
  if (!m_parser || !buffer) return E_FAIL;
  const HRESULT locked = buffer->Lock(kMp3Owner, 424, 5000);
  if (FAILED(locked)) return locked;
  HRESULT result = S_OK;
  long wanted = std::min<long>(static_cast<long>(m_format.nAvgBytesPerSec / 8) & ~3L, buffer->GetFree());
  BYTE block[kDecodeBlock];
  while (wanted > 0) {
    int size = kDecodeBlock;
    bool stuck = false;
    if (!Decode(block, size, &stuck)) {
      // The end of the stream is left to the next read; a stuck decoder ends it now.
      if (stuck) {
        buffer->SetEnded();
        result = E_FAIL;
      }
      break;
    }
    m_position += size;
    // Cut to what is still wanted, so the loop never writes more than the free space measured
    // above.
    const long put = std::min<long>(size, wanted);
    buffer->Write(block, put);
    wanted -= put;
  }
  buffer->Attenuate();
  buffer->Unlock();
  return result;
}
