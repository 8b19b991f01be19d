// Child controls. Buttons and statics draw themselves (owner drawing included); edits,
// combo boxes, list boxes, trees, scroll bars and progress bars wrap their Qt widgets. Each
// tells its parent what happened through WM_COMMAND / WM_NOTIFY with its control id.
#pragma once

#include <QPixmap>
#include <QTreeWidgetItem>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/Wnd.h"

// The widget for a window class name and style ("Button", "Static", "Edit", "ComboBox",
// "ListBox", "SysTreeView32", "ScrollBar", "msctls_progress32"; others: a plain window).
QWidget* CreateControlWidget(const std::string& className, DWORD style, QWidget* parent);
// The text a control shows (an edit's or combo box's own text), else `stored`.
std::string ControlText(const CWnd* wnd, const std::string& stored);
// Asks the parent for the control's colours (WM_CTLCOLOR…) and gives them to its widget.
void ApplyCtlColor(CWnd* wnd);
// The control's default answer to WM_GETDLGCODE: which keys it keeps from the dialog.
UINT ControlDlgCode(const CWnd* wnd);

class CButton : public CWnd {
 public:
  BOOL Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("Button", text, style, rect, parent, id);
  }
  int GetCheck() const { return m_check; }
  void SetCheck(int check);
  UINT GetState() const;
  void SetState(BOOL pushed);
  UINT GetButtonStyle() const { return m_style & BS_TYPEMASK; }
  void SetButtonStyle(UINT style, BOOL redraw = TRUE);
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  BOOL OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 protected:
  QWidget* CreateWidget(const char* className, QWidget* parent) override;
  void Click();
  void PaintSelf(CDC* dc);
  int m_check = BST_UNCHECKED;
  bool m_pushed = false;
  bool m_tracking = false;
};

class CStatic : public CWnd {
 public:
  BOOL Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id = IDC_STATIC) {
    return CWnd::Create("Static", text, style, rect, parent, id);
  }
  // SS_BITMAP statics show a bitmap (not owned).
  CBitmap* SetBitmap(CBitmap* bitmap);
  CBitmap* GetBitmap() const { return m_bitmap; }
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 protected:
  QWidget* CreateWidget(const char* className, QWidget* parent) override;
  CBitmap* m_bitmap = nullptr;
};

class CEdit : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("Edit", "", style, rect, parent, id);
  }
  void SetSel(int start, int end, BOOL noScroll = FALSE);
  void GetSel(int& start, int& end) const;
  void ReplaceSel(const std::string& text, BOOL canUndo = FALSE);
  void SetLimitText(UINT max);
  void LimitText(int max = 0) { SetLimitText(static_cast<UINT>(max)); }
  UINT GetLimitText() const;
  BOOL SetReadOnly(BOOL readOnly = TRUE);
  int GetLineCount() const;
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 protected:
  void ApplyText() override;
  QWidget* CreateWidget(const char* className, QWidget* parent) override;
};

class CComboBox : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("ComboBox", "", style, rect, parent, id);
  }
  int AddString(const std::string& text);
  // Adds a whole list at once (as AddString does each, without the cost per item).
  void AddStrings(const std::vector<std::string>& texts);
  int InsertString(int index, const std::string& text);
  int DeleteString(UINT index);
  void ResetContent();
  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int index);
  int GetLBText(int index, std::string& text) const;
  std::string GetLBText(int index) const;
  int GetLBTextLen(int index) const;
  int SetItemData(int index, std::uintptr_t data);
  std::uintptr_t GetItemData(int index) const;
  int FindStringExact(int start, const std::string& text) const;
  int SelectString(int start, const std::string& text);
  void ShowDropDown(BOOL show = TRUE);
  BOOL GetDroppedState() const;
  BOOL SetEditSel(int start, int end);
  void LimitText(int max);
  // The edit field of an editable combo box (a window of its own), or none.
  CWnd* GetEditWindow();
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 protected:
  void ApplyText() override;
  QWidget* CreateWidget(const char* className, QWidget* parent) override;
  CWnd* m_editWnd = nullptr;
};

class CListBox : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("ListBox", "", style, rect, parent, id);
  }
  int AddString(const std::string& text);
  int InsertString(int index, const std::string& text);
  int DeleteString(UINT index);
  void ResetContent();
  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int index);
  int GetText(int index, std::string& text) const;
  std::string GetText(int index) const;
  int SetItemData(int index, std::uintptr_t data);
  std::uintptr_t GetItemData(int index) const;
  int GetSel(int index) const;
  int SetSel(int index, BOOL select = TRUE);
  int GetSelCount() const;
  int GetSelItems(int max, int* out) const;
  int FindStringExact(int start, const std::string& text) const;
  int GetTopIndex() const;
  int SetTopIndex(int index);

 protected:
  QWidget* CreateWidget(const char* className, QWidget* parent) override;
};

