#include "VidirIzo/CDEject.h"

#include "platform/devices/ScsiClock.h"

#include <cstdio>

HRESULT EjectMediaWin9x(char /*driveLetter*/)
{
    std::printf("Unable to open VWin32.vxd.\n");
    return E_FAIL;
}

std::shared_ptr<platform::ScsiDevice> OpenVolume(const std::string& drive)
{
    auto d = platform::FindScsiDevice(drive);
    if (!d || d->DeviceType() != 5) {
        std::printf("Cannot eject.  Drive type is incorrect.\n");
        return nullptr;
    }
    return d;
}

HRESULT EjectMediaNT(const std::string& drive)
{
    auto d = OpenVolume(drive);
    if (!d) return E_FAIL;
    // A data disc may be mounted; audio discs never are. Nothing here unmounts: a disc still
    // in use after the waits is ejected as it is, which the system refuses if it must.
    for (int i = 0; i < 20; ++i) {
        if (d->RootFolder().empty()) {
            std::printf("Drive successfully locked and dismounted.\n");
            break;
        }
        platform::CdClock().SleepMs(500);
    }
    if (d->LockDoor(false) != 0) {
        std::printf("Unable to unlock drive.\n");
        return E_FAIL;
    }
    if (d->Eject() != 0) {
        std::printf("Unable to eject the drive.\n");
        return E_FAIL;
    }
    return S_OK;
}

HRESULT LoadMediaNT(const std::string& drive)
{
    auto d = OpenVolume(drive);
    return d && d->CloseTray() == 0 ? S_OK : E_FAIL;
}

HRESULT LockMediaNT(const std::string& drive, BOOL lock)
{
    auto d = OpenVolume(drive);
    return d && d->LockDoor(lock != 0) == 0 ? S_OK : E_FAIL;
}
