// How the main window ends, its window handling, shape and keys.
#include <algorithm>
#include <vector>

#include <QApplication>
#include <QGuiApplication>

#include "Diag.h"
#include "platform/os/Profile.h"
#include "platform/ui/CommonDialogs.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "Halvio/Shell/MainDlgTables.h"
#include "platform/ui/AppPreTranslate.h"
#include "platform/ui/Help.h"
#include "HalvioIds.h"

using namespace shell;

namespace {
// System command and hit-test codes the window layer does not name.
constexpr UINT kScRestore = 0xF120;
constexpr int kHtBottom = 15;
constexpr int kHtTop = 12;
const CursorId kSizeNsCursor = static_cast<CursorId>(32645);  // IDC_SIZENS

// Our modal dialogs other than `self`, each until its DoModal has returned, also when it is
// already hidden; in no particular order.
std::vector<CDialog*> ModalDialogs(const CWnd* self) {
  std::vector<CDialog*> found;
  // allWidgets also returns child widgets and hidden windows, so children are sorted out first and
  // visibility is deliberately not asked.
  for (QWidget* w : QApplication::allWidgets()) {
    if (!w->isWindow()) continue;
    auto* dialog = dynamic_cast<CDialog*>(CWnd::FromWidget(w));
    if (dialog && dialog != self && dialog->IsModal()) found.push_back(dialog);
  }
  return found;
}

}  // namespace

// With several dialogs open this is just one of them, not necessarily the innermost. Use it to
// learn whether there is one, as InPumpedWait does; to end them all, go through ModalDialogs as
// OnExit does.
CDialog* CControlTestDlg::ActiveModalDialog() const {
  const std::vector<CDialog*> dialogs = ModalDialogs(this);
  return dialogs.empty() ? nullptr : dialogs.front();
}

// Tells OnExit whether some handler further down the call stack is still waiting and will go on
// using the window once its wait returns.
BOOL CControlTestDlg::InPumpedWait() const {
  // Help mode runs a loop of its own until a click or Esc ends it.
  if (theApp().m_pumpDepth > 0 || m_helpMode || ActiveModalDialog()) return TRUE;
  // A toolkit dialog of its own (a file picker) is a wait too.
  QWidget* modal = QApplication::activeModalWidget();
  // The main window is a dialog itself, so the toolkit may report it as the active modal widget;
  // that alone is no wait.
  return modal && modal != GetWidget();
}

// Ends the window in steps whose order matters: refuse a second run, put the exit off during a
// wait, ask about a recording, close the editor, hide, stop the timer and the playback, save, and
// only then end the dialog. OnDestroy does the rest of the teardown.
void CControlTestDlg::OnExit() {
  auto& app = theApp();
  // An exit that arrives while a handler waits (a pump, a modal dialog) would pull the window
  // and the tables out from under that handler: it waits for the next tick outside the wait,
  // and the modal dialogs in the way are cancelled so that the wait ends soon.
  if (m_exiting) {
    CommentPrintf("CControlTestDlg::OnExit: already ending\n");
    return;
  }
  if (InPumpedWait()) {
    CommentPrintf("CControlTestDlg::OnExit: deferred until the wait ends\n");
    m_exitDeferred = TRUE;
    // Every one in the way: ending only an outer one would leave the wait in the inner one.
    for (CDialog* dialog : ModalDialogs(this)) dialog->EndDialog(IDCANCEL);
    if (m_helpMode) EndHelpMode(0);
    return;
  }
  m_exitDeferred = FALSE;
  // Set before the question below, because the message box handles messages while it is open: a
  // second exit command then stops at the first check. Answering No clears it again, or the window
  // could never be closed.
  m_exiting = TRUE;
  SavePriorState();
  if (app.m_recording &&
      app.Dialogs().ShowMessageBox("Halvio\u2122", "You are currently recording CD tracks. Are you sure you want to exit the application?",
                                   MB_YESNO, this) != IDYES) {
    m_exiting = FALSE;
    return;
  }
  if (CPlaylistEditor* editor = app.m_playlistEditor) {
    // Must be written while the editor's window still exists. Only an editor that is visible and
    // not minimized counts as 1.
    app.WriteProfileInt("Settings", "EditorIsVisible",
                        editor->GetSafeHwnd() && editor->IsWindowVisible() && !editor->m_isMinimized ? 1 : 0);
    // A dialog the editor has open is cancelled first, and the pump after it gives that dialog's
    // DoModal the chance to return before the editor under it is destroyed and deleted.
    if (editor->m_modalChild) editor->m_modalChild->EndDialog(IDCANCEL);
    app.PumpMessages();
    editor->DestroyWindow();
    // Cleared before the delete, so that nothing looking up the editor through the application
    // finds a dead object.
    app.m_playlistEditor = nullptr;
    delete editor;
  } else if (!app.PlaylistEditorPending()) {
    // An editor not made yet keeps what the user left.
    app.WriteProfileInt("Settings", "EditorIsVisible", 0);
  }
  // The help goes with the program, and a desktop opener still running shows no page later.
  HtmlHelp(nullptr, "", HH_CLOSE_ALL, 0);
  ShowWindow(SW_HIDE);
  // No tick may start new work from here on, while playback stops and the tables are saved.
  if (m_timerId) KillTimer(m_timerId);
  m_timerId = 0;
  if (app.m_page == kPageCD || app.m_page == kPageFiles) {
    app.m_playState = 0;
    StopPlay(0, 1);
  } else if (app.m_page == kPageWeb) {
    StopWebStream();
  }
  WritePendingTags();
  app.SaveLibrary();
  app.CloseSplash();
  SaveStationEdits();
  // Comes last because it ends the dialog's own loop; everything above still needs the window and
  // the application's tables.
  EndDialog(IDCANCEL);
}

