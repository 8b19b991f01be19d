/*
 * Builds the splash as a modeless window that its constructor creates at once, then sizes it to
 * the bitmap and shows it topmost.
 */
#include "Halvio/Shell/SplashDialog.h"

#include "Halvio/Controls/Dib.h"
#include "HalvioIds.h"

CSplashDialog::CSplashDialog(CWnd* parent) : CDialog(IDD_SPLASH, parent) { Create(IDD_SPLASH, parent); }

void CSplashDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_SPLASH_PICTURE, m_picture);
}

BOOL CSplashDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  CDib picture;
  picture.LoadResource(524);
  const CSize s = picture.IsNull() ? CSize(320, 140) : picture.GetSize();
  m_picture.SetBitmaps(524, 0, 0, 0, 0, 0);
  m_picture.m_usePalette = TRUE;
  m_picture.SetWindowPos(nullptr, 1, 1, s.cx, s.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  // The window leaves one pixel around the picture, so the fallback 320 by 140 gives 322 by 142.
  // Centring needs this final size.
  SetWindowPos(nullptr, 0, 0, s.cx + 2, s.cy + 2, SWP_NOZORDER | SWP_NOACTIVATE);
  CenterWindow();
  SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ShowWindow(SW_SHOW);
  return TRUE;
}
