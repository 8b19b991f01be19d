// The monitor's dialogs: the skinned base with pixel sizes and layout texts, and the volume
// popup that a click on the tray icon opens.
#pragma once

#include <string>

#include "HalvioMonitor/MonitorButton.h"
#include "platform/ui/Dialog.h"

class CBlueDialog : public CDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CBlueDialog(UINT templateId, CWnd* parent);
  ~CBlueDialog() override;

  void SetSize(int cx, int cy);
  BOOL OnInitDialog() override;
  // Places the controls from the layout text `id` (a text resource) or, without one, from the
  // file `name` in the "Data" folder beside the program. Lines "NNNN=l,t,r,b", up to the
  // first empty line, in pixels of the window rectangle.
  void LoadLayout(UINT id, const char* name);
  // The same from a given text (for the checks of the format).
  void ApplyLayout(const std::string& text);

  HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind) override;
  BOOL OnEraseBkgnd(CDC* dc) override;

  int m_cy = 0;
  int m_cx = 0;
  CFont m_hFontNormal;
  CFont m_hFontBold;
  CBitmap m_tile1, m_tile2, m_tile3;
  CBrush m_brush1, m_brush2, m_brush3;

 protected:
  LRESULT OnCreateMsg(WPARAM, LPARAM);
};

class CVolume2 : public CBlueDialog {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CVolume2(CWnd* parent);
  ~CVolume2() override;

  BOOL OnInitDialog() override;
  void OnVolumeChange(int volume);
  void OnMuteChange(int mute);
  // The radio's volume key held (or released) while the popup shows.
  void ShowHeld(bool up, bool held);
  void OnVolumeUp();
  void OnVolumeDown();
  void OnTimer(UINT_PTR id) override;
  int IsClosing() const { return m_closing; }

  UINT_PTR m_timerId = 0;
  monitor::CVlkButton m_btnUp;
  monitor::CVlkButton m_btnDown;
  monitor::CVlkButton m_btnNumber;
  monitor::CVlkButton m_btnMute;
  int m_closing = 0;
  // The window manager gives the focus some time after the popup asks for it: the popup ends
  // when it loses the focus it had, or when the focus never came.
  bool m_hadFocus = false;
  int m_ticksWithoutFocus = 0;

 protected:
  LRESULT OnDestroyMsg(WPARAM, LPARAM);
  void OnMuteClick() {}
  void StartClosing();
};
