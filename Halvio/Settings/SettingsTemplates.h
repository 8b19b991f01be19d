// The dialog templates of the settings sheet, its pages and the maintenance dialogs, and the
// colours their controls share.
#pragma once

#include <ctime>
#include <string>

#include "HalvioIds.h"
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
inline constexpr ProtocolProxyControls kPnaProxy{"PNA", "1090", IDC_PNA_USE_PROXY, IDC_PNA_PROXY_LABEL, IDC_PNA_PROXY_HOST, IDC_PNA_PROXY_PORT, {IDC_PNA_HTTP_ONLY, IDC_PNA_MULTICAST, IDC_PNA_TCP, IDC_PNA_UDP}, IDC_PNA_TRANSPORTS_LABEL};
inline constexpr ProtocolProxyControls kRtspProxy{"RTSP", "554", IDC_RTSP_USE_PROXY, IDC_RTSP_PROXY_LABEL, IDC_RTSP_PROXY_HOST, IDC_RTSP_PROXY_PORT, {IDC_RTSP_HTTP_ONLY, IDC_RTSP_MULTICAST, IDC_RTSP_TCP, IDC_RTSP_UDP}, IDC_RTSP_TRANSPORTS_LABEL};

// Edits, lists and message boxes on the light text colour; every other control on the skin's
// blue; black text.
HBRUSH SettingsCtlColor(CDC* dc, UINT ctlColor);

// The local time as one long date and time, the same in every locale.
std::string LocalTimeText(std::time_t when);
