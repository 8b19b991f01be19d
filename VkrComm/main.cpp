// VkrComm: the radio service host. Without arguments it runs as the service.
#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <strings.h>

#include "VkrComm/VKRService.h"

// Only the first argument counts, compared without regard to case. Install, stop and uninstall
// exit with 0 on success and 1 on failure; an unknown word prints the usage line and exits with 1.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);

  CVKRService service("CVKRService", "VKR Service");
  if (argc < 2) {
    service.RunAsService();
    return 0;
  }
  const char* arg = argv[1];
  if (strcasecmp(arg, "-Install") == 0) {
    bool ok = SUCCEEDED(service.Install());
    std::fputs(ok ? "Service installed" : "Service install failed", stdout);
    return ok ? 0 : 1;
  }
  if (strcasecmp(arg, "-Stop") == 0) {
    bool ok = SUCCEEDED(service.Stop());
    std::fputs(ok ? "Service stopped" : "Unable to stop the service.", stdout);
    return ok ? 0 : 1;
  }
  if (strcasecmp(arg, "-Uninstall") == 0) {
    bool ok = SUCCEEDED(service.Uninstall());
    std::fputs(ok ? "Service uninstalled" : "Service uninstall failed", stdout);
    return ok ? 0 : 1;
  }
  // Runs the radio loop in the foreground. No control handler is registered this way, so a service
  // stop request does not reach it.
  if (strcasecmp(arg, "-Run") == 0) {
    service.Run();
    return 0;
  }
  std::fputs("VKRService [-Install] [-Uninstall]\n", stdout);
  return 1;
}
