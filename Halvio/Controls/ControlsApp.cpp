#include "Halvio/Controls/ControlsApp.h"

#include "platform/core/Folders.h"
#include "platform/ui/Resources.h"

namespace {
CControlsApp* g_app = nullptr;
}

CControlsApp::CControlsApp() : m_programFolder(platform::ProgramDir()) {
  m_dialogBrush.CreateSolidBrush(0xF0CAA6);
  m_editBrush.CreateSolidBrush(0xF0FBFF);
  m_controlBrush.CreateSolidBrush(0xF0CAA6);
  m_panelBrush.CreateSolidBrush(0x996600);
  m_tipBrush.CreateSolidBrush(0xE1FFFF);
  m_smallFont.CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  m_tipFont.CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  m_captionFont.CreateFont(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
}

CControlsApp::~CControlsApp() {
  if (g_app == this) g_app = nullptr;
}

std::string CControlsApp::GetLayoutText(UINT id) { return LoadTextResource(id).value_or(std::string()); }

void CControlsApp::PostRadioMessage(const void*) {}

CControlsApp* ControlsApp() {
  if (g_app) return g_app;
  static CControlsApp fallback;
  return &fallback;
}

void SetControlsApp(CControlsApp* app) { g_app = app; }
