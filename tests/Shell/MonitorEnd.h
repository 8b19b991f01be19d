// The tray monitor's end of the link for window tests: a receiver in the monitor's place that
// keeps every record and answers the radio's queries, so the main window finds its monitor.
#pragma once

#include <string>
#include <vector>

#include "IPCLink.h"
#include "IPCRecord.h"

namespace shell_test {

class MonitorEnd : public CIPCReceiver {
 public:
  ~MonitorEnd() override { Close(); }
  LONG notify(IPCRecord* record) override {
    seen.push_back(IPCDescribe(*record));
    switch (record->type()) {
      case VM_GetFMPresetsType:
      case VM_GetAMPresetsType:
        for (int n = 0; n < 6; ++n) record->SetWord(12 + 4 * static_cast<std::size_t>(n), static_cast<std::uint32_t>(presets[n]));
        return 0;
      case VM_GetTunerFreqType:
        return tuner;
      case VM_GetConnectedType:
        return connected;
      case VM_GetSourceType:
        return source;
      case VM_GetNewFilesType:
        record->SetText("path", newFiles.empty() ? "" : newFiles.front());
        if (!newFiles.empty()) newFiles.erase(newFiles.begin());
        return 0;
      default:
        return 0;
    }
  }
  bool Saw(const std::string& what) const {
    for (const auto& s : seen)
      if (s.find(what) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> seen;
  std::vector<std::string> newFiles;  // what the monitor's watch saw, in order
  int presets[6] = {88100, 98500, 95700, 99900, 98500, 0};
  int tuner = -1;
  int connected = 0;  // the radio's link as the monitor reports it
  int source = 0;     // the radio's source as it reports it
};

}  // namespace shell_test
