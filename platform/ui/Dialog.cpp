#include "platform/ui/Dialog.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>
#include <sstream>

#include "platform/ui/CommonDialogs.h"
#include "platform/ui/NonClient.h"
#include "platform/ui/ResourceText.h"
#include "platform/ui/Resources.h"

namespace {

std::mutex g_tplMutex;
std::map<UINT, DialogTemplate> g_registered;

CWnd* NewControlObject(const std::string& cls) {
  auto is = [&](const char* n) { return strcasecmp(cls.c_str(), n) == 0; };
  if (is("Button")) return new CButton;
  if (is("Static")) return new CStatic;
  if (is("Edit")) return new CEdit;
  if (is("ComboBox")) return new CComboBox;
  if (is("ListBox")) return new CListBox;
  if (is("SysTreeView32")) return new CTreeCtrl;
  if (is("ScrollBar")) return new CScrollBar;
  if (is("msctls_progress32")) return new CProgressCtrl;
  return new CWnd;
}

DWORD Styles(const std::vector<std::string>& words, size_t from, DWORD base) {
  for (size_t i = from; i < words.size(); ++i) {
    DWORD v = 0;
    if (StyleFromName(words[i], &v)) base |= v;
  }
  return base;
}

}  // namespace

bool StyleFromName(const std::string& name, DWORD* value) {
  static const std::map<std::string, DWORD> names = {
      {"WS_POPUP", WS_POPUP}, {"WS_CHILD", WS_CHILD}, {"WS_VISIBLE", WS_VISIBLE}, {"WS_DISABLED", WS_DISABLED},
      {"WS_CAPTION", WS_CAPTION}, {"WS_BORDER", WS_BORDER}, {"WS_VSCROLL", WS_VSCROLL}, {"WS_HSCROLL", WS_HSCROLL},
      {"WS_SYSMENU", WS_SYSMENU}, {"WS_THICKFRAME", WS_THICKFRAME}, {"WS_GROUP", WS_GROUP}, {"WS_TABSTOP", WS_TABSTOP},
      {"WS_MINIMIZEBOX", WS_MINIMIZEBOX}, {"WS_MAXIMIZEBOX", WS_MAXIMIZEBOX},
      {"SS_LEFT", SS_LEFT}, {"SS_CENTER", SS_CENTER}, {"SS_RIGHT", SS_RIGHT}, {"SS_BITMAP", SS_BITMAP},
      {"SS_NOPREFIX", SS_NOPREFIX}, {"SS_NOTIFY", SS_NOTIFY}, {"SS_CENTERIMAGE", SS_CENTERIMAGE}, {"SS_SUNKEN", SS_SUNKEN},
      {"BS_PUSHBUTTON", BS_PUSHBUTTON}, {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON}, {"BS_CHECKBOX", BS_CHECKBOX},
      {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX}, {"BS_RADIOBUTTON", BS_RADIOBUTTON}, {"BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON},
      {"BS_MULTILINE", 0x2000},
      {"BS_3STATE", BS_3STATE}, {"BS_AUTO3STATE", BS_AUTO3STATE}, {"BS_GROUPBOX", BS_GROUPBOX}, {"BS_OWNERDRAW", BS_OWNERDRAW},
      {"ES_MULTILINE", ES_MULTILINE}, {"ES_PASSWORD", ES_PASSWORD}, {"ES_AUTOHSCROLL", ES_AUTOHSCROLL},
      {"ES_READONLY", ES_READONLY}, {"ES_NUMBER", ES_NUMBER},
      {"CBS_SIMPLE", CBS_SIMPLE}, {"CBS_DROPDOWN", CBS_DROPDOWN}, {"CBS_DROPDOWNLIST", CBS_DROPDOWNLIST},
      {"CBS_OWNERDRAWFIXED", CBS_OWNERDRAWFIXED}, {"CBS_SORT", CBS_SORT}, {"CBS_HASSTRINGS", CBS_HASSTRINGS},
      {"LBS_NOTIFY", LBS_NOTIFY}, {"LBS_SORT", LBS_SORT}, {"LBS_MULTIPLESEL", LBS_MULTIPLESEL},
      {"LBS_EXTENDEDSEL", LBS_EXTENDEDSEL}, {"SBS_HORZ", SBS_HORZ}, {"SBS_VERT", SBS_VERT}};
  auto it = names.find(name);
  if (it != names.end()) {
    *value = it->second;
    return true;
  }
  long v = 0;
  if (ParseResourceNumber(name, &v)) {
    *value = static_cast<DWORD>(v);
    return true;
  }
  return false;
}

std::map<UINT, DialogTemplate> ParseDialogTemplates(const std::string& text) {
  std::map<UINT, DialogTemplate> out;
  std::istringstream in(text);
  std::string line;
  std::vector<std::string> w;
  DialogTemplate* cur = nullptr;
  while (std::getline(in, line)) {
    if (!SplitResourceLine(line, &w) || w.empty()) continue;
    long a = 0, b = 0, c = 0, d = 0, id = 0;
    if (w[0] == "dialog" && w.size() >= 5 && ParseResourceNumber(w[1], &id) && ParseResourceNumber(w[2], &a) &&
        ParseResourceNumber(w[3], &b)) {
      cur = &out[static_cast<UINT>(id)];
      *cur = DialogTemplate();
      cur->width = static_cast<int>(a);
      cur->height = static_cast<int>(b);
      cur->caption = w[4];
      cur->style = Styles(w, 5, WS_POPUP);
    } else if (w[0] == "end") {
      cur = nullptr;
    } else if (cur && w[0] == "control" && w.size() >= 8 && ParseResourceNumber(w[1], &id) &&
               ParseResourceNumber(w[4], &a) && ParseResourceNumber(w[5], &b) && ParseResourceNumber(w[6], &c) &&
               ParseResourceNumber(w[7], &d)) {
      DialogControlDef def;
      def.id = static_cast<UINT>(id);
      def.className = w[2];
      def.text = w[3];
      def.rect = CRect(static_cast<int>(a), static_cast<int>(b), static_cast<int>(a + c), static_cast<int>(b + d));
      def.style = Styles(w, 8, WS_CHILD | WS_VISIBLE);
      cur->controls.push_back(def);
    }
  }
  return out;
}

void RegisterDialogTemplate(UINT id, const DialogTemplate& tpl) {
  std::lock_guard lock(g_tplMutex);
  g_registered[id] = tpl;
}

bool FindDialogTemplate(UINT id, DialogTemplate* out) {
  {
    std::lock_guard lock(g_tplMutex);
    auto it = g_registered.find(id);
    if (it != g_registered.end()) {
      *out = it->second;
      return true;
    }
  }
  auto text = ReadWholeFile(ResourceFolder() + "/Dialogs.txt");
  if (!text) return false;
  auto all = ParseDialogTemplates(*text);
  auto it = all.find(id);
  if (it == all.end()) return false;
  *out = it->second;
  return true;
}

// ---- data exchange ------------------------------------------------------------------------------

CWnd* CDataExchange::PrepareCtrl(int id) {
  m_failedId = id;
  return m_pDlgWnd ? m_pDlgWnd->GetDlgItem(id) : nullptr;
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  if (!control.m_hWnd) control.SubclassDlgItem(static_cast<UINT>(id), dx->m_pDlgWnd);
}

void DDX_Text(CDataExchange* dx, int id, std::string& value) {
  CWnd* c = dx->PrepareCtrl(id);
  if (!c) return;
  if (dx->m_bSaveAndValidate) value = c->GetWindowText();
  else c->SetWindowText(value);
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
  CWnd* c = dx->PrepareCtrl(id);
  if (!c || dx->m_failed) return;
  if (!dx->m_bSaveAndValidate) {
    c->SetWindowText(std::to_string(value));
    return;
  }
  std::string t = c->GetWindowText();
  const char* b = t.c_str();
  while (*b == ' ') ++b;
  const char* e = t.c_str() + t.size();
  while (e > b && e[-1] == ' ') --e;
  int v = 0;
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || p != e || b == e) {
    ::MessageBox(dx->m_pDlgWnd ? dx->m_pDlgWnd->m_hWnd : nullptr, "Please enter an integer.", "", MB_ICONEXCLAMATION);
    c->SetFocus();
    dx->Fail();
    return;
  }
  value = v;
}

