// Tray eject through the operating system rather than drive commands, so that the system
// lets go of the disc first. Drives are named by their device node.
#pragma once

#include "platform/core/Types.h"
#include "platform/devices/ScsiTransport.h"

#include <memory>
#include <string>

// There is no VWIN32 device here: always E_FAIL with its message (callers then eject
// through the drive).
HRESULT EjectMediaWin9x(char driveLetter);

// Unlocks the tray and ejects; waits up to 20 x 500 ms for a mounted disc to be let go of,
// then tries anyway. 0 or E_FAIL.
HRESULT EjectMediaNT(const std::string& drive);

// The drive, when it is a CD drive; nullptr (with its message) otherwise.
std::shared_ptr<platform::ScsiDevice> OpenVolume(const std::string& drive);

// Closes the tray, and locks or unlocks it, through the operating system. 0 or E_FAIL.
HRESULT LoadMediaNT(const std::string& drive);
HRESULT LockMediaNT(const std::string& drive, BOOL lock);
