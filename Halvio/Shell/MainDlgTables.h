// The main window's tables: which control is which kind, and which command runs which handler.
#pragma once

#include <vector>

#include "platform/core/Types.h"

class CControlTestDlg;
struct MSG;

namespace mainwnd {

const std::vector<UINT>& ButtonIds();
const std::vector<UINT>& LabelIds();
const std::vector<UINT>& EditIds();
// Runs the handler of a command (control or menu id, notification code); false when the
// window has none.
bool RunCommand(CControlTestDlg& dlg, UINT id, UINT code);
// Whether a command that comes from no control (a menu item or a key) has a handler.
bool HasCommand(UINT id);
// The finder view a view button shows (-1 when the id is no view button).
int ViewOfButton(UINT id);
// The application's offer of a key that another top-level window of the program left: the
// main window's own keys there; true when one was taken.
BOOL OfferKeyFromOtherWindow(MSG* msg);

}  // namespace mainwnd
