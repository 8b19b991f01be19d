/*
 * Sends WM_HSCROLL to the host's recording handler, with CDialog's map as the fallback.
 */
#include "Host.h"

namespace controls2 {

BEGIN_MESSAGE_MAP(HostDlg, CDialog)
  ON_WM_HSCROLL()
END_MESSAGE_MAP()

}  // namespace controls2
