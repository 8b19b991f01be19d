// Test rig: errlog_writer <count> <tag> writes count records to Error.log of the current folder.
#include <cstdlib>
#include <string>

#include "VLKError.h"
#include "WriterText.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  int count = std::atoi(argv[1]);
  VLKError log(nullptr);
  for (int i = 0; i < count; ++i) log.WriteToErrorLog(kWriterSource, i, WriterText(argv[2], i).c_str());
  return 0;
}
