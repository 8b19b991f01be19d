/*
 * Finds SCSI drives and sends them commands, with real drives reached through the Linux SG_IO
 * ioctl and virtual ones offered behind the same ScsiDevice interface. Real drives are opened
 * afresh at each lookup and close with their last reference, while virtual drives are shared
 * objects held in lists here. Those lists and the switch for real drives are guarded by one mutex.
 * Execute turns each outcome into a status and, if the drive sent sense data, into one fixed
 * layout.
 */
#include "platform/devices/ScsiTransport.h"

#include "platform/devices/MountInfo.h"

#include "platform/devices/VirtualDrive.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/cdrom.h>
#include <map>
#include <mutex>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Guards the three variables below.
std::mutex g_mutex;
bool g_realEnabled = true;
std::vector<std::shared_ptr<ScsiDevice>> g_virtual;
// Drives made from $HALVIO_VIRTUAL_CD, kept so that their tray and disc state lasts.
std::map<std::string, std::vector<std::shared_ptr<ScsiDevice>>> g_fromEnv;

// Owns fd and closes it with the object.
class SgIoDrive final : public ScsiDevice {
public:
    SgIoDrive(std::string node, int fd) : node_(std::move(node)), fd_(fd) {}
    ~SgIoDrive() override { ::close(fd_); }

    const std::string& Node() const override { return node_; }
    std::string AdapterName() const override { return "SG_IO"; }

    int DeviceType() override
    {
        // INQUIRY for 36 bytes. The low five bits of the first reply byte are the device type, the
        // upper three a qualifier that the mask drops: 0x25 gives 5.
        std::uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
        std::uint8_t reply[36] = {};
        ScsiCommand c;
        c.cdb = cdb;
        c.cdbLength = 6;
        c.direction = ScsiDir::In;
        c.data = reply;
        c.length = sizeof reply;
        c.timeoutMs = 1000;
        if (Execute(c) != kScsiDone) return -1;
        return reply[0] & 0x1F;
    }

    std::size_t MaxTransfer() override
    {
        // The block layer's limit for one request of this device.
        std::string name = node_.substr(node_.rfind('/') + 1);
        // For /dev/sr0 this reads /sys/block/sr0/queue/max_sectors_kb, where 512 means 524288
        // bytes. If that gives no value, the reserved buffer size is used, and 64 KiB as the last
        // resort.
        std::ifstream f("/sys/block/" + name + "/queue/max_sectors_kb");
        long kb = 0;
        if (f >> kb && kb > 0) return static_cast<std::size_t>(kb) * 1024;
        int bytes = 0;
        if (::ioctl(fd_, SG_GET_RESERVED_SIZE, &bytes) == 0 && bytes > 0) return static_cast<std::size_t>(bytes);
        return 65536;
    }

