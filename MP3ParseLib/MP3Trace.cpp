#include "MP3ParseLib/MP3Trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
// Traces are wanted only while debugging; the frame scan alone writes hundreds per file.
const bool kTraceOn = std::getenv("HALVIO_MP3_TRACE") != nullptr;
}  // namespace

void MP3Trace(const char* format, ...) {
  if (!kTraceOn)
    return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}
