/*
 * Keeps PCM in a ring described by a read position and a fill count; the write position is derived
 * from the two. Write and Read refuse a length that does not fit rather than doing part of it, and
 * copies are split where the storage ends. The data methods take no lock themselves, so callers
 * bracket them with Lock and Unlock. The stream's running totals travel along in m_info.
 */
#include "VidirIzo/SoundBufferCirc.h"

#include "VidirIzo/AudioTrace.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <new>

CSoundBufferCirc* CSoundBufferCirc::Create(const AudioStreamInfo& info, long milliseconds) {
  if (info.format.cbSize == 0 || info.format.nAvgBytesPerSec == 0) {
    AudioTrace("Attempt to create a SoundBufferCirc with invalid format information\n");
    return nullptr;
  }
  // Computed in 64 bits: 384000 bytes a second for 10000 ms gives 3840000000 before the division,
  // too much for 32 bits, though the capacity is just 3840000.
  const long long capacity = static_cast<long long>(info.format.nAvgBytesPerSec) * milliseconds / 1000;
  if (capacity <= 0 || capacity > 0x7FFFFFFF) {
    AudioTrace("Error creating SoundBuffer2\n");
    return nullptr;
  }
  auto* buffer = new (std::nothrow) CSoundBufferCirc();
  if (buffer) buffer->m_storage.reset(new (std::nothrow) BYTE[capacity]);
  if (!buffer || !buffer->m_storage) {
    AudioTrace("Error creating SoundBuffer2\n");
    delete buffer;
    return nullptr;
  }
  buffer->m_capacity = static_cast<LONG>(capacity);
  buffer->m_info = info;
  buffer->AddRef();
  return buffer;
}

CSoundBufferCirc::~CSoundBufferCirc() { m_info = AudioStreamInfo{}; }

HRESULT CSoundBufferCirc::Lock(const char* file, int line, long timeoutMs) {
  return m_lock.Lock(file, line, timeoutMs);
}

void CSoundBufferCirc::Unlock() { m_lock.Unlock(); }

HRESULT CSoundBufferCirc::Reset() {
  m_used = 0;
  m_readPos = 0;
  m_ended = 0;
  m_info.base = m_info.written = m_info.inDevice = m_info.consumed = m_info.admitted = 0;
  return S_OK;
}

HRESULT CSoundBufferCirc::Dump(std::string& out) {
  const LONG used = m_used;
  out += "CSoundBufferCirc\n";
  out += "Size = " + std::to_string(m_capacity) + "\n";
  out += "Used = " + std::to_string(used) + "(" + std::to_string(static_cast<long long>(used) * 100 / m_capacity) + "%)\n";
  if (m_ended) out += "Buffer is Ended\n";
  return S_OK;
}

BOOL CSoundBufferCirc::IsEnded() { return m_ended.load(); }
void CSoundBufferCirc::SetEnded() { m_ended = 1; }
LONG CSoundBufferCirc::GetSize() { return m_capacity; }
LONG CSoundBufferCirc::GetFree() { return m_capacity - m_used; }
LONG CSoundBufferCirc::GetUsed() { return m_used; }

// Bytes handed to a device but not yet played count too, so an emptied buffer still reports data
// until inDevice falls to 0.
BOOL CSoundBufferCirc::HasData() { return (m_used != 0 || m_info.inDevice != 0) ? 1 : 0; }

// A null source stores zeros. With capacity 10, m_readPos 7 and 2 bytes used, writing 4 puts one
// byte at 9 and three from 0 on.
HRESULT CSoundBufferCirc::Write(const void* source, LONG length) {
  if (length < 0 || length > GetFree()) return E_FAIL;
  LONG writePos = static_cast<LONG>((static_cast<long long>(m_readPos) + m_used) % m_capacity);
  const BYTE* src = static_cast<const BYTE*>(source);
  LONG left = length;
  while (left > 0) {
    const LONG piece = std::min(left, m_capacity - writePos);
    if (src) {
      std::memcpy(m_storage.get() + writePos, src, piece);
      src += piece;
    } else {
      std::memset(m_storage.get() + writePos, 0, piece);
    }
    left -= piece;
    writePos = (writePos + piece) % m_capacity;
  }
  m_used += length;
  m_info.written += length;
  return S_OK;
}

HRESULT CSoundBufferCirc::Peek(void* destination, LONG length) {
  if (!destination || length < 0 || length > m_used) return E_FAIL;
  BYTE* dst = static_cast<BYTE*>(destination);
  LONG pos = m_readPos;
  LONG left = length;
  while (left > 0) {
    const LONG piece = std::min(left, m_capacity - pos);
    std::memcpy(dst, m_storage.get() + pos, piece);
    dst += piece;
    left -= piece;
    pos = (pos + piece) % m_capacity;
  }
  return S_OK;
}

// A null destination drops the bytes uncopied, which is how a caller makes room.
HRESULT CSoundBufferCirc::Read(void* destination, LONG length) {
  if (length < 0 || length > m_used) return E_FAIL;
  if (destination && FAILED(Peek(destination, length))) return E_FAIL;
  m_used -= length;
  m_readPos = static_cast<LONG>((static_cast<long long>(m_readPos) + length) % m_capacity);
  return S_OK;
}

// Works in place on 16-bit samples and cuts them to a third, rounding toward zero: 300 becomes
// 100, -100 becomes -33.
HRESULT CSoundBufferCirc::Attenuate() {
  const LONG samples = (m_used + 1) / 2;
  LONG pos = m_readPos;
  for (LONG i = 0; i < samples; ++i) {
    const LONG next = (pos + 1) % m_capacity;
    // A sample may straddle the storage's end; bytes are little-endian.
    int16_t s = static_cast<int16_t>(m_storage[pos] | (m_storage[next] << 8));
    s = static_cast<int16_t>(s / 3);
    m_storage[pos] = static_cast<BYTE>(s & 0xFF);
    m_storage[next] = static_cast<BYTE>((s >> 8) & 0xFF);
    pos = (pos + 2) % m_capacity;
  }
  return S_OK;
}

HRESULT CSoundBufferCirc::TransferFrom(ISoundBuffer* other, LONG maxBytes) {
  if (!other) return E_FAIL;
  BYTE piece[16384];
  LONG n = maxBytes;
  for (;;) {
    const LONG k = std::min({n, static_cast<LONG>(sizeof piece), other->GetUsed(), GetFree()});
    // Running dry or full before maxBytes is an error, yet what was moved stays moved: asking for
    // 40000 with 20000 held moves 16384 and 3616, then returns E_FAIL.
    if (k <= 0) return n > 0 ? E_FAIL : S_OK;
    if (FAILED(other->Read(piece, k)) || FAILED(Write(piece, k))) return E_FAIL;
    n -= k;
  }
}

AudioStreamInfo* CSoundBufferCirc::GetStreamInfo() { return &m_info; }