// Cuts off whatever could still call into the window first (key hook, audio notices, threads,
// drive notices), then deals with the radio, then writes the settings. The base class is called
// last, when nothing here needs the window any more.
void CControlTestDlg::OnDestroy() {
  auto& app = theApp();
  platform::SetAppPreTranslate(nullptr);
  // Nothing reports to the window any more.
  if (CAudioInterface* audio = app.m_cdPlayer.Audio()) audio->SetNotifyWindow(nullptr, 0);
  app.m_streamPlayer.Close();
  m_cddbThread.Stop();
  m_mediaFinder.Stop();
  StopDriveNotices();
  const bool tunerPage = app.m_page == kPageAM || app.m_page == kPageFM;
  // The radio is left on only when both hold: an AM or FM page is showing and the setting is not
  // 0. With the setting at 1 the radio plays on from the FM page, but is switched off from the web
  // page.
  if (!(tunerPage && app.GetProfileInt("General", "TunerPlaysAfterShutdown", 0))) {
    IPCRecord rec(VM_GetOnOffType);
    int reply = 0;
    // The state is asked for first because the key sent is an ON/OFF key. A failed call or a reply
    // of 0 or less sends nothing.
    if (app.SendRadioMessage(&rec, &reply) == S_OK && reply > 0) {
      CommentPrintf("Turning VKR off with simulated ON/OFF\n");
      app.PostRadioMessage(IPCRecord::Build(VM_SimulateKeyType, {{"key", 11}}));
      app.PostRadioMessage(IPCRecord::Build(VM_SimulateKeyType, {{"key", 43}}));
    }
  }
  auto writeHistory = [&](const char* section, const strargv& list) {
    // A null key removes the whole section, so a list that has become shorter leaves no old
    // entries behind: after 8 entries, writing 5 would otherwise keep numbers 5 to 7. An empty
    // list just leaves the section out.
    WritePrivateProfileString(section, nullptr, nullptr, app.ProfileFile().c_str());
    for (int i = 0; i < list.argc(); ++i)
      app.WriteProfileString(section, (std::string(section) + std::to_string(i)).c_str(), list.argv(i));
  };
  writeHistory("FinderAMHistory", m_amHistory);
  writeHistory("FinderFMHistory", m_fmHistory);
  writeHistory("FinderWebHistory", m_webHistory);
  app.WriteProfileString("General", "FinderAMString", m_finderAMString.c_str());
  app.WriteProfileString("General", "FinderFMString", m_finderFMString.c_str());
  app.WriteProfileString("General", "FinderFileString", m_finderFileString.c_str());
  app.WriteProfileString("General", "FinderWebString", m_finderWebString.c_str());
  app.WriteProfileInt("Settings", "Mode", app.m_page);
  WriteWindowState();
  // From here on OfferKeyFromOtherWindow finds no main window and turns keys down.
  app.m_mainDlg = nullptr;
  // A null value deletes the key; the rest of the section stays.
  WritePrivateProfileString("PriorCDState", "Position", nullptr, app.ProfileFile().c_str());
  WritePrivateProfileString("PriorFileState", "Position", nullptr, app.ProfileFile().c_str());
  CBmpDialog::OnDestroy();
}

