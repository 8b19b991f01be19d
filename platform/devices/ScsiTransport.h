// SCSI pass-through to CD drives: one interface, two kinds of device behind it. Real drives
// are reached through Linux SG_IO on their device nodes (/dev/sr*); virtual drives read a disc
// image and answer the same commands. A drive is named by its node ("/dev/sr0", "vcd0").
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Final status of a command, in the numbers the CD layer decodes.
constexpr int kScsiPending = 0;
constexpr int kScsiDone = 1;       // completed without error
constexpr int kScsiAborted = 2;    // did not complete in time and was aborted
constexpr int kScsiError = 4;      // completed with an error; the sense data says which
constexpr int kScsiTooBig = 0xE6;  // transfer larger than the adapter takes

enum class ScsiDir { None, In, Out };

struct ScsiCommand {
    const std::uint8_t* cdb = nullptr;
    unsigned cdbLength = 0;  // 6, 10 or 12
    ScsiDir direction = ScsiDir::None;
    std::uint8_t* data = nullptr;
    std::size_t length = 0;
    unsigned timeoutMs = 0;
    // Results: status, fixed-format sense (byte 2 key, 12 ASC, 13 ASCQ) and bytes moved.
    int status = kScsiPending;
    std::uint8_t sense[16] = {};
    std::size_t transferred = 0;
};

class ScsiDevice {
public:
    virtual ~ScsiDevice() = default;
    virtual const std::string& Node() const = 0;
    // Name of the adapter that carries the device ("SG_IO", "Virtual").
    virtual std::string AdapterName() const = 0;
    // Peripheral device type from INQUIRY (5 = CD-ROM); -1 when the device does not answer.
    virtual int DeviceType() = 0;
    // Largest data transfer of one command, in bytes.
    virtual std::size_t MaxTransfer() = 0;
    // Runs one command; sets and returns cmd.status. Never throws.
    virtual int Execute(ScsiCommand& cmd) = 0;
    // Tray and medium lock through the operating system; 0 or a negative errno.
    virtual int LockDoor(bool lock) = 0;
    virtual int Eject() = 0;
    virtual int CloseTray() = 0;
    // Folder where the files of the disc in the drive can be seen, or "" (audio discs are
    // never mounted).
    virtual std::string RootFolder() = 0;
};

// Every drive: the real ones in node order (unless switched off), then the virtual ones in the
// order they were added, then those of $HALVIO_VIRTUAL_CD (drive specs separated by '|').
std::vector<std::shared_ptr<ScsiDevice>> EnumerateScsiDevices();

// The drive with that node among EnumerateScsiDevices(), a real drive opened by its node, or
// nullptr.
std::shared_ptr<ScsiDevice> FindScsiDevice(const std::string& node);

// Real drives are left out when switched off here or when $HALVIO_NO_REAL_CD is set.
void SetRealCdDrivesEnabled(bool enabled);

// Virtual drives added by the program (from its settings) or by a test.
void AddVirtualCdDrive(std::shared_ptr<ScsiDevice> drive);
void RemoveVirtualCdDrive(const std::string& node);
void ClearVirtualCdDrives();

// Opens a real drive through SG_IO; nullptr with *error set when it cannot be opened.
std::shared_ptr<ScsiDevice> OpenSgIoDrive(const std::string& node, std::string* error);

// Sense helpers.
inline int SenseKey(const std::uint8_t* s) { return s[2] & 0x0F; }
inline int SenseAsc(const std::uint8_t* s) { return s[12]; }
inline int SenseAscq(const std::uint8_t* s) { return s[13]; }
void SetSense(std::uint8_t* sense, int key, int asc, int ascq);

}  // namespace platform
