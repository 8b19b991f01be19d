// A support request: the sender's details, the program's error log and the problem text in
// one file (.tsp), uploaded into the server's write area.
#pragma once

#include "platform/core/Types.h"

#include <string>

class CTechSupportRequest {
public:
    std::string m_from;
    std::string m_email;
    std::string m_phone;
    std::string m_problem;

    // Writes the file, replacing it; E_FAIL (and no file) when it cannot be created.
    HRESULT WriteFile(const char* path) const;
    // The same with the error log taken from a given folder.
    HRESULT WriteFile(const char* path, const std::string& logFolder) const;
};

// The local and server name of a request sent at `now`: "<from>_<now>.tsp", blanks as '_'.
std::string TechSupportFileName(const std::string& from, long long now);
