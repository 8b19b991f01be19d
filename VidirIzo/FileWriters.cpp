/*
 * Turns PCM from a graph into a WAV or MP3 file. NewStream makes the circular buffer that the
 * producer fills; a worker then asks NeedsUpdate and calls Update, which takes a block out under
 * the lock and writes or encodes it after unlocking. Once the buffer is marked ended and drained,
 * Complete fills in what the header could not know at the start and closes the file. An error goes
 * through Fail, which removes the file and makes later Update calls return E_FAIL.
 */
#include "VidirIzo/FileWriters.h"

#include "VidirIzo/AudioStrings.h"
#include "VidirIzo/AudioTrace.h"
#include "VidirIzo/SoundBufferCirc.h"

#include <lame/lame.h>

#include <algorithm>
#include <charconv>
#include <new>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// True only when the whole text is a number. The value is still set from leading digits, so "128k"
// leaves 128 and an empty field leaves 0; CSave2MP3::Open uses the value without checking the
// result.
bool ParseInt(const std::string& text, int& value) {
  value = 0;
  const char* end = text.data() + text.size();
  auto r = std::from_chars(text.data(), end, value);
  return r.ec == std::errc() && r.ptr == end;
}
}  // namespace

// ---------------------------------------------------------------- common

CFileWriterBase::~CFileWriterBase() {
  if (m_buffer) m_buffer->Release();
  m_buffer = nullptr;
}

// One stream at a time: a second call fails until ReleaseStream has dropped the first buffer.
HRESULT CFileWriterBase::NewStream(AudioStreamInfo* info, ISoundBuffer** buffer) {
  if (!buffer || !info) return E_POINTER;
  *buffer = nullptr;
  if (m_buffer) return E_FAIL;
  CSoundBufferCirc* created = CSoundBufferCirc::Create(*info, 10000);
  if (!created) return E_FAIL;
  // The buffer is both kept in m_buffer and handed to the caller, and each side releases its own
  // reference.
  created->AddRef();
  m_buffer = created;
  *buffer = created;
  return S_OK;
}

// Drops only the writer's reference. A null or foreign buffer is ignored and still gives S_OK.
HRESULT CFileWriterBase::ReleaseStream(ISoundBuffer* buffer) {
  if (buffer && buffer == m_buffer) {
    m_buffer->Release();
    m_buffer = nullptr;
  }
  return S_OK;
}

HRESULT CFileWriterBase::Dump(std::string& out) {
  out += std::string(m_name) + "\n";
  if (m_buffer) {
    out += std::string(m_name) + "::PCMBuffer\n";
    m_buffer->Dump(out);
  } else {
    out += std::string(m_name) + "::PCMBuffer = NULL\n";
  }
  return S_OK;
}

