/*
 * Shows a text with one of several sets of answers, and separately the offer of an upgrade. One
 * template holds all the message box's buttons; OnInitDialog shows, names and places those the
 * style needs, then FitText breaks long words and makes the box taller where the text asks for it.
 * The same style later decides which code each button returns, so a new style has to be handled
 * both in OnInitDialog and in the answer handlers.
 */
#include "Halvio/Dialogs/MessageBox.h"

#include <algorithm>

#include "Halvio/Dialogs/DialogKit.h"
#include "HalvioIds.h"

using namespace dialogs;

namespace {

constexpr int kText = 3380;
// Not IDOK, which belongs to the Yes button: this control needs its own handler, OnOkOnly.
constexpr int kOkOnly = 3;
constexpr int kSkip = 4;
constexpr int kNewAppText = 3341;

void RegisterTemplates() {
  // Buttons overlap on purpose: OK sits alone in the middle (170 to 245), Yes and No form a pair
  // around it, and Skip lies exactly on No. OnInitDialog shows only a set that does not collide.
  EnsureTemplate(IDD_MESSAGE_BOX, TemplateBuilder("", 416, 126)
                                      .Static(kText, "", CRect(14, 14, 402, 80), WS_VISIBLE | SS_NOPREFIX)
                                      .Button(kOkOnly, "OK", CRect(170, 90, 245, 113))
                                      .Button(IDOK, "Yes", CRect(122, 90, 197, 113))
                                      .Button(IDCANCEL, "No", CRect(219, 90, 294, 113))
                                      .Button(kSkip, "Skip", CRect(219, 90, 294, 113), WS_TABSTOP)
                                      .Get());
  EnsureTemplate(IDD_NEW_APP, TemplateBuilder("New Application Available", 432, 119)
                                  .Static(kNewAppText, "", CRect(14, 12, 418, 72))
                                  .Button(IDOK, "Continue", CRect(134, 84, 209, 107))
                                  .Button(IDCANCEL, "Cancel", CRect(223, 84, 298, 107))
                                  .Get());
}

// The text in lines no wider than `width`: a word wider than that (a file's path) is broken
// where it reaches the edge, after a slash where there is one. `broke` tells whether one was.
std::string BreakLines(CDC& dc, const std::string& text, int width, bool* broke) {
  // Widths are those of the font selected into the DC, so the caller selects the control's font
  // first.
  auto fits = [&](const std::string& t) { return dc.GetTextExtent(t).cx <= width; };
  std::string out;
  // "<=" lets an empty last paragraph through once; start then becomes size + 1 and the loop ends.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string para = text.substr(start, end - start);
    std::string line;
    // Double spaces inside a line survive as empty words; spaces at its start are dropped, because
    // `line` is still empty when the next word comes.
    for (std::size_t at = 0; at <= para.size();) {
      std::size_t space = para.find(' ', at);
      if (space == std::string::npos) space = para.size();
      std::string word = para.substr(at, space - at);
      const std::string joined = line.empty() ? word : line + ' ' + word;
      if (fits(joined)) {
        line = joined;
      } else {
        if (!line.empty()) out += line + '\n';
        // A single byte is left alone even if too wide, so the loop ends.
        while (word.size() > 1 && !fits(word)) {
          // Steps back to the longest start that fits, passing over UTF-8 continuation bytes
          // (10xxxxxx) so as not to cut inside a character. It stops at 1, so each round takes
          // something off the word.
          std::size_t n = word.size() - 1;
          while (n > 1 && ((static_cast<unsigned char>(word[n]) & 0xC0) == 0x80 || !fits(word.substr(0, n)))) --n;
          // For "/music/album/track" with n = 10 the last slash before the cut is at 6, so n
          // becomes 7 and the line is "/music/". A slash at 0 does not count: it would leave a
          // line holding nothing but "/".
          const std::size_t slash = word.rfind('/', n - 1);
          if (slash != std::string::npos && slash > 0) n = slash + 1;
          out += word.substr(0, n) + '\n';
          word.erase(0, n);
          *broke = true;
        }
        // What is left of a broken word starts the line that the following words join.
        line = word;
      }
      at = space + 1;
    }
    out += line;
    if (end < text.size()) out += '\n';
    start = end + 1;
  }
  return out;
}

