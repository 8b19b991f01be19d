// The dialog templates of the settings sheet, its pages and the maintenance dialogs, and the
// colours their controls share.
#pragma once

#include <ctime>
#include <string>

#include "platform/ui/Wnd.h"

void RegisterSettingsTemplates();

// A streaming protocol's proxy on the Web radio page: the name its engine preferences carry,
// its default port and its controls.
struct ProtocolProxyControls {
  const char* name;
  const char* defaultPort;
  int use, label, host, port;
  int transports[4];  // HTTP only, Multicast, TCP, UDP
  int caption;        // the "… transports" text at their right
};
inline constexpr ProtocolProxyControls kPnaProxy{"PNA", "1090", 1394, 1324, 1181, 1182, {1183, 1184, 1185, 1186}, 1326};
inline constexpr ProtocolProxyControls kRtspProxy{"RTSP", "554", 1396, 1323, 1230, 1231, {1232, 1233, 1234, 1235}, 1328};

// Edits, lists and message boxes on the light text colour; every other control on the skin's
// blue; black text.
HBRUSH SettingsCtlColor(CDC* dc, UINT ctlColor);

// The local time as one long date and time, the same in every locale.
std::string LocalTimeText(std::time_t when);