// Saves position and size only when the window's rectangle is worth keeping. A minimized window
// keeps the stored position, and a collapsed one keeps the stored size, so that its low height
// does not replace the expanded one.
void CControlTestDlg::WriteWindowState() {
  auto& app = theApp();
  CRect r;
  GetWindowRect(&r);
  if (!m_minimized) {
    app.WriteProfileInt("Settings", "WindowPosX", r.left);
    app.WriteProfileInt("Settings", "WindowPosY", r.top);
    if (m_expanded) {
      app.WriteProfileInt("Settings", "WindowWidth", r.Width());
      app.WriteProfileInt("Settings", "WindowHeight", r.Height());
    }
  }
  app.WriteProfileInt("Settings", "IsMinimized", m_minimized);
  app.WriteProfileInt("Settings", "Expanded", m_expanded);
}

void CControlTestDlg::OnSysCommand(UINT id, LPARAM lParam) {
  auto& app = theApp();
  if (id == SC_MINIMIZE) m_minimized = TRUE;
  if (id == kScRestore) m_minimized = FALSE;
  if (id == SC_CLOSE) {
    // Posted instead of carried out here, so closing takes the same command route as the close
    // button and starts after this handler has returned.
    PostMessage(WM_COMMAND, IDC_CLOSE, 0);
    return;
  }
  // The system uses the low four bits of the id for itself, so they are masked off: 0x10 and 0x12
  // both open the About box.
  if ((id & 0xFFF0) == 0x10) {
    app.m_inModalDialog = 1;
    ShowAboutBox();
    app.m_inModalDialog = 0;
    return;
  }
  CBmpDialog::OnSysCommand(id, lParam);
}

void CControlTestDlg::OnHelpCommand() { OnSysCommand(SC_CONTEXTHELP, 0); }

void CControlTestDlg::OnMinimizeButton() {
  // The flag is dropped for a moment because WriteWindowState skips the position of a minimized
  // window; the rectangle is still the normal one until ShowWindow below.
  m_minimized = FALSE;
  WriteWindowState();
  m_minimized = TRUE;
  ShowWindow(SW_MINIMIZE);
}

// Only brings forward an editor that already exists; without one, or without its window, nothing
// happens. A minimized editor is restored through its own system command first, so that it updates
// its own state.
void CControlTestDlg::OnEditPlaylists() {
  CPlaylistEditor* editor = theApp().m_playlistEditor;
  if (!editor || !editor->GetSafeHwnd()) return;
  if (editor->m_isMinimized) editor->SendMessage(WM_SYSCOMMAND, 0xF120, 0);
  if (editor->IsWindowVisible()) editor->BringWindowToTop();
  else editor->ShowWindow(SW_SHOW);
}

void CControlTestDlg::OnSwitchToEditor() {
  CPlaylistEditor* editor = theApp().m_playlistEditor;
  // Stricter than OnEditPlaylists: an editor that is hidden, or disabled, is left alone.
  if (editor && editor->GetSafeHwnd() && editor->IsWindowEnabled() && editor->IsWindowVisible()) OnEditPlaylists();
}