void DDX_Text(CDataExchange* dx, int id, UINT& value) {
  int v = static_cast<int>(value);
  DDX_Text(dx, id, v);
  if (dx->m_bSaveAndValidate && !dx->m_failed) value = static_cast<UINT>(v);
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  CWnd* c = dx->PrepareCtrl(id);
  if (!c) return;
  if (dx->m_bSaveAndValidate) value = static_cast<int>(c->SendMessage(BM_GETCHECK));
  else c->SendMessage(BM_SETCHECK, static_cast<WPARAM>(value));
}

void DDX_Radio(CDataExchange* dx, int id, int& value) {
  CWnd* first = dx->PrepareCtrl(id);
  if (!first) return;
  // The group runs from the first button to the next one that starts a group.
  std::vector<CWnd*> group;
  for (CWnd* w = first; w; w = w->GetWindow(GW_HWNDNEXT)) {
    if (w != first && (w->GetStyle() & WS_GROUP)) break;
    const DWORD type = w->GetStyle() & BS_TYPEMASK;
    if (dynamic_cast<CButton*>(w) && (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON)) group.push_back(w);
  }
  if (dx->m_bSaveAndValidate) {
    value = -1;
    for (size_t i = 0; i < group.size(); ++i)
      if (group[i]->SendMessage(BM_GETCHECK) == BST_CHECKED) value = static_cast<int>(i);
  } else {
    for (size_t i = 0; i < group.size(); ++i)
      group[i]->SendMessage(BM_SETCHECK, static_cast<int>(i) == value ? BST_CHECKED : BST_UNCHECKED);
  }
}