    int Execute(ScsiCommand& c) override
    {
        // Cleared first so that a reused command carries no sense or byte count from its previous
        // run.
        std::memset(c.sense, 0, sizeof c.sense);
        c.transferred = 0;
        std::uint8_t sense[32] = {};
        sg_io_hdr_t io{};
        io.interface_id = 'S';
        io.cmd_len = static_cast<unsigned char>(c.cdbLength);
        io.cmdp = const_cast<unsigned char*>(c.cdb);
        io.dxfer_direction = c.direction == ScsiDir::In    ? SG_DXFER_FROM_DEV
                             : c.direction == ScsiDir::Out ? SG_DXFER_TO_DEV
                                                           : SG_DXFER_NONE;
        // A command without a data phase passes no buffer, whatever data and length hold.
        io.dxferp = c.direction == ScsiDir::None ? nullptr : c.data;
        io.dxfer_len = c.direction == ScsiDir::None ? 0 : static_cast<unsigned>(c.length);
        io.sbp = sense;
        io.mx_sb_len = sizeof sense;
        // A time-out of 0 means the default of 60 seconds.
        io.timeout = c.timeoutMs ? c.timeoutMs : 60000;
        if (::ioctl(fd_, SG_IO, &io) < 0) {
            // The kernel refuses transfers beyond what the adapter can carry.
            c.status = (errno == ENOMEM || errno == EINVAL || errno == EOVERFLOW) ? kScsiTooBig : kScsiError;
            return c.status;
        }
        // resid is what was not transferred: 36 asked for with resid 4 gives 32. The comparison
        // keeps the unsigned subtraction from wrapping.
        c.transferred = io.dxfer_len > static_cast<unsigned>(io.resid) ? io.dxfer_len - static_cast<unsigned>(io.resid) : 0;
        // A successful ioctl only means the request was carried out; info tells whether the
        // device, host or driver reported trouble.
        if ((io.info & SG_INFO_OK_MASK) == SG_INFO_OK) {
            c.status = kScsiDone;
            return c.status;
        }
        constexpr unsigned short kDidTimeOut = 0x03;
        // The host gave up waiting, which callers see as aborted and not as a drive error.
        if (io.host_status == kDidTimeOut) {
            c.status = kScsiAborted;
            return c.status;
        }
        c.status = kScsiError;
        if (io.sb_len_wr > 0) {
            // The top bit is a validity flag. Codes 0x72 and 0x73 keep key, ASC and ASCQ in bytes
            // 1 to 3, so they are rewritten to the fixed layout, where callers find them at bytes
            // 2, 12 and 13.
            int code = sense[0] & 0x7F;
            if (code == 0x72 || code == 0x73) {
                SetSense(c.sense, sense[1], sense[2], sense[3]);  // descriptor format
            } else {
                std::memcpy(c.sense, sense, sizeof c.sense);
            }
        }
        return c.status;
    }

    // Like Eject and CloseTray, returns 0 or the negative errno.
    int LockDoor(bool lock) override { return ::ioctl(fd_, CDROM_LOCKDOOR, lock ? 1 : 0) == 0 ? 0 : -errno; }
    int Eject() override { return ::ioctl(fd_, CDROMEJECT, 0) == 0 ? 0 : -errno; }
    int CloseTray() override { return ::ioctl(fd_, CDROMCLOSETRAY, 0) == 0 ? 0 : -errno; }

    // Found by the device number, so a mount made through another name of the node counts.
    std::string RootFolder() override { return MountFolderOfNode(node_); }

private:
    std::string node_;
    int fd_;
};

// Lists the /dev/sr nodes by number, so sr2 comes before sr10; sorting by name would swap them.
std::vector<std::string> RealNodes()
{
    std::vector<std::pair<int, std::string>> found;
    if (DIR* d = ::opendir("/dev")) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            // Needs at least one digit after "sr" and nothing but digits.
            if (n.size() > 2 && n.compare(0, 2, "sr") == 0 &&
                std::all_of(n.begin() + 2, n.end(), [](char c) { return c >= '0' && c <= '9'; }))
                found.emplace_back(std::atoi(n.c_str() + 2), "/dev/" + n);
        }
        ::closedir(d);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& f : found) out.push_back(f.second);
    return out;
}

// Both callers hold g_mutex, which guards g_fromEnv; locking it again in here would deadlock.
std::vector<std::shared_ptr<ScsiDevice>> FromEnvironment()
{
    const char* env = std::getenv("HALVIO_VIRTUAL_CD");
    if (!env || !*env) return {};
    // The whole text is the key, so an unchanged variable returns the same drive objects, and a
    // changed one makes a new set.
    auto it = g_fromEnv.find(env);
    if (it != g_fromEnv.end()) return it->second;
    std::vector<std::shared_ptr<ScsiDevice>> made;
    std::string all = env;
    size_t start = 0;
    int n = 0;
    // With a bar at the end, start equals the size, which substr accepts and answers with an empty
    // part.
    while (start <= all.size()) {
        size_t bar = all.find('|', start);
        std::string driveText = all.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (!driveText.empty()) {
            std::string error;
            // Empty parts take no number but failed ones do: with "A||B", A becomes vcd50 and B
            // vcd51, even if A could not be made.
            auto d = CreateVirtualDriveFromSpec("vcd" + std::to_string(50 + n++), driveText, &error);
            if (d) made.push_back(d);
        }
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    g_fromEnv[env] = made;
    return made;
}

}  // namespace