void CControlTestDlg::OnToggleExpanded() {
  auto& app = theApp();
  CRect offsetRect;
  const int offset = std::max(0, GetClientOffset(&offsetRect, FALSE));
  if (m_expanded) {
    CRect client;
    GetClientRect(&client);
    app.WriteProfileInt("Settings", "WindowWidth", 574);
    // Measured before the flag changes and the window shrinks. The height is capped at 461 before
    // the offset is taken off: a client height of 600 with an offset of 20 stores 441.
    app.WriteProfileInt("Settings", "WindowHeight", std::min(client.Height(), 461) - offset);
    m_expanded = FALSE;
    ResizeForPage();
    EnablePageControls();
  } else {
    m_expanded = TRUE;
    EnablePageControls();
    // The stored height is limited once more, since it may come from a window without an offset:
    // 461 stored with an offset of 20 gives 441.
    m_expandedSize = {574, std::min(app.GetProfileInt("Settings", "WindowHeight", 461), 461 - offset)};
    ResizeForPage();
    CRect band;
    GetClientRect(&band);
    band.top = 140 - offset;
    band.bottom = 190 - offset;
    InvalidateRect(&band);
  }
  app.WriteProfileInt("Settings", "Expanded", m_expanded);
  Invalidate();
}

void CControlTestDlg::OnMinimize(BOOL minimized) { m_minimized = minimized; }

void CControlTestDlg::RestoreWindowPosition() {
  auto& app = theApp();
  CBmpDialog::RestoreWindowPosition();
  m_windowPos.x = app.GetProfileInt("Settings", "WindowPosX", 0);
  m_windowPos.y = app.GetProfileInt("Settings", "WindowPosY", 0);
  // Only the height is taken from the profile; the width is 574 whatever WindowWidth holds.
  m_expandedSize = {574, app.GetProfileInt("Settings", "WindowHeight", 461)};
  m_minimized = TRUE;
}

void CControlTestDlg::PaintSizeGrip(CDC* dc) {
  if (!m_expanded || !dc) return;
  // Shared by all calls, so the bitmap is loaded once; while loading fails, each paint tries again
  // and draws nothing.
  static CDib loaded;
  if (loaded.IsNull()) loaded.LoadResource(316);
  CDib* grip = loaded.IsNull() ? nullptr : &loaded;
  if (!grip) return;
  CRect r;
  GetClientRect(&r);
  const CSize s = grip->GetSize();
  // Sits 3 pixels in from the right and bottom edges: a 12 by 12 grip in a client area of 574 by
  // 461 goes to 559, 446.
  CRect dst(r.right - 3 - s.cx, r.bottom - 3 - s.cy, r.right - 3, r.bottom - 3);
  CRect src(0, 0, s.cx, s.cy);
  grip->Draw(dc, &dst, &src);
}

// The radio's outline: a rounded body, an oval top and the handle strip in the middle.
void CControlTestDlg::UpdateWindowRegion() {
  if (!GetSafeHwnd()) return;
  CRect wr;
  GetWindowRect(&wr);
  const int L = 0, R = wr.Width(), B = wr.Height();
  // Only a negative client offset moves the shape down: -20 gives 20, while 0 or more gives 0.
  const int t = std::max(0, -GetClientOffset(nullptr, FALSE));
  CRgn a, c, part, w;
  a.CreateEllipticRgn(L - 75, t + 7, R + 77, t + 117);
  c.CreateRectRgn(L + 10, t + 5, R - 8, t + 117);
  part.CreateRoundRectRgn(L, t + 27, R + 2, t + 117, 20, 20);
  c.CombineRgn(&c, &part, RGN_OR);
  // Keeps of the wide ellipse only what lies within the inset rectangle or the rounded band, so
  // the oval top cannot stick out beyond the body's sides.
  a.CombineRgn(&a, &c, RGN_AND);
  w.CreateRoundRectRgn(L, t + 26, R + 2, B + 1, 20, 20);
  w.CombineRgn(&w, &a, RGN_OR);
  // The handle strip has fixed margins, so it follows the width: at 574 it runs from 208 to 368.
  // The flat ellipse after it rounds off its top.
  part.CreateRoundRectRgn(L + 208, t + 2, R - 206, B, 10, 10);
  w.CombineRgn(&w, &part, RGN_OR);
  part.CreateEllipticRgn(L + 209, t, R - 207, t + 7);
  w.CombineRgn(&w, &part, RGN_OR);
  SetWindowRgn(&w, TRUE);
}