// A text longer than the box was laid out for (a library report naming its files) is shown
// whole: its long words broken, the box made taller below it.
void FitText(CBlueDialog& box, const std::string& shown) {
  CWnd* text = box.GetDlgItem(kText);
  if (!text) return;
  CRect r;
  // GetWindowRect gives screen coordinates, while MoveWindow below wants the dialog's client
  // coordinates.
  text->GetWindowRect(&r);
  box.ScreenToClient(&r);
  CDC dc;
  if (CFont* font = text->GetFont()) dc.SelectObject(font);
  bool broke = false;
  // A little room is left: the lines are drawn by another measure of the same font.
  const std::string lines = BreakLines(dc, shown, r.Width() - 4, &broke);
  // DT_CALCRECT draws nothing: it keeps the width and sets the height the text needs.
  CRect need(0, 0, r.Width(), 0);
  dc.DrawText(lines, &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  // The growth is capped at 420, so the box is at most 546 high. With the template's text height
  // of 66, a text needing 106 gives 40: the box becomes 166 high and buttons at 90 move to 130.
  const int grow = std::min(need.Height() - r.Height(), 420);
  // A text that fits with no word broken keeps its original form, and the control wraps it itself.
  if (!broke && grow <= 0) return;
  box.SetDlgItemText(kText, lines.c_str());
  if (grow <= 0) return;
  box.SetSize(416, 126 + grow);
  text->MoveWindow(r.left, r.top, r.Width(), r.Height() + grow);
  // Hidden buttons move too, so the row stays together whatever the style.
  for (int id : {kOkOnly, static_cast<int>(IDOK), static_cast<int>(IDCANCEL), kSkip}) {
    CWnd* button = box.GetDlgItem(id);
    if (!button) continue;
    CRect b;
    button->GetWindowRect(&b);
    box.ScreenToClient(&b);
    button->MoveWindow(b.left, b.top + grow, b.Width(), b.Height());
  }
}

}  // namespace

BEGIN_MESSAGE_MAP(CMessageBoxDlg, CBlueDialog)
  ON_BN_CLICKED(kOkOnly, &CMessageBoxDlg::OnOkOnly)
  ON_BN_CLICKED(kSkip, &CMessageBoxDlg::OnSkip)
END_MESSAGE_MAP()

CMessageBoxDlg::CMessageBoxDlg(const std::string& title, const std::string& text, int style, CWnd* parent)
    : CBlueDialog(IDD_MESSAGE_BOX, TRUE, parent), m_title(" " + title), m_text(" " + text), m_style(style) {
  RegisterTemplates();
}

void CMessageBoxDlg::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  DDX_Control(dx, kOkOnly, m_okButton);
  DDX_Control(dx, IDOK, m_yesButton);
  DDX_Control(dx, IDCANCEL, m_noButton);
  DDX_Control(dx, kSkip, m_skipButton);
}