// A row of same-sized pictures that trees draw beside their items.
class CImageList {
 public:
  BOOL Create(int cx, int cy, UINT flags = 0, int initial = 0, int grow = 0);
  // Cuts the program's bitmap resource into pictures `cx` wide; `mask` is the see-through colour.
  BOOL Create(UINT bitmapId, int cx, int grow, COLORREF mask);
  // Appends the bitmap's pictures (its width over the list's); the first index, -1 on failure.
  int Add(const CBitmap* bitmap, COLORREF mask);
  BOOL Remove(int index);  // -1: all
  BOOL DeleteImageList();
  int GetImageCount() const { return static_cast<int>(m_images.size()); }
  CSize GetImageSize() const { return m_size; }
  BOOL Draw(CDC* dc, int index, POINT at, UINT style = 0) const;
  const QPixmap* Image(int index) const;

 private:
  CSize m_size;
  std::vector<QPixmap> m_images;
};
constexpr UINT ILC_COLOR24 = 0x0018;
constexpr UINT ILC_MASK = 0x0001;
constexpr UINT ILD_NORMAL = 0x0000;
constexpr COLORREF CLR_NONE = 0xFFFFFFFF;
constexpr COLORREF CLR_DEFAULT = 0xFF000000;

using HTREEITEM = QTreeWidgetItem*;
#define TVI_ROOT reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x10000))
#define TVI_FIRST reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x0FFFF))
#define TVI_LAST reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x0FFFE))
constexpr UINT TVE_COLLAPSE = 1;
constexpr UINT TVE_EXPAND = 2;
constexpr UINT TVE_TOGGLE = 3;
// Tree styles.
constexpr DWORD TVS_HASBUTTONS = 0x0001;
constexpr DWORD TVS_HASLINES = 0x0002;
constexpr DWORD TVS_LINESATROOT = 0x0004;
constexpr DWORD TVS_EDITLABELS = 0x0008;
constexpr DWORD TVS_DISABLEDRAGDROP = 0x0010;
constexpr DWORD TVS_SHOWSELALWAYS = 0x0020;
constexpr DWORD TVS_FULLROWSELECT = 0x1000;
// Where a point lies against the tree's items (HitTest).
constexpr UINT TVHT_NOWHERE = 0x0001;
constexpr UINT TVHT_ONITEMICON = 0x0002;
constexpr UINT TVHT_ONITEMLABEL = 0x0004;
constexpr UINT TVHT_ONITEMINDENT = 0x0008;
constexpr UINT TVHT_ONITEMBUTTON = 0x0010;
constexpr UINT TVHT_ONITEMRIGHT = 0x0020;
constexpr UINT TVHT_ONITEMSTATEICON = 0x0040;
constexpr UINT TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON;
constexpr UINT TVHT_ABOVE = 0x0100;
constexpr UINT TVHT_BELOW = 0x0200;
constexpr UINT TVHT_TORIGHT = 0x0400;
constexpr UINT TVHT_TOLEFT = 0x0800;
// Item states (GetItemState, SetItemState).
constexpr UINT TVIS_SELECTED = 0x0002;
constexpr UINT TVIS_DROPHILITED = 0x0008;
constexpr UINT TVIS_BOLD = 0x0010;
constexpr UINT TVIS_EXPANDED = 0x0020;
// What a TVITEM carries.
constexpr UINT TVIF_TEXT = 0x0001;
constexpr UINT TVIF_IMAGE = 0x0002;
constexpr UINT TVIF_PARAM = 0x0004;
constexpr UINT TVIF_STATE = 0x0008;
constexpr UINT TVIF_HANDLE = 0x0010;
constexpr UINT TVIF_SELECTEDIMAGE = 0x0020;
// Image lists of a tree.
constexpr int TVSIL_NORMAL = 0;
constexpr int TVSIL_STATE = 2;
// GetNextItem relations.
constexpr UINT TVGN_ROOT = 0x0000;
constexpr UINT TVGN_NEXT = 0x0001;
constexpr UINT TVGN_PREVIOUS = 0x0002;
constexpr UINT TVGN_PARENT = 0x0003;
constexpr UINT TVGN_CHILD = 0x0004;
constexpr UINT TVGN_FIRSTVISIBLE = 0x0005;
constexpr UINT TVGN_NEXTVISIBLE = 0x0006;
constexpr UINT TVGN_PREVIOUSVISIBLE = 0x0007;
constexpr UINT TVGN_DROPHILITE = 0x0008;
constexpr UINT TVGN_CARET = 0x0009;
constexpr UINT TVGN_LASTVISIBLE = 0x000A;
// Tree messages a window sends to the tree.
constexpr UINT TVM_ENDEDITLABELNOW = 0x1116;  // wParam: TRUE cancels
// Tree notifications beyond the selection's.
constexpr int NM_RETURN = -4;
constexpr int TVN_ITEMEXPANDING = -405;
constexpr int TVN_ITEMEXPANDED = -406;
constexpr int TVN_BEGINDRAG = -407;
constexpr int TVN_BEGINLABELEDIT = -410;
constexpr int TVN_ENDLABELEDIT = -411;
constexpr int TVN_KEYDOWN = -412;
struct NMTREEVIEW {
  NMHDR hdr;
  HTREEITEM itemOld = nullptr;
  HTREEITEM itemNew = nullptr;
  UINT action = 0;  // TVE_EXPAND / TVE_COLLAPSE of the expand notifications
  POINT ptDrag;     // TVN_BEGINDRAG: where the button went down (client)
};
using LPNMTREEVIEW = NMTREEVIEW*;
struct TVITEM {
  UINT mask = 0;
  HTREEITEM hItem = nullptr;
  UINT state = 0;
  UINT stateMask = 0;
  const char* pszText = nullptr;  // label editing: the new text, none when cancelled
  int iImage = 0;
  int iSelectedImage = 0;
  std::uintptr_t lParam = 0;
};
struct TVINSERTSTRUCT {
  HTREEITEM hParent = TVI_ROOT;
  HTREEITEM hInsertAfter = TVI_LAST;
  TVITEM item;
};
// TVN_BEGINLABELEDIT (answer TRUE to refuse) and TVN_ENDLABELEDIT (answer TRUE to keep the text).
struct NMTVDISPINFO {
  NMHDR hdr;
  TVITEM item;
};
// TVN_KEYDOWN: a key went down in the tree.
struct NMTVKEYDOWN {
  NMHDR hdr;
  WORD wVKey = 0;
  UINT flags = 0;
};

