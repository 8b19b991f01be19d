// Where the radio link's failures go: the shared error log, under the failing unit's name.
#pragma once

#include <string>
#include <vector>

class VLKError;

namespace radio {

// The error-log object the link writes through (its own while a link exists, else the
// process's global one).
void SetLinkErrorLog(VLKError* log);

void WriteLinkError(const char* unit, const std::string& text);

// The texts logged in this process so far, newest last (at most 200); for diagnosis.
std::vector<std::string> RecentLinkErrors();
void ClearRecentLinkErrors();

}  // namespace radio
