/*
 * Records from an input device into a ten-second capture buffer, from which the pump's reads are
 * served. Open parses the source, prepares the headers and starts the device; from then on OnData
 * stores the bytes of filled headers, while Move carries them to the consumer's buffer. The two
 * sides meet at the capture lock, and m_remaining counts down the bytes still to record until the
 * stream can end.
 */
#include "VidirIzo/SoundInProducer.h"

#include "VidirIzo/AudioStrings.h"
#include "VidirIzo/AudioTrace.h"
#include "VidirIzo/SoundBufferCirc.h"

#include <algorithm>
#include <charconv>
#include <new>

namespace {
template <typename T>
bool ParseNumber(const std::string& text, T& value) {
  // Stays zero when no number can be read, and Open rejects a zero rate, width or channel count.
  // Text after the digits is ignored, so "44100x" gives 44100.
  value = T{};
  const char* end = text.data() + text.size();
  auto r = std::from_chars(text.data(), end, value);
  return r.ec == std::errc();
}
}  // namespace

CSoundInProducer* CSoundInProducer::Create(const std::string& source) {
  return MakeOpened<CSoundInProducer>(source);
}

CSoundInProducer::~CSoundInProducer() { Close(); }

HRESULT CSoundInProducer::Open(const std::string& source) {
  Close();
  m_source = source;
  const auto fields = SplitAudioString(source);
  if (fields.size() < 2 || !IsAudioKind(fields, "rec")) return E_FAIL;
  auto field = [&](size_t i) { return i < fields.size() ? fields[i] : std::string(); };
  ParseNumber(field(1), m_deviceIndex);
  unsigned rate = 0, bits = 0, channels = 0;
  double seconds = 0;
  ParseNumber(field(2), rate);
  ParseNumber(field(3), bits);
  ParseNumber(field(4), channels);
  ParseNumber(field(5), seconds);
  if (rate == 0 || bits == 0 || channels == 0 || bits > 32 || channels > 8) return E_FAIL;
  m_format = MakePcmFormat(rate, static_cast<WORD>(bits), static_cast<WORD>(channels));
  if (m_format.nAvgBytesPerSec == 0) return E_FAIL;
  // 2.5 seconds at 176400 bytes a second make 441000 bytes; a negative duration counts as 0.
  m_remaining = static_cast<long>(std::max(0.0, seconds) * m_format.nAvgBytesPerSec);

  AudioStreamInfo info;
  info.source = m_source;
  info.format = m_format;
  m_capture = CSoundBufferCirc::Create(info, 10000);
  if (!m_capture) return E_FAIL;

  if (WaveInDevice::Open(m_device, static_cast<UINT>(m_deviceIndex), m_format,
                         [this](UINT message, WAVEHDR* header) { return OnData(message, header); }) != MMSYSERR_NOERROR) {
    Close();
    return E_FAIL;
  }
  // A fifth of a second each, so the 20 headers together cover four seconds of recording.
  m_headerBytes = m_format.nAvgBytesPerSec / 5;
  HRESULT result = S_OK;
  for (int i = 0; i < kHeaderCount; ++i) {
    m_headerData[i].reset(new (std::nothrow) BYTE[m_headerBytes]());
    m_headers[i] = WAVEHDR{};
    m_headers[i].lpData = m_headerData[i].get();
    m_headers[i].dwBufferLength = m_headerBytes;
    if (!m_headerData[i] || m_device->PrepareHeader(&m_headers[i]) != MMSYSERR_NOERROR) result = E_FAIL;
  }
  if (FAILED(result)) {
    Close();
    return result;
  }
  // Set before the first header is queued, as OnData answers with it whether a header goes back to
  // the device.
  m_recording = true;
  for (auto& header : m_headers) m_device->AddBuffer(&header);
  m_device->Start();
  return S_OK;
}

