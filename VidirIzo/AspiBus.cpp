/*
 * Builds the shared SCSI bus on first request and keeps it until its last reference is released.
 * Callers take a reference from GetASPIBus and name a drive by an id, which Device turns into an
 * index in the list made by Load. Inquiry and the commands of CBusDevice all go through Execute,
 * which copies the request into the platform's command and the outcome back. The one transfer
 * buffer has no lock of its own here, so a caller must be done with its contents before another
 * command fills it.
 */
#include "VidirIzo/AspiBus.h"

#include "VidirIzo/AudioTrace.h"
#include "platform/core/Folders.h"
#include "platform/devices/VirtualDrive.h"
#include "platform/os/Profile.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

namespace {

// Guards g_bus and the drop to zero references together, so that a bus about to be deleted cannot
// be handed out.
std::mutex g_busMutex;
CASPIBus* g_bus = nullptr;

std::string Trim(const std::string& s)
{
    size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Virtual drives named in the profile ("Drives", "VirtualDrives": drive specs separated by
// '|'); each is made once per process so that its tray and disc state lasts.
void AddProfileDrives()
{
    static std::mutex m;
    static std::set<std::string> made;
    static int next = 10;
    auto value = platform::ProfileValue(CDProfilePath(), "Drives", "VirtualDrives");
    if (!value || value->empty()) return;
    std::lock_guard lock(m);
    size_t start = 0;
    while (start <= value->size()) {
        size_t bar = value->find('|', start);
        std::string driveText = value->substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        // insert().second is false for a spec seen before, in an earlier call or twice in the same
        // value. The spec is noted before its drive is made, so one that fails is not tried again.
        // On the first call "a||b" skips the empty piece and uses the names vcd10 and vcd11.
        if (!driveText.empty() && made.insert(driveText).second) {
            std::string error;
            auto d = platform::CreateVirtualDriveFromSpec("vcd" + std::to_string(next++), driveText, &error);
            if (d) {
                platform::AddVirtualCdDrive(d);
            } else {
                AudioTrace("Virtual drive not made: %s\n", error.c_str());
            }
        }
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
}

}  // namespace

void CDROMInfo::Clear() { *this = CDROMInfo(); }

std::string CDProfilePath() { return platform::ProgramDir() + "/Halvio.INI"; }

CASPIBus* GetASPIBus()
{
    std::lock_guard lock(g_busMutex);
    if (!g_bus) {
        auto* bus = new CASPIBus;
        // g_bus is set only after a successful Load, so a failure leaves it null and the next call
        // starts over.
        if (bus->Load() != S_OK) {
            delete bus;
            return nullptr;
        }
        g_bus = bus;
    }
    g_bus->AddRef();
    return g_bus;
}

// Takes no lock: both places that delete a bus, Release and the failed Load in GetASPIBus, already
// hold g_busMutex, which is not recursive.
CASPIBus::~CASPIBus()
{
    // Only the live instance clears the process-wide pointer.
    if (g_bus == this) g_bus = nullptr;
}

LONG CASPIBus::AddRef() { return ++refs_; }

// The count is kept in n because the object may be gone by the return. The mutex lies outside the
// object and so can still be unlocked after the delete.
LONG CASPIBus::Release()
{
    std::lock_guard lock(g_busMutex);
    LONG n = --refs_;
    if (n <= 0) delete this;
    return n;
}

HRESULT CASPIBus::Load()
{
    // Must come before the enumeration, or the profile's virtual drives would be missing from
    // devices_, which is filled only here.
    AddProfileDrives();
    devices_ = platform::EnumerateScsiDevices();
    if (devices_.empty()) AudioTrace("No ASPI Adapters to control.\n");
    std::size_t smallest = 0;
    bool any = false;
    for (size_t i = 0; i < devices_.size(); ++i) {
        std::size_t max = devices_[i]->MaxTransfer();
        AudioTrace("ASPI HaID(%d) = <%s><%s>\n", static_cast<int>(i), devices_[i]->AdapterName().c_str(),
                   devices_[i]->Node().c_str());
        smallest = any ? std::min(smallest, max) : max;
        any = true;
    }
    // The smallest limit among the devices decides, as all share one buffer. The floor of 65536
    // lets one unit of 63504 bytes fit in every case. With a limit of 131072, four units (254016)
    // are too many and two (127008) are taken.
    if (!any || smallest < 65536) smallest = 65536;
    DWORD size = kAspiUnitBuffer;
    for (DWORD tryUnits : {4u, 2u, 1u}) {
        if (tryUnits * kAspiUnitBuffer <= smallest) {
            size = tryUnits * kAspiUnitBuffer;
            break;
        }
    }
    try {
        buffer_.assign(size, 0);
    } catch (const std::bad_alloc&) {
        devices_.clear();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CASPIBus::GetBuffer(BYTE** buffer, DWORD* length)
{
    if (buffer_.empty()) {
        if (buffer) *buffer = nullptr;
        if (length) *length = 0;
        return E_FAIL;
    }
    if (buffer) *buffer = buffer_.data();
    if (length) *length = static_cast<DWORD>(buffer_.size());
    return S_OK;
}

// Accepts only ids with 0x41 on top and zero target and LUN: 0x41020000 gives devices_[2], while
// 0x41020100 gives null. The shared pointer keeps the drive alive for the caller.
std::shared_ptr<platform::ScsiDevice> CASPIBus::Device(LONG id)
{
    auto u = static_cast<DWORD>(id);
    if ((u >> 24) != 0x41 || (u & 0xFFFF) != 0) return nullptr;
    size_t adapter = (u >> 16) & 0xFF;
    return adapter < devices_.size() ? devices_[adapter] : nullptr;
}

HRESULT CASPIBus::EnumerateCDROMs(std::vector<LONG>& ids)
{
    ids.clear();
    for (int ha = 0; ha <= 8; ++ha) {
        for (int target = 0; target < 8; ++target) {
            for (int lun = 0; lun < 8; ++lun) {
                LONG id = MakeCDDeviceId(ha, target, lun);
                BYTE type = 0;
                // Device turns down any id with a target or LUN other than 0, so most of these
                // rounds end here without reaching a drive.
                if (GetDeviceType(id, &type) != S_OK) continue;
                // 5 is the SCSI peripheral device type of CD and DVD drives.
                if (type == 5) {
                    ids.push_back(id);
                    AudioTrace("0x%08lX CDROM\n", static_cast<unsigned long>(static_cast<DWORD>(id)));
                } else {
                    AudioTrace("0x%08lX Not CDROM\n", static_cast<unsigned long>(static_cast<DWORD>(id)));
                }
            }
        }
    }
    return S_OK;
}

HRESULT CASPIBus::GetDeviceType(LONG deviceId, BYTE* type)
{
    // 0 is also a valid device type, so only the return value tells a failure from an answer.
    if (type) *type = 0;
    auto d = Device(deviceId);
    if (!d || buffer_.empty()) return E_FAIL;
    int t = d->DeviceType();
    if (t < 0) return E_FAIL;
    if (type) *type = static_cast<BYTE>(t);
    return S_OK;
}

HRESULT CASPIBus::Inquiry(LONG deviceId, std::string& vendor, std::string& product)
{
    vendor.clear();
    product.clear();
    BYTE* buf = nullptr;
    DWORD len = 0;
    if (GetBuffer(&buf, &len) != S_OK) return E_FAIL;
    // SCSI INQUIRY for 36 bytes, the standard reply: the vendor is in bytes 8 to 15, the product
    // in bytes 16 to 31. The reply overwrites the start of the shared buffer.
    BYTE cdb[6] = {0x12, 0, 0, 0, 36, 0};
    SCSIRequest r;
    r.flags = SRB_DIR_IN;
    r.cdb = cdb;
    r.cdbLength = 6;
    r.data = buf;
    r.dataLength = 36;
    HRESULT hr = Execute(deviceId, &r, 1000);
    if (hr != S_OK) return hr;
    vendor = Trim(std::string(reinterpret_cast<char*>(buf) + 8, 8));
    product = Trim(std::string(reinterpret_cast<char*>(buf) + 16, 16));
    // The reply is text; a NUL ends it as "%8.8s" would.
    vendor = Trim(vendor.substr(0, vendor.find('\0')));
    // Trimmed again because the cut at the NUL can leave blanks at the end: "CD  \0x" becomes "CD
    // " and then "CD".
    product = Trim(product.substr(0, product.find('\0')));
    return S_OK;
}

// Except for a null request, status, transferred and sense are filled in on failure too, so a
// caller can look at them after E_FAIL. S_OK means that the status is SS_COMP.
HRESULT CASPIBus::Execute(LONG deviceId, SCSIRequest* request, DWORD timeoutMs)
{
    if (!request) return E_FAIL;
    auto d = Device(deviceId);
    if (!d || !request->cdb || request->cdbLength <= 0 || request->cdbLength > 16) {
        request->status = 0x82;  // no such device
        request->transferred = 0;
        std::memset(request->sense, 0, sizeof request->sense);
        return E_FAIL;
    }
    platform::ScsiCommand c;
    c.cdb = request->cdb;
    c.cdbLength = static_cast<unsigned>(request->cdbLength);
    c.direction = (request->flags & SRB_DIR_IN) && request->dataLength ? platform::ScsiDir::In : platform::ScsiDir::None;
    c.data = request->data;
    c.length = request->data ? request->dataLength : 0;
    c.timeoutMs = timeoutMs;
    d->Execute(c);
    request->status = static_cast<DWORD>(c.status);
    request->transferred = static_cast<DWORD>(c.transferred);
    std::memcpy(request->sense, c.sense, sizeof request->sense);
    return request->status == SS_COMP ? S_OK : E_FAIL;
}

CBusDevice* CBusDevice::Create(CASPIBus* bus, LONG deviceId)
{
    if (!bus) return nullptr;
    bus->AddRef();
    auto* d = new CBusDevice(bus, deviceId);
    d->AddRef();
    return d;
}

// Gives back the bus reference taken in Create. This locks g_busMutex, so the last Release of a
// device must not happen while that mutex is held.
CBusDevice::~CBusDevice() { bus_->Release(); }

LONG CBusDevice::AddRef() { return ++refs_; }

LONG CBusDevice::Release()
{
    LONG n = --refs_;
    if (n <= 0) delete this;
    return n;
}

// Looks up the node through a short-lived bus reference, then records it whether found or not.
// Vendor "ACME" and product "CD 01" give the key "ACMECD_01"; a drive without a node is written as
// "?", while the caller gets an empty string.
std::string FindDriveLetter(const CDROMInfo& info)
{
    std::string node;
    if (CASPIBus* bus = GetASPIBus()) {
        if (auto d = bus->Device(info.deviceId)) node = d->Node();
        bus->Release();
    }
    std::string key = info.vendor + info.product;
    std::replace(key.begin(), key.end(), ' ', '_');
    // The names come from the device: nothing in them may change the profile file's lines.
    for (char& c : key) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '=' || c == '[' || c == ']' || c == ';') c = '_';
    }
    if (!key.empty())
        WritePrivateProfileString("Drives", key.c_str(), node.empty() ? "?" : node.c_str(), CDProfilePath().c_str());
    return node;
}

HRESULT MatchDriveLetter(CDROMInfo& info)
{
    info.driveRoot.clear();
    std::string node = FindDriveLetter(info);
    if (node.empty()) {
        AudioTrace("Unable to match drive (%s %s) to letter!\n", info.vendor.c_str(), info.product.c_str());
        return E_FAIL;
    }
    info.driveRoot = node;
    return S_OK;
}
