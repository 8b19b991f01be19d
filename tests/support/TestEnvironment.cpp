// Every test program needs what the build gives it through CTest (cmake/Halvio.cmake,
// halvio_test): its source and build folders, its own sandbox, no real serial port or CD
// drive, an offscreen display. Run by hand without them it would wait for servers whose
// scripts it cannot find, or reach the machine's own devices and the user's files; so it names
// what is missing and ends before any test starts.
#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct TestEnvironmentCheck {
  TestEnvironmentCheck() {
    // HALVIO_SERIAL_DEVICES is set empty on purpose: set, whatever its value, is what counts.
    static const char* const kNeeded[] = {"HALVIO_SOURCE_DIR",     "HALVIO_BIN_DIR",     "HALVIO_TEST_BIN_DIR",
                                          "HALVIO_SERIAL_DEVICES", "HALVIO_NO_REAL_CD",  "QT_QPA_PLATFORM",
                                          "GST_REGISTRY",          "HALVIO_TEST_SANDBOX"};
    std::string missing;
    for (const char* name : kNeeded)
      if (!std::getenv(name)) missing += std::string(missing.empty() ? "" : ", ") + name;
    if (missing.empty()) return;
    std::fprintf(stderr,
                 "%s: not started by CTest: %s not set.\n"
                 "CTest sets them and runs the program in a sandbox of its own; run its cases through it:\n"
                 "  ctest --test-dir '%s' -R 'CASE-PATTERN' --output-on-failure\n"
                 "(`-N` lists the cases, `-N -V` shows each one's whole command line.)\n",
                 program_invocation_short_name, missing.c_str(), HALVIO_BUILD_TREE);
    std::fflush(stderr);
    std::_Exit(2);
  }
};

const TestEnvironmentCheck g_check;

}  // namespace