// The tree notifies its parent with WM_NOTIFY: TVN_SELCHANGED, NM_CLICK, NM_DBLCLK, NM_RCLICK,
// NM_RETURN, TVN_KEYDOWN, TVN_ITEMEXPANDING (answer TRUE to refuse) and TVN_ITEMEXPANDED (also for
// Expand), TVN_BEGINDRAG (the left button dragged an item, unless TVS_DISABLEDRAGDROP) and the
// label-editing pair. A paint context made in its WM_PAINT draws over what the tree painted.
class CTreeCtrl : public CWnd {
 public:
  ~CTreeCtrl() override;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("SysTreeView32", "", style, rect, parent, id);
  }
  HTREEITEM InsertItem(const std::string& text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
  HTREEITEM InsertItem(const std::string& text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT,
                       HTREEITEM after = TVI_LAST);
  HTREEITEM InsertItem(const TVINSERTSTRUCT* insert);
  BOOL DeleteItem(HTREEITEM item);
  BOOL DeleteAllItems();
  std::string GetItemText(HTREEITEM item) const;
  BOOL SetItemText(HTREEITEM item, const std::string& text);
  std::uintptr_t GetItemData(HTREEITEM item) const;
  BOOL SetItemData(HTREEITEM item, std::uintptr_t data);
  BOOL GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
  BOOL SetItemImage(HTREEITEM item, int image, int selectedImage);
  UINT GetItemState(HTREEITEM item, UINT mask) const;
  BOOL SetItemState(HTREEITEM item, UINT state, UINT mask);
  // The fields of `item->hItem` that item->mask names (text through GetItemText).
  BOOL GetItem(TVITEM* item) const;
  BOOL SetItem(const TVITEM* item);
  HTREEITEM GetRootItem() const;
  HTREEITEM GetChildItem(HTREEITEM item) const;
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
  HTREEITEM GetPrevSiblingItem(HTREEITEM item) const;
  HTREEITEM GetParentItem(HTREEITEM item) const;
  HTREEITEM GetNextItem(HTREEITEM item, UINT code) const;
  HTREEITEM GetSelectedItem() const;
  BOOL SelectItem(HTREEITEM item);
  BOOL Expand(HTREEITEM item, UINT code);
  BOOL EnsureVisible(HTREEITEM item);
  UINT GetCount() const;
  BOOL ItemHasChildren(HTREEITEM item) const;
  // The item at a client point and where on it the point lies (TVHT_*).
  HTREEITEM HitTest(CPoint point, UINT* flags = nullptr) const;
  // The item's row (or with textOnly its label) in client coordinates; FALSE when not shown.
  BOOL GetItemRect(HTREEITEM item, RECT* rect, BOOL textOnly) const;
  HTREEITEM GetFirstVisibleItem() const;
  HTREEITEM GetNextVisibleItem(HTREEITEM item) const;
  HTREEITEM GetPrevVisibleItem(HTREEITEM item) const;
  HTREEITEM GetLastVisibleItem() const;
  UINT GetVisibleCount() const;
  int GetItemHeight() const;
  // The pictures of the items (TVSIL_NORMAL) and of their state (TVSIL_STATE); not owned.
  CImageList* SetImageList(CImageList* list, int which);
  CImageList* GetImageList(int which) const;
  COLORREF SetBkColor(COLORREF color);
  COLORREF GetBkColor() const { return m_bkColor; }
  // A line between items: before `item`, or after it; none removes it.
  BOOL SetInsertMark(HTREEITEM item, BOOL after = TRUE);
  COLORREF SetInsertMarkColor(COLORREF color);
  COLORREF GetInsertMarkColor() const { return m_insertMarkColor; }
  // Starts editing the label in place: TVN_BEGINLABELEDIT (the edit control exists by then),
  // TVN_ENDLABELEDIT at the end; the edit control is then destroyed.
  CEdit* EditLabel(HTREEITEM item);
  CEdit* GetEditControl() const { return m_labelEdit; }
  // Ends the label editing, keeping the typed text unless `cancel` (TVM_ENDEDITLABELNOW).
  BOOL EndEditLabelNow(BOOL cancel);
  // Shows the item as the target of a drop (none: no item).
  BOOL SelectDropTarget(HTREEITEM item);
  HTREEITEM GetDropHilightItem() const { return m_dropHilite; }
  // WM_VSCROLL moves the tree by lines and pages of items, as the bar does; a button press
  // sent by the program selects the item under it.
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 protected:
  QWidget* CreateWidget(const char* className, QWidget* parent) override;
  HTREEITEM m_dropHilite = nullptr;

 private:
  void ShowImages(HTREEITEM item) const;
  void PaintInsertMark();
  // The item (or one above it) is going: nothing may point at it any more.
  void Forget(HTREEITEM item);
  CImageList* m_images = nullptr;
  CImageList* m_stateImages = nullptr;
  COLORREF m_bkColor = CLR_NONE;
  HTREEITEM m_insertMark = nullptr;
  bool m_insertAfter = true;
  COLORREF m_insertMarkColor = 0;
  CEdit* m_labelEdit = nullptr;  // layer-owned; goes with its window
  HTREEITEM m_pressItem = nullptr;  // the item under the left button, until a drag begins
  POINT m_pressPoint{};
};

