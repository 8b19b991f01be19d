// Whether the texts of a window's controls fit them, measured with the font each control is
// drawn with: what a person sees as a cut label, caption or option.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/Wnd.h"

struct CutText {
  UINT id = 0;
  std::string text;
  CSize need;  // the room the text takes, indicator and margins included
  CSize have;  // the control's client size
};

// Each shown control of `window` (children and their children) whose text does not fit: a
// push button's or check box's single line beside its indicator, a label's lines (wrapped at
// words within its width unless it is a single-line one). Empty texts and windows of their
// own are skipped.
std::vector<CutText> FindCutTexts(CWnd* window);
// "id 'text' needs WxH, has WxH" for each, one a line, for a test's message.
std::string DescribeCutTexts(const std::vector<CutText>& cut);
