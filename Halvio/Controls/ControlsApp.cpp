#include "Halvio/Controls/ControlsApp.h"

#include "Halvio/Controls/Dib.h"
#include "Halvio/Controls/Fonts.h"
#include "platform/core/Folders.h"
#include "platform/ui/Resources.h"

namespace {
CControlsApp* g_app = nullptr;

// The brush keeps the bitmap's picture; a plain brush of the pattern's colour when the skin
// cannot be read.
void MakePatternBrush(CBrush& brush, UINT id, COLORREF plain) {
  CDib bitmap;
  if (bitmap.LoadResource(id) && brush.CreatePatternBrush(&bitmap)) return;
  brush.CreateSolidBrush(plain);
}
}  // namespace

// Heights in pixels: the point size at 96 pixels to the inch, negative for the character height.
void MakeArial(CFont& font, int points, int weight) {
  font.CreateFont(-((points * 96 + 36) / 72), 0, 0, 0, weight, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
}

CControlsApp::CControlsApp() : m_programFolder(platform::ProgramDir()) {
  MakePatternBrush(m_editBrush, 488, 0xF0FBFF);
  MakePatternBrush(m_controlBrush, 490, 0xF0CAA6);
  MakePatternBrush(m_dialogBrush, 300, 0xF0CAA6);
  MakePatternBrush(m_panelBrush, 315, 0x996600);
  m_tipBrush.CreateSolidBrush(0xE1FFFF);  // the desktop's tooltip yellow
  MakeArial(m_smallFont, 8, FW_NORMAL);
  MakeArial(m_tipFont, 8, FW_NORMAL);
  MakeArial(m_captionFont, 10, FW_BOLD);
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
