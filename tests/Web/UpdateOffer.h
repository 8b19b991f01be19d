// An update offered by a loopback FTP server, signed with a throwaway key that the program
// folder's profile carries, for the tests that hand a download over to Postexec. The offered
// program is a probe: at each start it appends one line to `record` saying whether the process
// named in HALVIO_POSTEXEC_PARENT had ended ("after") or not ("before"), its argument count
// and its own path.
#pragma once

#include <utime.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Halvio/Web/WebUpdate.h"
#include "platform/os/Profile.h"
#include "tests/Web/Servers.h"
#include "tests/Web/SigningKeyPair.h"

struct UpdateOffer {
  // Serves the offer from `root`/server; `program` gets an old program, a copy of the built
  // Postexec and the profile with the key. With `rightChecksum` false the offer's table names
  // a checksum that is not the program's.
  UpdateOffer(const std::filesystem::path& root, const std::filesystem::path& program, bool rightChecksum = true)
      : record(root / "probe.txt") {
    namespace fs = std::filesystem;
    const fs::path updates = root / "server/ReadOnly/Updates";
    fs::create_directories(updates);
    fs::create_directories(program);
    std::ofstream(program / "Halvio") << "program";
    struct utimbuf times {1600000000, 1600000000};
    utime((program / "Halvio").c_str(), &times);
    fs::copy_file(std::string(std::getenv("HALVIO_BIN_DIR")) + "/Postexec", program / "Postexec",
                  fs::copy_options::overwrite_existing);
    const std::string probe =
        "#!/bin/sh\n"
        "S=$(sed -n 's/^State:[[:space:]]*\\(.\\).*/\\1/p' /proc/$HALVIO_POSTEXEC_PARENT/status 2>/dev/null)\n"
        "if [ -z \"$S\" ] || [ \"$S\" = Z ]; then W=after; else W=before; fi\n"
        "echo \"$W $# $0\" >> '" + record.string() + "'\n";
    std::ofstream(updates / "setup.sh", std::ios::binary) << probe;
    SigningKeyPair key;
    std::ofstream(updates / "setup.sh.sig", std::ios::binary) << key.Sign(probe);
    WritePrivateProfileString("Internet", kUpdateKeySetting, key.PublicHex().c_str(), (program / "Halvio.INI").c_str());
    const std::string sum = rightChecksum ? FileSha256((updates / "setup.sh").string()) : std::string(64, '0');
    std::ofstream(updates / "Toc.lst") << "Halvio,1700000000," << probe.size() << ",1,ReadOnly/Updates/setup.sh,setup.sh,"
                                        << sum << "\r\n";
    server = StartFtpServer(root / "server");
  }

  std::filesystem::path record;
  std::unique_ptr<LocalServer> server;
};
