// Reader of MPEG audio files: figures without decoding, a PCM decoder, and the ID3 tag.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Types.h"
#include "platform/media/WaveFormat.h"

// Returned by the decoder input when the file is not open.
constexpr HRESULT RPC_E_CALL_REJECTED = static_cast<HRESULT>(0x80010001u);

class IMP3Parser {
public:
  virtual long AddRef() = 0;
  virtual long Release() = 0;

  // Reads the tag, the first frame and the stream's figures; the file is closed again.
  // A file of another MPEG layer opens with IsMP3 = 0.
  virtual HRESULT Open(const char* fileName) = 0;
  virtual HRESULT IsVBR(int* out) = 0;
  virtual HRESULT GetDuration(double* seconds) = 0;
  virtual HRESULT GetBitRate(double* bitsPerSecond) = 0;
  virtual HRESULT GetChannels(int* out) = 0;
  virtual HRESULT IsMP3(int* out) = 0;

  // Tag fields by name: a standard frame name ("Title", "LeadArtist", ...) or "XXX_" + the
  // description of a user text frame.
  virtual HRESULT ListTags(std::vector<std::string>& names) = 0;
  virtual HRESULT GetTag(const char* name, std::string& value) = 0;
  virtual HRESULT SetTag(const char* name, const char* value) = 0;
  virtual HRESULT RemoveTag(const char* name) = 0;
  virtual HRESULT UpdateTags() = 0;

  virtual HRESULT OpenDecoder() = 0;
  virtual HRESULT CloseDecoder() = 0;
  virtual HRESULT GetFormat(WAVEFORMATEX* out) = 0;
  virtual HRESULT Seek(double seconds) = 0;
  // size: in the buffer's capacity, out the PCM bytes produced.
  virtual HRESULT DecoderRead(BYTE* buffer, int* size) = 0;
  virtual int IsDecoderEof() = 0;

protected:
  virtual ~IMP3Parser() = default;
};

// A new parser holding one reference, or null when out of memory.
IMP3Parser* CreateMP3Parser();
