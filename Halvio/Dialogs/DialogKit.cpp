/*
 * Helpers for building dialogs: text formatting, number texts, button skins and template
 * registration. TemplateBuilder gathers a caption, a size and a list of controls through chained
 * calls; the finished template goes from Get to EnsureTemplate, which keeps the first one
 * registered under an id.
 */
#include "Halvio/Dialogs/DialogKit.h"

#include <charconv>
#include <cstdarg>

#include "StrUtil.h"

namespace dialogs {

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = VFormat(format, args);
  va_end(args);
  return text;
}

std::string FloatText(double value) {
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
  return r.ec == std::errc() ? std::string(text, r.ptr) : std::string();
}

std::string FloatText(double value, int decimals) {
  char text[512];
  // The largest double has 309 digits before the point, so 512 bytes hold it with about 200
  // decimals. Asking for more makes to_chars fail, and the caller gets an empty text.
  const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals < 0 ? 0 : decimals);
  return r.ec == std::errc() ? std::string(text, r.ptr) : std::string();
}

void StandardSkin(CVlkButton& button) {
  button.SetBitmaps(305, 301, 306, 304, 0, 0);
  button.SizeToContent();
}

void WizardSkin(CVlkButton& button) {
  button.SetBitmaps(499, 498, 500, 499, 0, 0);
  button.SizeToContent();
}

void EnsureTemplate(UINT id, const DialogTemplate& tpl) {
  DialogTemplate existing;
  if (!FindDialogTemplate(id, &existing)) RegisterDialogTemplate(id, tpl);
}

TemplateBuilder::TemplateBuilder(const char* caption, int width, int height) {
  m_tpl.caption = caption;
  m_tpl.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  m_tpl.width = width;
  m_tpl.height = height;
}

TemplateBuilder& TemplateBuilder::Add(UINT id, const char* cls, DWORD style, const char* text, CRect r) {
  // WS_CHILD is added here, so callers pass only the other styles. Controls keep the order of the
  // calls.
  m_tpl.controls.push_back({id, cls, WS_CHILD | style, text, r});
  return *this;
}

TemplateBuilder& TemplateBuilder::Button(UINT id, const char* text, CRect r, DWORD style) {
  // Button kinds share bits of the style word, so radio buttons go through Add instead.
  return Add(id, "Button", BS_OWNERDRAW | style, text, r);
}

TemplateBuilder& TemplateBuilder::Static(UINT id, const char* text, CRect r, DWORD style) {
  return Add(id, "Static", style, text, r);
}

}  // namespace dialogs