BOOL CMessageBoxDlg::OnInitDialog() {
  m_caption = m_title;
  CBlueDialog::OnInitDialog();
  SetSize(416, 126);
  for (CVlkButton* b : {&m_okButton, &m_yesButton, &m_noButton, &m_skipButton}) StandardSkin(*b);
  LoadLayout(IDR_MESSAGE_BOX_LAYOUT, "MessageBox.Dat");
  SetWindowText(m_title.c_str());
  SetDlgItemText(kText, m_text.c_str());
  if (IsOkOnly()) {
    m_yesButton.ShowWindow(SW_HIDE);
    m_noButton.ShowWindow(SW_HIDE);
    m_okButton.ShowWindow(SW_SHOW);
    // Enter answers the one button there is; the Yes button it would otherwise press is hidden.
    SetDefID(kOkOnly);
  } else {
    m_yesButton.ShowWindow(SW_SHOW);
    m_noButton.ShowWindow(SW_SHOW);
    m_okButton.ShowWindow(SW_HIDE);
    // Other styles with two buttons keep the template's "Yes" and "No".
    if (m_style == kMessageBoxOkCancel) {
      m_yesButton.SetWindowText("OK");
      m_noButton.SetWindowText("Cancel");
    }
  }
  m_skipButton.ShowWindow(SW_HIDE);
  if (m_style == kMessageBoxReplaceKeepSkip) {
    // Four answers in one row: Replace, Keep both, Skip, Cancel.
    CVlkButton* order[] = {&m_okButton, &m_yesButton, &m_skipButton, &m_noButton};
    // Paired with `order` by index: "Replace" is the kOkOnly button and "Keep both" the IDOK one,
    // which is why OnOkOnly and OnOK look at the style.
    const char* names[] = {"Replace", "Keep both", "Skip", "Cancel"};
    for (int i = 0; i < 4; ++i) {
      order[i]->SetWindowText(names[i]);
      // Buttons are 80 wide with gaps of 8: the last runs from 300 to 380, leaving 36 on either
      // side of the 416.
      order[i]->MoveWindow(CRect(36 + 88 * i, 90, 36 + 88 * i + 80, 113));
      order[i]->ShowWindow(SW_SHOW);
    }
  }
  // Must follow the placing of the buttons: it shifts them down from where they are, and the fixed
  // top of 90 above would undo that.
  FitText(*this, m_text);
  Invalidate(TRUE);
  return TRUE;
}


void CMessageBoxDlg::OnOkOnly() { EndDialog(m_style == kMessageBoxReplaceKeepSkip ? kAnswerReplace : IDOK); }

void CMessageBoxDlg::OnSkip() {
  // In the other styles the button is hidden and a click on it gives no answer.
  if (m_style == kMessageBoxReplaceKeepSkip) EndDialog(kAnswerSkip);
}

// Enter and control 1.
void CMessageBoxDlg::OnOK() {
  // Callers compare with IDYES and IDNO only for the yes/no style; the others answer with IDOK,
  // IDCANCEL or the kAnswer codes.
  EndDialog(m_style == kMessageBoxYesNo ? IDYES : m_style == kMessageBoxReplaceKeepSkip ? kAnswerKeepBoth : IDOK);
}

// Esc, the close box and control 2. A box that offers only OK has nothing to refuse.
void CMessageBoxDlg::OnCancel() {
  if (IsOkOnly()) EndDialog(IDOK);
  else EndDialog(m_style == kMessageBoxYesNo ? IDNO : IDCANCEL);
}

int ShowMessageBox(const std::string& caption, const std::string& text, int style, CWnd* parent) {
  CMessageBoxDlg dlg(caption, text, style, parent);
  return dlg.DoModal();
}

// ---- new application ----------------------------------------------------------------------------

CNewAppDialog::CNewAppDialog(double sizeMB, CWnd* parent) : CBlueDialog(IDD_NEW_APP, FALSE, parent), m_sizeMB(sizeMB) {
  RegisterTemplates();
}

void CNewAppDialog::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  // There is no message map for this dialog: its buttons carry IDOK and IDCANCEL, which the base
  // dialog handles.
  DDX_Control(dx, IDOK, m_continue);
  DDX_Control(dx, IDCANCEL, m_cancel);
}

BOOL CNewAppDialog::OnInitDialog() {
  CBlueDialog::OnInitDialog();
  SetSize(432, 119);
  StandardSkin(m_continue);
  StandardSkin(m_cancel);
  LoadLayout(IDR_NEW_APP_LAYOUT, "NewApp.Dat");
  SetDlgItemText(kNewAppText,
                 ("A newer version of the application exists. The upgrade is " + FloatText(m_sizeMB, 1) +
                  "MB in length. Click Continue to begin the update. Click Cancel to perform the upgrade at a later time.")
                     .c_str());
  return TRUE;
}