// Writes 16 bytes of fixed-format sense, so the buffer must hold that many. Byte 7 counts the
// bytes after it: 8 + 8 = 16.
void SetSense(std::uint8_t* sense, int key, int asc, int ascq)
{
    std::memset(sense, 0, 16);
    sense[0] = 0x70;
    sense[2] = static_cast<std::uint8_t>(key & 0x0F);
    sense[7] = 8;
    sense[12] = static_cast<std::uint8_t>(asc);
    sense[13] = static_cast<std::uint8_t>(ascq);
}

std::shared_ptr<ScsiDevice> OpenSgIoDrive(const std::string& node, std::string* error)
{
    // O_NONBLOCK opens the drive even with an open tray or no disc.
    int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = node + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    // The version query serves as a probe: a node that does not answer it is refused before any
    // command is sent.
    int version = 0;
    // A CD drive's block node (/dev/sr*) or its generic SCSI node (/dev/sg*).
    if (::fstat(fd, &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode)) ||
        ::ioctl(fd, SG_GET_VERSION_NUM, &version) != 0) {
        ::close(fd);
        if (error) *error = node + ": not a SCSI pass-through drive";
        return nullptr;
    }
    return std::make_shared<SgIoDrive>(node, fd);
}

void SetRealCdDrivesEnabled(bool enabled)
{
    std::lock_guard lock(g_mutex);
    g_realEnabled = enabled;
}

void AddVirtualCdDrive(std::shared_ptr<ScsiDevice> drive)
{
    std::lock_guard lock(g_mutex);
    g_virtual.push_back(std::move(drive));
}

void RemoveVirtualCdDrive(const std::string& node)
{
    std::lock_guard lock(g_mutex);
    // Drops only the list's reference; a caller still holding the drive keeps it alive. Drives
    // from the environment are not touched.
    std::erase_if(g_virtual, [&](const auto& d) { return d->Node() == node; });
}

void ClearVirtualCdDrives()
{
    std::lock_guard lock(g_mutex);
    g_virtual.clear();
}

std::vector<std::shared_ptr<ScsiDevice>> EnumerateScsiDevices()
{
    std::vector<std::shared_ptr<ScsiDevice>> out;
    bool real;
    {
        // Released before the nodes are opened, so a slow drive does not block other users of the
        // lists.
        std::lock_guard lock(g_mutex);
        real = g_realEnabled && !std::getenv("HALVIO_NO_REAL_CD");
    }
    if (real) {
        for (const auto& node : RealNodes()) {
            // A node that cannot be opened is left out without failing the enumeration.
            if (auto d = OpenSgIoDrive(node, nullptr)) out.push_back(d);
        }
    }
    // Virtual drives follow the real ones, then those of the environment.
    std::lock_guard lock(g_mutex);
    out.insert(out.end(), g_virtual.begin(), g_virtual.end());
    auto env = FromEnvironment();
    out.insert(out.end(), env.begin(), env.end());
    return out;
}

// Virtual drives are searched first, so one that bears a real node's name is found in its place.
// Any other name is opened as a node, with null on failure.
std::shared_ptr<ScsiDevice> FindScsiDevice(const std::string& node)
{
    {
        std::lock_guard lock(g_mutex);
        for (const auto& d : g_virtual) {
            if (d->Node() == node) return d;
        }
        for (const auto& d : FromEnvironment()) {
            if (d->Node() == node) return d;
        }
    }
    return OpenSgIoDrive(node, nullptr);
}

}  // namespace platform
