// The registration file (.usr) of the user's record, uploaded into the server's write area.
#pragma once

#include "Halvio/Web/UserInfo/UserInfo.h"
#include "platform/core/Types.h"

#include <ctime>

// Writes the key/value lines of the record, replacing the file; 0, or E_FAIL.
HRESULT WriteRegistrationFile(const CUserInfo& info, const char* path);
// The same with a given clock, so that the time lines can be checked.
HRESULT WriteRegistrationFile(const CUserInfo& info, const char* path, std::time_t now);

// The e-mail syntax check of the registration forms: a text that does not start with '@',
// holds an '@' not followed by '.', and after it a '.' followed by at least one character.
BOOL IsValidEmailAddress(const char* text);