BOOL CControlTestDlg::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  // While the mouse is held the system sends no hit tests: the edge being dragged stays.
  if (m_capturing) return TRUE;
  // Remembered for OnMouseDrag, which resizes only if the last hit was the bottom edge.
  m_lastHitTest = static_cast<int>(hitTest);
  if (hitTest == kHtBottom || hitTest == kHtTop) {
    SetCursor(LoadCursor(nullptr, kSizeNsCursor));
    return TRUE;
  }
  return CBmpDialog::OnSetCursor(wnd, hitTest, message);
}

void CControlTestDlg::PaintOverlay(CDC* dc) {
  if (!dc || !m_background) return;
  const int h = m_background->GetSize().cy;
  CRect r;
  GetClientRect(&r);
  // The background image already covers the whole client area, so there is no added part to frame.
  if (h >= r.Height()) return;
  // Paired with RestoreDC at the end, which takes the local pens out of the context before they
  // are destroyed.
  dc->SaveDC();
  CPen white(PS_SOLID, 1, RGB(255, 255, 255)), light(PS_SOLID, 1, RGB(223, 233, 242));
  CPen dark(PS_SOLID, 1, RGB(33, 33, 33)), mid(PS_SOLID, 1, RGB(115, 123, 132));
  dc->SelectObject(&white);
  dc->MoveTo(r.left, h);
  dc->LineTo(r.left, r.bottom - 3);
  dc->LineTo(r.left + 3, r.bottom);
  dc->SelectObject(&light);
  dc->MoveTo(r.left + 1, h);
  dc->LineTo(r.left + 1, r.bottom - 6);
  dc->SelectObject(&dark);
  dc->MoveTo(r.left + 3, r.bottom - 1);
  dc->LineTo(r.right - 4, r.bottom - 1);
  dc->LineTo(r.right - 1, r.bottom - 4);
  // The right edge starts halfway up the background image, not at its end like the left edge.
  dc->LineTo(r.right - 1, h / 2);
  dc->SelectObject(&mid);
  dc->MoveTo(r.left + 3, r.bottom - 2);
  dc->LineTo(r.right - 4, r.bottom - 2);
  dc->MoveTo(r.right - 2, r.bottom - 4);
  dc->LineTo(r.right - 2, h / 2);
  dc->RestoreDC(-1);
}

UINT CControlTestDlg::OnNcHitTest(int x, int y) {
  CRect r;
  GetWindowRect(&r);
  // Two zones count as the bottom edge: a 13 pixel square in the right corner and a 3 pixel strip
  // along the whole width. Both give the same code, so even the corner changes only the height.
  if (m_expanded && ((x >= r.right - 13 && x <= r.right && y >= r.bottom - 13 && y <= r.bottom) ||
                     (y >= r.bottom - 3 && y <= r.bottom)))
    return kHtBottom;
  return HTCLIENT;
}


