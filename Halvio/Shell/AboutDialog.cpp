/*
 * Shows the About box: a fixed notices text and a system report gathered as the box opens, drawn
 * with a skinned OK button and a saved layout.
 */
#include "Halvio/Shell/AboutDialog.h"

#include "Halvio/Shell/ControlTestApp.h"
#include "HalvioIds.h"

const char* AboutNotices() {
  return "CD information: the CD lookup service's data and client software are the property of their owners and "
         "are used under their licence.\r\n\r\n"
         "MPEG Layer-3 audio compression and decoding: the LAME and mpg123 libraries, under the GNU Lesser General "
         "Public Licence.\r\n\r\n"
         "Web radio: the GStreamer multimedia framework, under the GNU Lesser General Public Licence.\r\n\r\n"
         "Windows and widgets: the Qt toolkit, under the GNU Lesser General Public Licence.\r\n\r\n"
         "Transfers: the curl library, under the curl licence.";
}

CAboutDlg::CAboutDlg() : CBlueDialog(IDD_ABOUT, TRUE, nullptr) {}

void CAboutDlg::DoDataExchange(CDataExchange* dx) {
  CBlueDialog::DoDataExchange(dx);
  // Control 1 is IDOK, so a click on the skinned button still closes the box through the dialog's
  // ordinary OK handling.
  DDX_Control(dx, 1, m_okButton);
  DDX_Text(dx, IDC_ABOUT_NOTICES, m_notices);
  DDX_Text(dx, IDC_ABOUT_SYSTEM_INFO, m_systemInfo);
}

BOOL CAboutDlg::OnInitDialog() {
  // Both texts are set before the base class's OnInitDialog, whose data exchange copies the
  // members into the controls.
  m_notices = AboutNotices();
  m_systemInfo = theApp().BuildSystemInfo();
  CBlueDialog::OnInitDialog();
  SetSize(527, 392);
  m_okButton.SetBitmaps(305, 301, 306, 304, 0, 0);
  m_okButton.SizeToContent();
  LoadLayout(IDR_ABOUT_LAYOUT, "About.Dat");
  return TRUE;
}
