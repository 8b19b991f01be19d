#include "Halvio/Shell/ShellServices.h"

#include "Halvio/Shell/ControlTestApp.h"
#include "platform/devices/ScsiTransport.h"
#include "platform/media/DefaultOutput.h"
#include "platform/net/Connection.h"

namespace shell {

bool IsInternetConnected() { return platform::IsConnected(); }

std::string GetDefaultSoundDevice() {
  return platform::DefaultOutputName({}, theApp().GetProfileString("SoundCard", "DeviceName"));
}

std::vector<std::string> CdDriveNodes() {
  std::vector<std::string> nodes;
  for (const auto& d : platform::EnumerateScsiDevices())
    if (d) nodes.push_back(d->Node());
  return nodes;
}

}  // namespace shell
