// Buffered RIFF file access in the manner of the multimedia file functions: open, descend
// into and ascend out of chunks, read, write and create chunks whose sizes are filled in on
// ascent. Chunk searches never run past the parent chunk or the end of the file.
#pragma once

#include "platform/core/Types.h"

#include <cstdint>

using FOURCC = DWORD;
constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |
         (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24);
}

struct MMCKINFO {
  FOURCC ckid = 0;
  DWORD cksize = 0;
  FOURCC fccType = 0;
  DWORD dwDataOffset = 0;
  DWORD dwFlags = 0;
};

struct MmioFile;
using HMMIO = MmioFile*;

// Open flags.
constexpr DWORD MMIO_READ = 0x0000;
constexpr DWORD MMIO_WRITE = 0x0001;
constexpr DWORD MMIO_CREATE = 0x1000;
constexpr DWORD MMIO_ALLOCBUF = 0x10000;
// Descend and create flags.
constexpr UINT MMIO_FINDCHUNK = 0x0010;
constexpr UINT MMIO_FINDRIFF = 0x0020;
constexpr UINT MMIO_CREATERIFF = 0x0020;
constexpr DWORD MMIO_DIRTY = 0x10000000;
// Results.
constexpr UINT MMIOERR_CHUNKNOTFOUND = 265;
constexpr UINT MMIOERR_CANNOTWRITE = 260;
constexpr UINT MMIOERR_CANNOTREAD = 259;
constexpr UINT MMIOERR_CANNOTSEEK = 262;
constexpr UINT MMIOERR_CANNOTCLOSE = 261;

HMMIO mmioOpen(const char* path, DWORD flags);
// Closes the file; a failure to flush what was written is reported.
UINT mmioClose(HMMIO h);
// Bytes read (0 at the end), -1 on an error.
long mmioRead(HMMIO h, void* buffer, long count);
// Bytes written, -1 on an error.
long mmioWrite(HMMIO h, const void* buffer, long count);
// SEEK_SET / SEEK_CUR / SEEK_END; the new position or -1.
long long mmioSeek(HMMIO h, long long offset, int origin);
UINT mmioDescend(HMMIO h, MMCKINFO* ck, const MMCKINFO* parent, UINT flags);
UINT mmioAscend(HMMIO h, MMCKINFO* ck, UINT flags);
UINT mmioCreateChunk(HMMIO h, MMCKINFO* ck, UINT flags);
// Size of the open file in bytes.
long long mmioFileSize(HMMIO h);
