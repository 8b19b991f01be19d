// The CD drives' command bus: one process-wide object that finds the drives, owns the one
// transfer buffer every drive command uses and runs SCSI commands with a time-out, and one
// addressed device object per drive. The drives are reached through the platform's SCSI
// pass-through (SG_IO drives and virtual drives); each drive is a host adapter of its own,
// numbered in enumeration order, with target 0 and LUN 0.
#pragma once

#include "platform/core/Types.h"
#include "platform/devices/ScsiTransport.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

// Device id: 0x41 in bits 24-31, host adapter in 16-23, target in 8-15, LUN in 0-7.
constexpr LONG MakeCDDeviceId(int adapter, int target, int lun)
{
    return static_cast<LONG>((0x41u << 24) | (static_cast<unsigned>(adapter & 0xFF) << 16) |
                             (static_cast<unsigned>(target & 0xFF) << 8) | static_cast<unsigned>(lun & 0xFF));
}

constexpr BYTE SRB_DIR_IN = 0x08;
constexpr DWORD SS_COMP = 1;
constexpr DWORD SS_ABORTED = 2;
constexpr DWORD SS_BUFFER_TOO_BIG = 0xE6;
constexpr int kCDFrameBytes = 2352;
constexpr DWORD kAspiUnitBuffer = 63504;  // 27 frames

// A command as the caller hands it to Execute (zero-filled before use).
struct SCSIRequest {
    BYTE flags = 0;               // SRB_DIR_IN to read from the device, 0 for no data
    const BYTE* cdb = nullptr;
    int cdbLength = 0;            // 6, 10 or 12
    BYTE* data = nullptr;
    DWORD dataLength = 0;
    DWORD status = 0;             // out: SS_COMP, SS_ABORTED or another failure
    BYTE sense[16] = {};          // out: byte 2 sense key, 12 ASC, 13 ASCQ
    DWORD transferred = 0;        // out: bytes the device really returned
};

// One CD drive as the engine lists it.
struct CDROMInfo {
    LONG deviceId = 0;
    std::string driveRoot;  // the drive's device node ("/dev/sr0", "vcd0")
    std::string vendor;
    std::string product;
    std::string name;       // vendor, a blank, product
    int IsDVDDrive = 0;
    int IsCDWriter = 0;
    int CDDASupport = 0;    // 0 none, 1 not accurate, 2 accurate
    int CanAudioPlay = 0;
    WORD BufferSize = 0;    // kilobytes

    void Clear();
    void Copy(const CDROMInfo& other) { *this = other; }
};

class CASPIBus {
public:
    LONG AddRef();
    LONG Release();
    HRESULT GetBuffer(BYTE** buffer, DWORD* length);
    HRESULT EnumerateCDROMs(std::vector<LONG>& ids);
    HRESULT GetDeviceType(LONG deviceId, BYTE* type);
    HRESULT Inquiry(LONG deviceId, std::string& vendor, std::string& product);
    HRESULT Execute(LONG deviceId, SCSIRequest* request, DWORD timeoutMs);

    // The drive behind an id (nullptr when no such drive), for the tray and the disc's files.
    std::shared_ptr<platform::ScsiDevice> Device(LONG deviceId);
    int AdapterCount() const { return static_cast<int>(devices_.size()); }

private:
    friend CASPIBus* GetASPIBus();
    CASPIBus() = default;
    ~CASPIBus();
    HRESULT Load();

    std::atomic<LONG> refs_{0};
    std::vector<std::shared_ptr<platform::ScsiDevice>> devices_;
    std::vector<BYTE> buffer_;
};

// The process-wide bus with one added reference, made on first use; nullptr when it cannot
// be made (the next call tries again).
CASPIBus* GetASPIBus();

class CBusDevice {
public:
    // A new device with one reference (holds one on the bus).
    static CBusDevice* Create(CASPIBus* bus, LONG deviceId);
    LONG AddRef();
    LONG Release();
    HRESULT GetBuffer(BYTE** buffer, DWORD* length) { return bus_->GetBuffer(buffer, length); }
    HRESULT Execute(SCSIRequest* request, DWORD timeoutMs) { return bus_->Execute(id_, request, timeoutMs); }
    HRESULT GetDeviceType(BYTE* type) { return bus_->GetDeviceType(id_, type); }
    HRESULT Inquiry(std::string& vendor, std::string& product) { return bus_->Inquiry(id_, vendor, product); }
    BYTE HostAdapter() const { return static_cast<BYTE>((id_ >> 16) & 0xFF); }
    BYTE Target() const { return static_cast<BYTE>((id_ >> 8) & 0xFF); }
    BYTE Lun() const { return static_cast<BYTE>(id_ & 0xFF); }
    CASPIBus* Bus() const { return bus_; }

private:
    CBusDevice(CASPIBus* bus, LONG id) : bus_(bus), id_(id) {}
    ~CBusDevice();
    std::atomic<LONG> refs_{0};
    CASPIBus* bus_;
    LONG id_;
};

// Where a drive is: its device node (empty when the drive is not on the bus). Both record the
// answer in the profile, section "Drives", key vendor+product with blanks as '_'.
std::string FindDriveLetter(const CDROMInfo& info);
// Sets info.driveRoot and returns 0, or E_FAIL with the root left empty.
HRESULT MatchDriveLetter(CDROMInfo& info);

// The application profile ("Halvio.INI" beside the program).
std::string CDProfilePath();
