// The dialog templates of the settings sheet, its pages and the maintenance dialogs, and the
// colours their controls share.
#pragma once

#include <ctime>
#include <string>

#include "platform/ui/Wnd.h"

void RegisterSettingsTemplates();

// Edits, lists and message boxes on the light text colour; every other control on the skin's
// blue; black text.
HBRUSH SettingsCtlColor(CDC* dc, UINT ctlColor);

// The local time as one long date and time, the same in every locale.
std::string LocalTimeText(std::time_t when);
