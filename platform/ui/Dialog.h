// Dialogs built from our own templates: a window with its controls (id, class, style, text,
// rectangle in pixels), modal with a nested loop and an end code, or modeless; the data
// exchange between members and controls; and the dialog keys. Every key for a control is
// first offered to it as WM_GETDLGCODE (the key's MSG* in lParam); what it does not keep
// (DLGC_WANTTAB, DLGC_WANTARROWS, DLGC_WANTCHARS, DLGC_WANTALLKEYS) the dialog uses: Tab
// moves the focus, arrows move inside a group (checking radio buttons), Enter presses the
// focused push button or the default one, Escape cancels, Alt+letter and letters the control
// does not take go to the control their '&' names.
#pragma once

#include <QEventLoop>
#include <QPointer>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"

struct DialogControlDef {
  UINT id = 0;
  std::string className;  // "Button", "Static", "Edit", "ComboBox", "ListBox", …
  DWORD style = WS_CHILD | WS_VISIBLE;
  std::string text;
  CRect rect;  // pixels, relative to the client area
};

struct DialogTemplate {
  std::string caption;
  DWORD style = WS_POPUP;
  DWORD exStyle = 0;
  int width = 0, height = 0;  // client size in pixels
  std::string fontFace = "Arial";
  int fontHeight = -11;
  std::vector<DialogControlDef> controls;
};

// Templates come from code (registered) or from the resources' Dialogs.txt:
//   dialog <id> <width> <height> "caption" [style words]
//     control <id> <class> "text" <x> <y> <width> <height> [style words]
//   end
// Style words are the style names (WS_VISIBLE, BS_OWNERDRAW, SS_CENTER …) or numbers.
void RegisterDialogTemplate(UINT id, const DialogTemplate& tpl);
bool FindDialogTemplate(UINT id, DialogTemplate* out);
std::map<UINT, DialogTemplate> ParseDialogTemplates(const std::string& text);
// A style name's value; false when unknown.
bool StyleFromName(const std::string& name, DWORD* value);

class CDialog;

class CDataExchange {
 public:
  CDataExchange(CDialog* dlg, BOOL save) : m_bSaveAndValidate(save), m_pDlgWnd(dlg) {}
  CWnd* PrepareCtrl(int id);
  void Fail() { m_failed = true; }
  BOOL m_bSaveAndValidate;
  CDialog* m_pDlgWnd;
  bool m_failed = false;
  int m_failedId = 0;
};

void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDX_Text(CDataExchange* dx, int id, std::string& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& value);
void DDX_CBString(CDataExchange* dx, int id, std::string& value);
void DDX_LBIndex(CDataExchange* dx, int id, int& value);
void DDV_MaxChars(CDataExchange* dx, const std::string& value, int max);
void DDV_MinMaxInt(CDataExchange* dx, int value, int min, int max);

class CDialog : public CWnd {
  DECLARE_MESSAGE_MAP()
 public:
  CDialog();
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  ~CDialog() override;

  virtual int DoModal();
  // Modeless: creates the dialog (shown when the template's style has WS_VISIBLE).
  BOOL Create(UINT templateId, CWnd* parent = nullptr);
  BOOL CreateIndirect(const DialogTemplate& tpl, CWnd* parent = nullptr);
  void EndDialog(int result);
  BOOL IsModal() const { return m_modal; }
  int GetEndCode() const { return m_result; }

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual void DoDataExchange(CDataExchange* dx);
  BOOL UpdateData(BOOL save = TRUE);

  BOOL IsDialogMessage(MSG* msg);
  void NextDlgCtrl();
  void PrevDlgCtrl();
  void GotoDlgCtrl(CWnd* control);
  void SetDefID(UINT id) { m_defId = id; }
  DWORD GetDefID() const { return m_defId; }

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

  UINT m_nIDHelp = 0;

 protected:
  BOOL Build(const DialogTemplate& tpl, CWnd* parent);
  bool RunMnemonic(UINT ch);
  void MoveInGroup(CWnd* from, bool previous);
  UINT m_templateId = 0;
  CWnd* m_parentWnd = nullptr;
  int m_result = 0;
  bool m_modal = false;
  bool m_ended = false;
  UINT m_defId = IDOK;
  CFont m_dialogFont;
  QPointer<QEventLoop> m_loop;
};