void CSoundInProducer::Close() {
  // Cleared first, so that headers coming back during Stop and Reset are not queued again. They
  // are unprepared before their memory is freed below.
  m_recording = false;
  if (m_device) {
    m_device->Stop();
    m_device->Reset();
    for (auto& header : m_headers)
      if (header.dwFlags & WHDR_PREPARED) m_device->UnprepareHeader(&header);
    m_device.reset();
    AudioTrace("Destroyed the WaveIn device.\n");
  }
  for (int i = 0; i < kHeaderCount; ++i) {
    m_headers[i] = WAVEHDR{};
    m_headerData[i].reset();
  }
  if (m_capture) m_capture->Release();
  m_capture = nullptr;
  m_remaining = 0;
  m_format = WAVEFORMATEX{};
}

bool CSoundInProducer::OnData(UINT message, WAVEHDR* header) {
  if (message != WIM_DATA || !m_capture) return false;
  const long n = std::min<long>(m_remaining, header->dwBytesRecorded);
  if (n <= 0) return false;  // the duration is reached: the buffer is not handed back
  // The worker moves data out under the capture lock; the device thread writes under it too.
  if (SUCCEEDED(m_capture->Lock(__FILE__, __LINE__, 5000))) {
    const LONG room = m_capture->GetFree();
    if (n > room) m_capture->Read(nullptr, n - room);  // a slow consumer loses the oldest audio
    m_capture->Write(header->lpData, n);
    m_capture->Unlock();
  }
  m_remaining -= n;
  return m_recording;
}

HRESULT CSoundInProducer::Dump(std::string& out) {
  out += "CSoundInProducer\n";
  return S_OK;
}

HRESULT CSoundInProducer::GetFormat(WAVEFORMATEX* format) {
  if (!format) return E_POINTER;
  if (!m_device) return E_FAIL;
  *format = m_format;
  return S_OK;
}

double CSoundInProducer::GetPosition() {
  if (!m_capture) return 0.0;
  const AudioStreamInfo* info = m_capture->GetStreamInfo();
  return BytesToSeconds(m_format, static_cast<long long>(info->base) + info->written);
}

HRESULT CSoundInProducer::Move(PumpArg* hold, ISoundBuffer* buffer, long limit) {
  if (PumpState(hold) == PUMP_STOP) return S_OK;
  if (!buffer || !m_capture) return E_FAIL;
  HRESULT result = E_FAIL;
  const bool haveBuffer = SUCCEEDED(buffer->Lock(__FILE__, __LINE__, 5000));
  // The consumer's buffer is locked first, then the capture. OnData takes the capture lock alone,
  // so it cannot hold one while waiting for the other.
  const bool haveCapture = haveBuffer && SUCCEEDED(m_capture->Lock(__FILE__, __LINE__, 5000));
  if (haveCapture) {
    long n = m_capture->GetUsed();
    if (limit > 0) n = std::min(n, limit);
    // Capped by the free space because TransferFrom fails when it falls short; with nothing to
    // move it succeeds.
    result = buffer->TransferFrom(m_capture, std::min<long>(n, buffer->GetFree()));
  }
  // An empty capture alone may mean that the device has not delivered yet, so the end also needs
  // the whole duration recorded.
  if (m_capture->GetUsed() == 0 && m_remaining <= 0) buffer->SetEnded();
  if (haveCapture) m_capture->Unlock();
  if (haveBuffer) buffer->Unlock();
  return result;
}

HRESULT CSoundInProducer::ReadToBuffer(PumpArg* hold, ISoundBuffer* buffer, int maxBytes) {
  return Move(hold, buffer, maxBytes);
}

HRESULT CSoundInProducer::FillBuffer(PumpArg* hold, ISoundBuffer* buffer) {
  // A quarter of a second, cut to a multiple of 4 bytes: 44100 bytes a second give 11025, then
  // 11024.
  return Move(hold, buffer, static_cast<long>(m_format.nAvgBytesPerSec / 4) & ~3L);
}
