/*
 * Reads and writes RIFF files through a buffered C stream. Descending searches the chunks from the
 * current position, fills the caller's MMCKINFO and leaves the file at the chunk's contents;
 * ascending with the same MMCKINFO moves on to the next chunk. Creating writes a header with a
 * provisional size and marks the MMCKINFO dirty, and ascending then puts in the real size, so
 * nested chunks must be closed from the inside out. A failed write is remembered in the handle and
 * makes mmioClose return an error.
 */
#include "platform/media/Mmio.h"

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <new>

struct MmioFile {
  std::FILE* file = nullptr;
  bool writing = false;
  bool failed = false;
  char buffer[65536];
};

namespace {
constexpr FOURCC kRiff = mmioFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC kList = mmioFOURCC('L', 'I', 'S', 'T');

bool ReadDword(std::FILE* f, DWORD& v) {
  BYTE b[4];
  if (std::fread(b, 1, 4, f) != 4) return false;
  // The low byte comes first whatever the machine: bytes 10 27 00 00 (hex) give 0x2710, or 10000.
  // The top byte is widened first, as shifting it within an int could reach the sign bit.
  v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<DWORD>(b[3]) << 24);
  return true;
}

bool WriteDword(std::FILE* f, DWORD v) {
  const BYTE b[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                     static_cast<BYTE>(v >> 24)};
  return std::fwrite(b, 1, 4, f) == 4;
}
}  // namespace

HMMIO mmioOpen(const char* path, DWORD flags) {
  if (!path) return nullptr;
  auto* h = new (std::nothrow) MmioFile();
  if (!h) return nullptr;
  h->writing = (flags & (MMIO_WRITE | MMIO_CREATE)) != 0;
  // Creating empties an existing file; writing alone needs the file to exist and keeps its
  // content.
  h->file = std::fopen(path, (flags & MMIO_CREATE) ? "w+b" : (h->writing ? "r+b" : "rb"));
  if (!h->file) {
    delete h;
    return nullptr;
  }
  // setvbuf has to come before any other operation on the stream. The buffer is part of the handle
  // and lives as long as it does.
  std::setvbuf(h->file, h->buffer, _IOFBF, sizeof h->buffer);
  return h;
}

UINT mmioClose(HMMIO h) {
  if (!h) return MMIOERR_CANNOTCLOSE;
  const bool failed = h->failed || std::fclose(h->file) != 0;
  delete h;
  return failed ? MMIOERR_CANNOTCLOSE : 0;
}

long mmioRead(HMMIO h, void* buffer, long count) {
  if (!h || count < 0) return -1;
  const size_t n = std::fread(buffer, 1, static_cast<size_t>(count), h->file);
  // A short count at the end of the file is a normal result; a stream error is what makes it -1.
  if (n < static_cast<size_t>(count) && std::ferror(h->file)) return -1;
  return static_cast<long>(n);
}

long mmioWrite(HMMIO h, const void* buffer, long count) {
  if (!h || count < 0) return -1;
  const size_t n = std::fwrite(buffer, 1, static_cast<size_t>(count), h->file);
  if (n != static_cast<size_t>(count)) {
    h->failed = true;
    return -1;
  }
  return static_cast<long>(n);
}

long long mmioSeek(HMMIO h, long long offset, int origin) {
  if (!h || fseeko(h->file, offset, origin) != 0) return -1;
  return ftello(h->file);
}

long long mmioFileSize(HMMIO h) {
  if (!h) return -1;
  // The position is noted and put back, so the call can be made in the middle of reading.
  const long long here = ftello(h->file);
  if (fseeko(h->file, 0, SEEK_END) != 0) return -1;
  const long long size = ftello(h->file);
  fseeko(h->file, here, SEEK_SET);
  return size;
}

