#include "Halvio/Shell/ShellServices.h"

#include "Halvio/Shell/ControlTestApp.h"
#include "VidirIzo/CDPlayer.h"
#include "platform/media/DefaultOutput.h"
#include "platform/net/Connection.h"

namespace shell {

bool IsInternetConnected() { return platform::IsConnected(); }

std::string GetDefaultSoundDevice() {
  return platform::DefaultOutputName({}, theApp().GetProfileString("SoundCard", "DeviceName"));
}

std::vector<std::string> CdDriveNodes() {
  // The CD layer's drives, in its order: the selected drive's number counts in that list, and a
  // device it does not take as a drive (one that never says what it is) must not shift it.
  strargv roots;
  CollectCDDriveLetters(roots);
  std::vector<std::string> nodes;
  for (int i = 0; i < roots.argc(); ++i) nodes.emplace_back(roots.argv(i));
  return nodes;
}

}  // namespace shell