void CControlTestDlg::OnMouseDrag(UINT flags, int x, int y) {
  // The comparison is exact: with Ctrl, Shift or a second mouse button held as well, the drag goes
  // to the base class.
  if (m_lastHitTest != kHtBottom || !m_expanded || flags != MK_LBUTTON) {
    CBmpDialog::OnMouseDrag(flags, x, y);
    return;
  }
  CRect r;
  GetWindowRect(&r);
  CPoint p(x, y);
  ClientToScreen(&p);
  int bottom = r.bottom + (p.y - m_dragAnchor.y);
  if (bottom - r.top < m_height) bottom = r.top + m_height;
  // The anchor moves by what was really applied, not by the mouse. Say the top is 100, the bottom
  // 500, the least height 350 and the anchor 498: a pointer at 428 asks for 430, gets 450, and the
  // anchor becomes 448. The edge then stays put until the pointer is back below 448.
  m_dragAnchor.y += bottom - r.bottom;
  SetWindowPos(nullptr, 0, 0, r.Width(), bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  Invalidate();
}

void CControlTestDlg::OnSizeDialog(UINT type, int cx, int cy) {
  CBmpDialog::OnSizeDialog(type, cx, cy);
  if (!m_expanded || cy <= 0) return;
  // With keepTop the control's lower edge is pulled to the given line and its top stays, at least
  // 1 pixel high; otherwise the control keeps its size and slides. Ids without a control are
  // skipped.
  auto moveTo = [&](UINT id, int bottom, bool keepTop) {
    CWnd* w = GetDlgItem(static_cast<int>(id));
    if (!w) return;
    CRect r;
    w->GetWindowRect(&r);
    ScreenToClient(&r);
    if (keepTop) w->SetWindowPos(nullptr, r.left, r.top, r.Width(), std::max(1, bottom - r.top), SWP_NOZORDER | SWP_NOACTIVATE);
    else w->SetWindowPos(nullptr, r.left, bottom - r.Height(), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  };
  for (UINT id : {IDC_DELETE_ITEM, IDC_UNCHECK_ALL, IDC_DELETE_STATION, IDC_RECORD_CD, IDC_GET_TRACK_INFO, IDC_EDIT_PLAYLISTS, IDC_SET_PRESET, IDC_PLAY_SELECTION, IDC_EDIT_STATION}) moveTo(id, cy - 3, false);
  moveTo(IDC_STATION_INFO_LINK, cy - 6, false);
  // The lists end above the button row: at a client height of 461 they reach down to 432, and the
  // buttons to 458.
  for (UINT id : {IDC_DATA_CD_TREE, IDC_TRACK_LIST, IDC_STATION_LIST, IDC_FINDER_LIST, IDC_PLAYLIST_TREE, IDC_WEB_LIST}) moveTo(id, cy - 29, true);
}

namespace {

struct KeyEntry {
  bool ctrl, alt;
  UINT key;
  UINT button;
};
constexpr UINT VK_ADD_ = 0x6B, VK_SUBTRACT_ = 0x6D, VK_LEFT_ = 0x25, VK_RIGHT_ = 0x27, VK_OEM_2_ = 0xBF;
// The order matters where a combination appears twice, such as Ctrl+Left or Alt+R:
// PreTranslateHook takes the first entry whose button is usable at the moment.
const KeyEntry kKeys[] = {
    {false, false, VK_ADD_, IDC_VOLUME_UP}, {false, false, VK_SUBTRACT_, IDC_VOLUME_DOWN}, {false, true, VK_ADD_, IDC_VOLUME_UP},
    {false, true, VK_SUBTRACT_, IDC_VOLUME_DOWN}, {true, false, VK_LEFT_, IDC_REWIND}, {true, false, VK_RIGHT_, IDC_FAST_FORWARD},
    {true, false, VK_LEFT_, IDC_TUNE_DOWN}, {true, false, VK_RIGHT_, IDC_TUNE_UP}, {false, true, VK_LEFT_, IDC_SEEK_DOWN},
    {false, true, VK_RIGHT_, IDC_SEEK_UP}, {false, true, '1', IDC_PRESET1}, {false, true, '2', IDC_PRESET2},
    {false, true, '3', IDC_PRESET3}, {false, true, '4', IDC_PRESET4}, {false, true, '5', IDC_PRESET5},
    {false, true, '6', IDC_PRESET6}, {false, true, 'U', IDC_MUTE}, {false, true, 'L', IDC_PLAY_SELECTION},
    {false, true, 'R', IDC_VIEW_ARTISTS}, {false, true, 'R', IDC_RECORD_CD}, {false, true, 'B', IDC_VIEW_ALBUMS},
    {false, true, 'K', IDC_VIEW_TRACKS}, {false, true, 'Y', IDC_VIEW_PLAYLISTS}, {false, true, 'G', IDC_VIEW_TYPES},
    {false, true, 'H', IDC_SHOW_ALL}, {false, true, 'I', IDC_GET_TRACK_INFO}, {false, true, 'J', IDC_EJECT},
    {false, true, 'O', IDC_PLAY_MODE}, {false, true, 'P', IDC_PLAY_PAUSE}, {false, true, 'T', IDC_STOP},
    {false, true, VK_OEM_2_, IDC_VIEW_PLAYING_NOW},
};
// The button a shortcut is holding down, 0 for none. It outlives the single message because press
// and release arrive separately.
UINT g_heldButton = 0;

}  // namespace

// Looks only at the table, not at whether the button is shown, so for a combination listed twice
// the first entry is the answer. The double negation makes any nonzero BOOL equal to true.
UINT CControlTestDlg::ButtonOfKey(UINT virtualKey, BOOL ctrl, BOOL alt) {
  for (const auto& k : kKeys)
    if (k.key == virtualKey && k.ctrl == !!ctrl && k.alt == !!alt) return k.button;
  return 0;
}

// Turns shortcut keys into button presses and returns TRUE only for a key it has used; everything
// else goes on to normal handling.
BOOL CControlTestDlg::PreTranslateHook(MSG* msg) {
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN && msg->message != WM_KEYUP &&
      msg->message != WM_SYSKEYUP)
    return FALSE;
  const auto mods = QGuiApplication::queryKeyboardModifiers();
  // Alt is also taken from the kind of message, since system key messages are what Windows sends
  // while Alt is held, whatever the toolkit reports by then.
  const bool shift = mods & Qt::ShiftModifier, ctrl = mods & Qt::ControlModifier,
             alt = (mods & Qt::AltModifier) || msg->message == WM_SYSKEYDOWN || msg->message == WM_SYSKEYUP;
  // The button's own state: while a modal window of the program is open the main window is
  // disabled, and its keys still work from there.
  auto usable = [&](UINT id) {
    CVlkButton* b = Button(id);
    QWidget* w = b ? b->GetWidget() : nullptr;
    return w && w->isEnabledTo(w->window()) && b->IsWindowVisible() ? b : nullptr;
  };
  // A shortcut presses its button even without the radio; only the radio keys need the link.
  const BOOL sendKeys = theApp().m_connected;
  UINT n = 0;
  if (!shift)
    for (const auto& k : kKeys)
      if (k.key == msg->wParam && k.ctrl == ctrl && k.alt == alt && usable(k.button)) {
        n = k.button;
        break;
      }
  const bool down = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
  if (n) {
    // One button at a time: a new shortcut first releases the button still held by the previous
    // one.
    if (g_heldButton && g_heldButton != n) {
      if (CVlkButton* held = usable(g_heldButton)) held->SimulatePress(FALSE, sendKeys);
      g_heldButton = 0;
      CommentPrintf("Forced Button %d Up\n", n);
    }
    if (down) {
      // A key held down repeats its down message; the button is pressed only for the first one,
      // but the repeats are still used up.
      if (g_heldButton != n) {
        usable(n)->SimulatePress(TRUE, sendKeys);
        g_heldButton = n;
        CommentPrintf("Button %d Down\n", n);
      }
      return TRUE;
    }
    usable(n)->SimulatePress(FALSE, sendKeys);
    // Without the link the button's command is run from here, and only on release, as with a mouse
    // click.
    if (!sendKeys) OnCommand(MAKEWPARAM(n, BN_CLICKED), 0);
    g_heldButton = 0;
    CommentPrintf("Button %d Up\n", n);
    return TRUE;
  }
  // A release that matches no shortcut, for example Alt let go before the letter, must still free
  // the button or it would stay pressed. The message itself is passed on.
  if (g_heldButton && !down) {
    if (CVlkButton* held = usable(g_heldButton)) held->SimulatePress(FALSE, sendKeys);
    g_heldButton = 0;
    CommentPrintf("Button %d Up\n", 0);
  }
  return FALSE;
}

BOOL CControlTestDlg::PreTranslateMessage(MSG* msg) { return CBmpDialog::PreTranslateMessage(msg); }

// The main window's keys (presets, volume, transport, views) work in the program's other
// top-level windows, the playlist editor and the settings sheet, wherever those leave a key
// untaken. Only those keys: the rest of the main window's translation (its accelerators,
// dialog keys and mouse tracking) belongs to the main window alone.
BOOL mainwnd::OfferKeyFromOtherWindow(MSG* msg) {
  switch (msg->message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: break;
    default: return FALSE;
  }
  CControlTestDlg* main = theApp().m_mainDlg;
  CWnd* target = CWnd::FromHandle(msg->hwnd);
  if (!main || !main->GetSafeHwnd() || !main->GetWidget() || !target || !target->GetWidget()) return FALSE;
  // The target belongs to the main window itself, whose own translation deals with its keys.
  if (target->GetWidget()->window() == main->GetWidget()->window()) return FALSE;
  return main->PreTranslateHook(msg);
}