void DDX_CBIndex(CDataExchange* dx, int id, int& value) {
  auto* c = dynamic_cast<CComboBox*>(dx->PrepareCtrl(id));
  if (!c) return;
  if (dx->m_bSaveAndValidate) value = c->GetCurSel();
  else c->SetCurSel(value);
}

void DDX_CBString(CDataExchange* dx, int id, std::string& value) {
  auto* c = dynamic_cast<CComboBox*>(dx->PrepareCtrl(id));
  if (!c) return;
  if (dx->m_bSaveAndValidate) {
    value = c->GetWindowText();
  } else if (c->SelectString(-1, value) < 0) {
    c->SetWindowText(value);
  }
}

void DDX_LBIndex(CDataExchange* dx, int id, int& value) {
  auto* l = dynamic_cast<CListBox*>(dx->PrepareCtrl(id));
  if (!l) return;
  if (dx->m_bSaveAndValidate) value = l->GetCurSel();
  else l->SetCurSel(value);
}

void DDV_MaxChars(CDataExchange* dx, const std::string& value, int max) {
  if (!dx->m_bSaveAndValidate) {
    if (auto* e = dynamic_cast<CEdit*>(dx->m_pDlgWnd ? dx->m_pDlgWnd->GetDlgItem(dx->m_failedId) : nullptr))
      e->SetLimitText(static_cast<UINT>(max));
    return;
  }
  if (!dx->m_failed && static_cast<int>(value.size()) > max) {
    ::MessageBox(dx->m_pDlgWnd ? dx->m_pDlgWnd->m_hWnd : nullptr,
                 "Enter no more than " + std::to_string(max) + " characters.", "", MB_ICONEXCLAMATION);
    dx->Fail();
  }
}

