// The drive capability entry: which command variants a drive model understands, remembered
// per model in "Database.cd" beside the program.
#pragma once

#include "platform/core/Types.h"

#include <string>

struct CDDatabaseEntry {
    LONG playMethod = 0;      // 1-4
    LONG readMethod = 0;      // 1-5
    LONG tocMethod = 0;       // 1 standard, 2 full table in BCD, 3 full table in plain numbers
    LONG framesPerRead = 0;   // 2352-byte blocks per read command
    LONG playStatusMethod = 0;  // 1 the 0xDD command, 2 READ SUB-CHANNEL

    void Clear() { *this = CDDatabaseEntry(); }
    // 0 when the file has an understood line for the drive; E_FAIL (entry cleared) otherwise.
    HRESULT Load(const std::string& driveName);
    // Writes the drive's line as "VER1.2" (replacing an older line of the drive), keeping the
    // file's other good lines; the file is replaced whole. 0 or E_FAIL.
    HRESULT Save(const std::string& driveName) const;
};

std::string GetCDDatabasePath();
