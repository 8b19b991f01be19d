// Debug traces of the MP3 and tag code.
#pragma once

void MP3Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