class CScrollBar : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("ScrollBar", "", style, rect, parent, id);
  }
  int GetScrollPos() const;
  int SetScrollPos(int pos, BOOL redraw = TRUE);
  void GetScrollRange(int* min, int* max) const;
  void SetScrollRange(int min, int max, BOOL redraw = TRUE);
  void SetPageSize(int page);

 protected:
  QWidget* CreateWidget(const char* className, QWidget* parent) override;
};

class CProgressCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("msctls_progress32", "", style, rect, parent, id);
  }
  void SetRange(short lower, short upper) { SetRange32(lower, upper); }
  void SetRange32(int lower, int upper);
  void GetRange(int& lower, int& upper) const;
  int SetPos(int pos);
  int GetPos() const;
  int OffsetPos(int delta) { return SetPos(GetPos() + delta); }
  int SetStep(int step);
  int StepIt();

 protected:
  QWidget* CreateWidget(const char* className, QWidget* parent) override;
  int m_step = 10;
};

// Tooltips of a window's controls, shown by the toolkit when the mouse rests on them.
class CToolTipCtrl {
 public:
  BOOL Create(CWnd* parent);
  BOOL AddTool(CWnd* wnd, const std::string& text);
  void UpdateTipText(const std::string& text, CWnd* wnd);
  void DelTool(CWnd* wnd);
  void Activate(BOOL active);
  std::string GetText(CWnd* wnd) const;

 private:
  CWnd* m_parent = nullptr;
  bool m_active = true;
  std::map<CWnd*, std::string> m_tools;
};