// Looks for a RIFF form of the wanted type, a chunk of the wanted id, or, with neither flag, takes
// the next chunk. On failure ck is unchanged, but the file position may have moved.
UINT mmioDescend(HMMIO h, MMCKINFO* ck, const MMCKINFO* parent, UINT flags) {
  if (!h || !ck) return MMIOERR_CHUNKNOTFOUND;
  const long long fileSize = mmioFileSize(h);
  long long end = fileSize;
  // A parent whose data starts at 8 with size 36 ends at 44; if the file has just 40 bytes, the
  // search ends at 40.
  if (parent) end = std::min<long long>(end, static_cast<long long>(parent->dwDataOffset) + parent->cksize);
  const FOURCC wantId = ck->ckid;
  const FOURCC wantType = ck->fccType;
  for (;;) {
    const long long at = ftello(h->file);
    // Each chunk begins with 8 bytes, its id and its size; with less room than that there is no
    // further chunk.
    if (at < 0 || at + 8 > end) return MMIOERR_CHUNKNOTFOUND;
    MMCKINFO found;
    if (!ReadDword(h->file, found.ckid) || !ReadDword(h->file, found.cksize)) return MMIOERR_CHUNKNOTFOUND;
    found.dwDataOffset = static_cast<DWORD>(at + 8);
    const bool isList = found.ckid == kRiff || found.ckid == kList;
    // Reading the type leaves the file 4 bytes past dwDataOffset, so a descent into a list lands
    // on its first inner chunk.
    if (isList && !ReadDword(h->file, found.fccType)) return MMIOERR_CHUNKNOTFOUND;
    bool match = true;
    if (flags & MMIO_FINDRIFF) match = found.ckid == kRiff && found.fccType == wantType;
    else if (flags & MMIO_FINDCHUNK) match = found.ckid == wantId;
    if (match) {
      *ck = found;
      return 0;
    }
    // Skip the chunk (with its pad byte); a size that runs past the end ends the search.
    const long long next = static_cast<long long>(found.dwDataOffset) + found.cksize + (found.cksize & 1);
    // A chunk of 5 bytes whose data starts at 20 is followed by a pad byte, so the next header is
    // at 26.
    if (next > end || fseeko(h->file, next, SEEK_SET) != 0) return MMIOERR_CHUNKNOTFOUND;
  }
}

UINT mmioAscend(HMMIO h, MMCKINFO* ck, UINT) {
  if (!h || !ck) return MMIOERR_CANNOTSEEK;
  if (ck->dwFlags & MMIO_DIRTY) {
    // A chunk we created: its size is what was written into it.
    const long long here = ftello(h->file);
    if (here < 0) return MMIOERR_CANNOTSEEK;
    // The file must stand at the end of what was written. For RIFF and LIST chunks dwDataOffset
    // points at the type, so its 4 bytes count in the size.
    const long long size = here - ck->dwDataOffset;
    if (size < 0 || size > 0xFFFFFFFFLL) return MMIOERR_CANNOTWRITE;
    // If the caller gave the right size to mmioCreateChunk, the header is already correct and no
    // seek is needed. Otherwise the size field, 4 bytes before the data, is rewritten and the
    // position restored.
    if (static_cast<DWORD>(size) != ck->cksize) {
      ck->cksize = static_cast<DWORD>(size);
      if (fseeko(h->file, static_cast<long long>(ck->dwDataOffset) - 4, SEEK_SET) != 0 ||
          !WriteDword(h->file, ck->cksize) || fseeko(h->file, here, SEEK_SET) != 0) {
        h->failed = true;
        return MMIOERR_CANNOTWRITE;
      }
    }
    // RIFF chunks start at even offsets; the pad byte is written but not counted in cksize.
    if ((size & 1) && std::fputc(0, h->file) == EOF) {
      h->failed = true;
      return MMIOERR_CANNOTWRITE;
    }
    ck->dwFlags &= ~MMIO_DIRTY;
    return 0;
  }
  const long long next = static_cast<long long>(ck->dwDataOffset) + ck->cksize + (ck->cksize & 1);
  return fseeko(h->file, next, SEEK_SET) == 0 ? 0 : MMIOERR_CANNOTSEEK;
}

UINT mmioCreateChunk(HMMIO h, MMCKINFO* ck, UINT flags) {
  if (!h || !ck) return MMIOERR_CANNOTWRITE;
  const long long at = ftello(h->file);
  if (at < 0) return MMIOERR_CANNOTSEEK;
  if (flags & MMIO_CREATERIFF) ck->ckid = kRiff;
  const bool isList = ck->ckid == kRiff || ck->ckid == kList;
  if (!WriteDword(h->file, ck->ckid) || !WriteDword(h->file, ck->cksize) ||
      (isList && !WriteDword(h->file, ck->fccType))) {
    h->failed = true;
    return MMIOERR_CANNOTWRITE;
  }
  // Measured from the start of the header, so for a list it points at the type just written.
  ck->dwDataOffset = static_cast<DWORD>(at + 8);
  ck->dwFlags |= MMIO_DIRTY;
  return 0;
}
