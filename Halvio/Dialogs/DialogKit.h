// Small pieces every dialog of this folder uses: printf-style texts, the standard button skin,
// and building a dialog template control by control.
#pragma once

#include <string>

#include "Halvio/Controls/VlkButton.h"
#include "platform/ui/Dialog.h"

namespace dialogs {

constexpr UINT kHelpId = 57670;
constexpr const char* kAppCaption = "Halvio\u2122";

// printf rules; the arguments are data, never part of the format.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A floating value as a dialog shows it, with a point whatever the locale: as the data exchange
// writes a double, at most 15 significant digits and no trailing zeros ("%.15g": 94.1, not the
// 94.10000000000001 that the double holds); with `decimals`, fixed to that many ("%.1f").
std::string FloatText(double value);
std::string FloatText(double value, int decimals);

// Bitmaps 305, 301, 306, 304, sized to the bitmap.
void StandardSkin(CVlkButton& button);
// Bitmaps 499, 498, 500, 499 of the wizard pages, sized to the bitmap.
void WizardSkin(CVlkButton& button);

// Registers the template under the id unless one is registered already (tests may replace it).
void EnsureTemplate(UINT id, const DialogTemplate& tpl);

class TemplateBuilder {
 public:
  TemplateBuilder(const char* caption, int width, int height);
  TemplateBuilder& Add(UINT id, const char* cls, DWORD style, const char* text, CRect r);
  TemplateBuilder& Button(UINT id, const char* text, CRect r, DWORD style = WS_VISIBLE | WS_TABSTOP);
  TemplateBuilder& Static(UINT id, const char* text, CRect r, DWORD style = WS_VISIBLE);
  const DialogTemplate& Get() const { return m_tpl; }

 private:
  DialogTemplate m_tpl;
};

}  // namespace dialogs
