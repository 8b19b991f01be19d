// errlogdump: prints Error.log of the current folder as text into Error.TXT beside it.
#include <cstdio>

#include "VLKError.h"

int main() {
  VLKError log(nullptr);  // no window: notices are dropped
  HRESULT hr = DumpErrorsToFile("Error.TXT");
  if (FAILED(hr)) {
    std::fprintf(stderr, "errlogdump: %s is damaged or Error.TXT cannot be written; see Error.TXT\n",
                 ErrorLogPath().c_str());
    return 1;
  }
  return 0;
}