// Callers close the file before coming here. Setting m_failed also keeps the destructors from
// trying to complete a file that is gone.
HRESULT CFileWriterBase::Fail(const char* what) {
  AudioTrace("%s: %s failed for %s, file removed.\n", m_name, what, m_path.c_str());
  m_failed = true;
  // Only a file of our own making is removed, never a device or a link someone named.
  struct stat st {};
  // lstat examines the name itself, so a symbolic link to a regular file does not pass S_ISREG and
  // is left in place.
  if (!m_path.empty() && ::lstat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(m_path.c_str());
  return E_FAIL;
}

// ---------------------------------------------------------------- WAV

CSave2WAV* CSave2WAV::Create(const std::string& target, const WAVEFORMATEX& format) {
  return MakeOpened<CSave2WAV>(target, format);
}

// Complete clears m_file, so a file that Update has already finished is not completed a second
// time.
CSave2WAV::~CSave2WAV() {
  // A stream stopped early still leaves a well-formed file of what arrived.
  if (m_file && !m_failed && FAILED(Complete())) Fail("closing");
  CloseFile();
}

// Closes without ascending out of the chunks, so the sizes in the header are not filled in.
// Complete is the way to a usable file.
void CSave2WAV::CloseFile() {
  m_writing = false;
  if (m_file) mmioClose(m_file);
  m_file = nullptr;
}

HRESULT CSave2WAV::Open(const std::string& target, const WAVEFORMATEX& format) {
  const auto fields = SplitAudioString(target);
  if (fields.size() < 2 || !IsAudioKind(fields, "wav")) return E_FAIL;
  m_format = format;
  // Refuses a format that was never filled in before the target is created, so an existing file of
  // that name is not overwritten for nothing.
  if (m_format.cbSize == 0 || m_format.nAvgBytesPerSec == 0) return E_FAIL;
  m_file = mmioOpen(fields[1].c_str(), MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
  if (!m_file) {
    AudioTrace("Unable to open %s for writing.\n", fields[1].c_str());
    return E_FAIL;
  }
  // Set only once the file is open, so Fail cannot remove a file this writer did not open.
  m_path = fields[1];
  m_riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  MMCKINFO fmt{};
  fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
  m_data.ckid = mmioFOURCC('d', 'a', 't', 'a');
  // The order is the file layout: RIFF, the whole "fmt " chunk, then "data". The first and last
  // stay open, and their sizes are written when Complete ascends out of them.
  const bool ok = mmioCreateChunk(m_file, &m_riff, MMIO_CREATERIFF) == 0 && mmioCreateChunk(m_file, &fmt, 0) == 0 &&
                  mmioWrite(m_file, &m_format, sizeof m_format) == static_cast<long>(sizeof m_format) &&
                  mmioAscend(m_file, &fmt, 0) == 0 && mmioCreateChunk(m_file, &m_data, 0) == 0;
  if (!ok) {
    CloseFile();
    return Fail("writing the header");
  }
  m_writing = true;
  return S_OK;
}

// The inner data chunk is ended before the RIFF chunk around it, since the outer size covers the
// inner one. The file is closed even if that fails, and a failed close counts as an error because
// buffered bytes may be lost with it.
HRESULT CSave2WAV::Complete() {
  m_writing = false;
  const bool ok = mmioAscend(m_file, &m_data, 0) == 0 && mmioAscend(m_file, &m_riff, 0) == 0;
  const bool closed = mmioClose(m_file) == 0;
  m_file = nullptr;
  if (!ok || !closed) return E_FAIL;
  m_finished = true;
  return S_OK;
}

BOOL CSave2WAV::NeedsUpdate() {
  if (!m_writing || !m_buffer || m_paused) return 0;
  const LONG held = m_buffer->GetUsed();
  // Small amounts wait until the threshold is reached. An ended buffer passes even when empty,
  // because Update must still run once to complete the file.
  if (held < kPumpThreshold && !m_buffer->IsEnded()) {
    AudioTrace("CSave2WAV::NeedsUpdate: %d bytes, not pumping, no data\n", static_cast<int>(held));
    return 0;
  }
  AudioTrace("CSave2WAV::NeedsUpdate: %d bytes, pumping\n", static_cast<int>(held));
  return 1;
}

// Returns 1 while there is more to do, 0 when finished or when no file or stream is present, and a
// failure code after an error. A lock that cannot be taken is not an error: the call returns 1 and
// the worker tries again.
int CSave2WAV::Update() {
  if (m_failed) return E_FAIL;
  if (!m_file || !m_buffer) return 0;
  if (m_paused) return 1;
  if (m_buffer->GetUsed() < kPumpThreshold && !m_buffer->IsEnded()) return 1;
  if (FAILED(m_buffer->Lock(__FILE__, __LINE__, 5000))) return 1;
  AudioTrace("CSave2WAV::Update: emptying buffer\n");
  // One block a call, written with the buffer let go so that the producer fills it meanwhile;
  // the worker calls again while data is held.
  m_block.resize(kWriteBlock);
  const LONG n = std::min<LONG>(static_cast<LONG>(m_block.size()), m_buffer->GetUsed());
  m_buffer->Read(m_block.data(), n);
  m_buffer->GetStreamInfo()->consumed += n;
  // Decided under the lock and after the read, so the end is accepted only when the last byte has
  // been taken out.
  const bool ended = m_buffer->IsEnded() && m_buffer->GetUsed() == 0;
  m_buffer->Unlock();
  const bool ok = n == 0 || mmioWrite(m_file, m_block.data(), n) == n;
  m_total += n;
  if (!ok) {
    CloseFile();
    return Fail("writing");
  }
  if (!ended) return 1;
  if (FAILED(Complete())) return Fail("closing");
  return 0;
}

// ---------------------------------------------------------------- MP3

CSave2MP3* CSave2MP3::Create(const std::string& target, const WAVEFORMATEX& format) {
  return MakeOpened<CSave2MP3>(target, format);
}

CSave2MP3::~CSave2MP3() {
  // A stream stopped early is still flushed into a playable file.
  if (m_file && !m_failed && FAILED(Complete())) Fail("closing");
  CloseFile();
}

// File and encoder are handled separately because Open can fail when only the encoder exists.
void CSave2MP3::CloseFile() {
  m_writing = false;
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
  if (m_encoder) lame_close(m_encoder);
  m_encoder = nullptr;
}

HRESULT CSave2MP3::Open(const std::string& target, const WAVEFORMATEX& format) {
  const auto fields = SplitAudioString(target);
  // Five fields are needed: kind, quality, bit rate, variable-rate flag and path.
  if (fields.size() <= 4 || !IsAudioKind(fields, "mp3")) return E_FAIL;
  int quality = 0, bitrate = 0, vbr = 0;
  ParseInt(fields[1], quality);
  ParseInt(fields[2], bitrate);
  ParseInt(fields[3], vbr);
  m_format = format;
  // The encoder takes 16-bit PCM in one or two channels.
  if (m_format.wFormatTag != WAVE_FORMAT_PCM || m_format.wBitsPerSample != 16 || m_format.nChannels == 0 ||
      m_format.nChannels > 2 || m_format.nSamplesPerSec == 0) {
    AudioTrace("CSave2MP3> Unable to create the encoder for this format.\n");
    return E_FAIL;
  }
  m_encoder = lame_init();
  if (!m_encoder) return E_FAIL;
  // LAME accepts 0 (best, slowest) to 9 (worst, fastest).
  m_quality = std::clamp(quality, 0, 9);
  lame_set_in_samplerate(m_encoder, static_cast<int>(m_format.nSamplesPerSec));
  lame_set_num_channels(m_encoder, m_format.nChannels);
  lame_set_out_samplerate(m_encoder, static_cast<int>(m_format.nSamplesPerSec));
  lame_set_mode(m_encoder, m_format.nChannels == 1 ? MONO : JOINT_STEREO);
  lame_set_quality(m_encoder, m_quality);
  // The field is in bits per second and LAME takes kilobits, so 192000 becomes 192.
  lame_set_brate(m_encoder, bitrate / 1000);
  if (vbr) {
    // Variable bit rate at the encoder's best quality.
    lame_set_VBR(m_encoder, vbr_default);
    lame_set_VBR_q(m_encoder, 0);
    m_vbrQuality = 100;
  }
  // The info frame is written first as a placeholder and filled in when the file is completed.
  lame_set_bWriteVbrTag(m_encoder, 1);
  // Fixes the settings, so it has to follow all the lame_set calls. The file is created only after
  // it succeeds, so a rejected format leaves no file behind.
  if (lame_init_params(m_encoder) < 0) {
    AudioTrace("CSave2MP3> Unable to create the encoder for this format.\n");
    CloseFile();
    return E_FAIL;
  }
  m_file = std::fopen(fields[4].c_str(), "wb");
  if (!m_file) {
    AudioTrace("Unable to open %s for writing.\n", fields[4].c_str());
    CloseFile();
    return E_FAIL;
  }
  m_path = fields[4];
  // setvbuf has to come before the first write to the stream.
  std::setvbuf(m_file, nullptr, _IOFBF, kWriteBlock);
  // Blank ID3v2.3 tag area for the tag writer: header, then zeros up to 2048 bytes.
  unsigned char tag[kTagAreaSize] = {'I', 'D', '3', 0x03, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x76};
  // The tag's size field carries 7 bits per byte: 0x0F and 0x76 give 15 * 128 + 118 = 2038, and
  // the 10-byte header brings the area to 2048.
  if (!WriteOut(tag, sizeof tag)) {
    CloseFile();
    return Fail("writing the tag area");
  }
  m_writing = true;
  return S_OK;
}

// Writing nothing counts as success, since the encoder often holds samples back and returns 0
// bytes.
bool CSave2MP3::WriteOut(const unsigned char* data, size_t n) {
  return n == 0 || std::fwrite(data, 1, n, m_file) == n;
}

// The flush comes first because the info frame describes the finished stream, and the encoder is
// closed last because that frame is read from it.
HRESULT CSave2MP3::Complete() {
  m_writing = false;
  std::vector<unsigned char> out(7200);
  const int flushed = lame_encode_flush(m_encoder, out.data(), static_cast<int>(out.size()));
  bool ok = flushed >= 0 && WriteOut(out.data(), static_cast<size_t>(flushed));
  if (ok) {
    // The info frame goes where the encoder put its placeholder: the first audio frame.
    unsigned char frame[2880];
    // LAME returns the size it needs when the array is too small, so a result above sizeof frame
    // means nothing was copied. Zero means there is no info frame to write.
    const size_t n = lame_get_lametag_frame(m_encoder, frame, sizeof frame);
    if (n > 0 && n <= sizeof frame)
      ok = std::fseek(m_file, kTagAreaSize, SEEK_SET) == 0 && WriteOut(frame, n) && std::fseek(m_file, 0, SEEK_END) == 0;
  }
  const bool closed = std::fclose(m_file) == 0;
  m_file = nullptr;
  lame_close(m_encoder);
  m_encoder = nullptr;
  if (!ok || !closed) return E_FAIL;
  m_finished = true;
  return S_OK;
}

BOOL CSave2MP3::NeedsUpdate() {
  if (!m_writing || !m_buffer || m_paused) return 0;
  if (m_buffer->GetUsed() < kPumpThreshold && !m_buffer->IsEnded()) return 0;
  return 1;
}

int CSave2MP3::Update() {
  if (m_failed) return E_FAIL;
  if (!m_buffer || !m_file || !m_encoder) return 0;
  if (m_paused) return 1;
  if (FAILED(m_buffer->Lock(__FILE__, __LINE__, 5000))) return 1;
  constexpr LONG kPiece = 8192, kPasses = 38;
  const int align = std::max<int>(m_format.nBlockAlign, 1);
  // Up to 38 whole pieces (a short last one only at the stream's end), whole sample frames.
  const bool streamEnded = m_buffer->IsEnded() != 0;
  LONG take = std::min<LONG>(m_buffer->GetUsed(), kPiece * kPasses);
  // While the stream runs, only whole pieces are taken: of 20000 held bytes 16384 are read and
  // 3616 wait for the next call.
  if (!streamEnded) take = take / kPiece * kPiece;
  // At the end of the stream this leaves out a broken last sample frame: with 4-byte frames, 20001
  // bytes become 20000, and the one left over does not hold up the end.
  take = take / align * align;
  m_pcm.resize(static_cast<size_t>(take) / sizeof(short));
  if (take > 0) m_buffer->Read(m_pcm.data(), take);
  m_buffer->GetStreamInfo()->consumed += take;
  // What is left is less than one sample frame: nothing more can be encoded from it.
  const bool ended = streamEnded && m_buffer->GetUsed() < align;
  m_buffer->Unlock();
  // Encoded with the buffer let go, so that the producer fills it meanwhile.
  std::vector<unsigned char> out(16384);
  bool ok = true;
  for (LONG at = 0; ok && at < take; at += kPiece) {
    // A full piece of 16-bit stereo is 8192 / 4 = 2048 samples per channel; in mono it is 4096.
    const int samples = std::min<LONG>(kPiece, take - at) / align;  // per channel
    short* pcm = m_pcm.data() + at / static_cast<LONG>(sizeof(short));
    // LAME's worst case is 1.25 * samples + 7200 bytes, at most 12320 for a mono piece, so the
    // 16384-byte output is large enough. A negative result is an encoder error.
    const int produced =
        m_format.nChannels == 1
            ? lame_encode_buffer(m_encoder, pcm, nullptr, samples, out.data(), static_cast<int>(out.size()))
            : lame_encode_buffer_interleaved(m_encoder, pcm, samples, out.data(), static_cast<int>(out.size()));
    ok = produced >= 0 && WriteOut(out.data(), static_cast<size_t>(produced));
  }
  m_total += take;
  // The file is closed before Fail removes it, and the encoder is released with it.
  if (!ok) {
    CloseFile();
    return Fail("encoding");
  }
  if (!ended) return 1;
  if (FAILED(Complete())) return Fail("closing");
  return 0;
}