void DDV_MinMaxInt(CDataExchange* dx, int value, int min, int max) {
  if (dx->m_bSaveAndValidate && !dx->m_failed && (value < min || value > max)) {
    ::MessageBox(dx->m_pDlgWnd ? dx->m_pDlgWnd->m_hWnd : nullptr,
                 "Enter an integer between " + std::to_string(min) + " and " + std::to_string(max) + ".", "",
                 MB_ICONEXCLAMATION);
    dx->Fail();
  }
}

// ---- the dialog ----------------------------------------------------------------------------------

namespace {

bool CanOwn(CWnd* w, CWnd* dialog) {
  return w && w != dialog && w->m_hWnd && w->GetWidget() && w->GetWidget()->window()->isVisible() &&
         !(w->GetExStyle() & WS_EX_TOOLWINDOW);
}

// The window a top-level dialog belongs to: the window its parent is part of, or for one made
// without a parent, the window the user works in (the active one, else the one active last),
// as a desktop gives an ownerless dialog the application's window. Null when there is none.
CWnd* OwnerOf(CWnd* dialog, CWnd* parent) {
  if (parent) {
    // The window the parent is part of (a page's sheet), not that window's own owner.
    CWnd* top = parent->GetWidget() ? CWnd::FromWidget(parent->GetWidget()->window()) : nullptr;
    return top ? top : parent->GetTopLevelParent();
  }
  QWidget* active = QApplication::activeWindow();
  CWnd* w = active ? CWnd::FromWidget(active) : nullptr;
  if (!w && active)
    for (QWidget* c : active->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if ((w = CWnd::FromWidget(c))) break;
  if (CanOwn(w, dialog)) return w;
  w = LastActiveWindow();
  return CanOwn(w, dialog) ? w : nullptr;
}

// Makes the window manager keep `dialog` with its owner and in front of it (WM_TRANSIENT_FOR).
void MakeTransientFor(CWnd* dialog, CWnd* owner) {
  if (!dialog->GetWidget() || !owner || !owner->GetWidget()) return;
  QWidget* window = dialog->GetWidget()->window();
  QWidget* ownerWindow = owner->GetWidget()->window();
  if (window == ownerWindow) return;
  // The X11 back end writes WM_TRANSIENT_FOR only for windows of a transient type; a plain
  // window stays a stranger to the window manager, which then raises the owner over it.
  if (window->windowType() == Qt::Window && !window->isVisible())
    window->setWindowFlags((window->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
  window->winId();
  ownerWindow->winId();
  if (QWindow* handle = window->windowHandle()) handle->setTransientParent(ownerWindow->windowHandle());
}

}  // namespace

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, &CDialog::OnOK)
  ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog() = default;

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_parentWnd(parent) {}

CDialog::~CDialog() {
  if (m_loop) m_loop->exit();
}

BOOL CDialog::Build(const DialogTemplate& tpl, CWnd* parent) {
  m_parentWnd = parent;
  m_ended = false;
  m_result = 0;
  // A template that says WS_CHILD makes a part of its parent (a page of a sheet or a wizard);
  // any other, or one without a parent, a window of its own.
  const bool child = (tpl.style & WS_CHILD) && parent && parent->GetWidget();
  DWORD style = tpl.style & ~WS_VISIBLE;
  if (!child) style &= ~WS_CHILD;
  if (!CWnd::CreateEx(tpl.exStyle, "#32770", tpl.caption.c_str(), style, CRect(0, 0, tpl.width, tpl.height), parent, 0))
    return FALSE;
  m_style = tpl.style;
  m_dialogFont.CreateFont(tpl.fontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, tpl.fontFace.c_str());
  SetFont(&m_dialogFont, FALSE);
  for (const DialogControlDef& def : tpl.controls) {
    CWnd* c = NewControlObject(def.className);
    c->m_layerOwned = true;
    if (!c->Create(def.className.c_str(), def.text.c_str(), def.style | WS_CHILD, def.rect, this, def.id)) {
      delete c;
      continue;
    }
    c->SetFont(&m_dialogFont, FALSE);
  }
  CWnd* owner = child ? nullptr : OwnerOf(this, parent);
  QRect centred;
  if (!child) {
    MakeTransientFor(this, owner);
    CenterWindow(owner);
    centred = WindowWidgetOf(m_widget)->frameGeometry();
  }
  if (SendMessage(WM_INITDIALOG, 0, 0)) {
    CWnd* first = GetNextDlgTabItem(nullptr);
    if (first) first->SetFocus();
  }
  // A dialog that sized itself while it started, but left its place alone, is centred anew.
  if (!child && m_widget) {
    const QRect now = WindowWidgetOf(m_widget)->frameGeometry();
    if (now.topLeft() == centred.topLeft() && now.size() != centred.size()) CenterWindow(owner);
  }
  return m_hWnd != nullptr;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  m_templateId = templateId;
  DialogTemplate tpl;
  if (!FindDialogTemplate(templateId, &tpl)) return FALSE;
  return CreateIndirect(tpl, parent);
}

BOOL CDialog::CreateIndirect(const DialogTemplate& tpl, CWnd* parent) {
  m_modal = false;
  if (!Build(tpl, parent)) return FALSE;
  if (tpl.style & WS_VISIBLE) ShowWindow(SW_SHOW);
  return TRUE;
}

int CDialog::DoModal() {
  DialogTemplate tpl;
  if (!FindDialogTemplate(m_templateId, &tpl)) return -1;
  m_modal = true;
  CWnd* owner = OwnerOf(this, m_parentWnd);
  if (!Build(tpl, m_parentWnd)) return -1;
  const bool reenable = owner && owner->IsWindowEnabled();
  if (reenable) owner->EnableWindow(FALSE);
  if (!m_ended) {
    ShowWindow(SW_SHOW);
    if (m_widget) {
      WindowWidgetOf(m_widget)->raise();
      m_widget->activateWindow();
    }
    QEventLoop loop;
    m_loop = &loop;
    if (!m_ended) loop.exec();
    m_loop = nullptr;
  }
  if (reenable && owner->m_hWnd) owner->EnableWindow(TRUE);
  if (m_hWnd) DestroyWindow();
  m_modal = false;
  return m_result;
}

void CDialog::EndDialog(int result) {
  m_result = result;
  m_ended = true;
  if (m_modal) {
    if (m_widget) m_widget->hide();
    if (m_loop) m_loop->exit();
  } else {
    ShowWindow(SW_HIDE);
  }
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::UpdateData(BOOL save) {
  CDataExchange dx(this, save);
  DoDataExchange(&dx);
  return dx.m_failed ? FALSE : TRUE;
}

BOOL CDialog::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_INITDIALOG) {
    if (CWnd::OnWndMsg(msg, wParam, lParam, result)) return TRUE;
    *result = OnInitDialog();
    return TRUE;
  }
  return CWnd::OnWndMsg(msg, wParam, lParam, result);
}

LRESULT CDialog::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CLOSE: {
      CWnd* cancel = GetDlgItem(IDCANCEL);
      if (!cancel || cancel->IsWindowEnabled())
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), cancel ? reinterpret_cast<LPARAM>(cancel->m_hWnd) : 0);
      return 0;
    }
    case WM_ERASEBKGND: {
      auto* dc = reinterpret_cast<CDC*>(wParam);
      if (!dc) return TRUE;
      auto* brush = reinterpret_cast<CBrush*>(SendMessage(WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(m_hWnd)));
      CRect r;
      GetClientRect(&r);
      if (brush && !brush->IsNull()) dc->FillRect(r, brush);
      else dc->FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
      return TRUE;
    }
    default:
      return CWnd::DefWindowProc(msg, wParam, lParam);
  }
}
