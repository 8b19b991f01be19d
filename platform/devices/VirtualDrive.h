// An image-backed CD drive that answers the MMC commands of the CD layer as a drive of a
// chosen description would: its vendor and product, which read, play and play-status commands
// it knows, how it encodes the full table of contents, how much one transfer may carry. It
// can be given read errors at chosen sectors, jitter (reads landing a few samples off), a
// cache, a speed, a tray (open, closed, no disc, disc changed) and a play clock. It tells the
// drive notices as a real drive's media changes do: a disc went when the tray opens, a disc
// arrived when the one put in first answers ready.
#pragma once

#include "platform/devices/CdImage.h"
#include "platform/devices/ScsiTransport.h"

#include <map>
#include <mutex>

namespace platform {

enum class FullTocEncoding { None, Bcd, Binary };

// How far a jittery drive may land off: forty blocks.
constexpr int kMaxJitterSamples = 40 * 588;

struct VirtualDriveDescription {
    std::string vendor = "HALVIO";
    std::string product = "VIRTUAL CD";
    std::string revision = "1.0";
    // Bit m-1 set: read method m is understood (1 READ CD LBA, 2 READ CD MSF, 3 0xD8,
    // 4 0xD4, 5 READ CD user data).
    unsigned readMethods = 0x1F;
    // Bit m-1 set: play method m is understood (1 PLAY AUDIO(10), 2 PLAY AUDIO MSF,
    // 3 0xCB by address, 4 0xCB by MSF).
    unsigned playMethods = 0x0F;
    // Bit 0: the 0xDD status command; bit 1: READ SUB-CHANNEL.
    unsigned statusCommands = 0x03;
    FullTocEncoding fullToc = FullTocEncoding::Binary;
    std::size_t maxTransfer = 65536;  // bytes per command the adapter carries
    unsigned bufferKb = 512;
    bool dvd = false;
    bool writer = false;
    int cdda = 2;          // 0 no CD-DA reads, 1 not accurate, 2 accurate
    bool audioPlay = true;
    bool capabilitiesPage = true;  // answers MODE SENSE for the capabilities page
    // Sector -> reads of it that fail before it reads well (-1: never reads).
    std::map<long, int> readErrors;
    int jitterSamples = 0;  // a jittered read lands up to this many samples off (kMaxJitterSamples at most)
    int jitterEvery = 2;    // about one read in n is jittered (the drive's first never is)
    std::uint32_t seed = 1;
    long cacheBlocks = 0;   // the drive repeats the data of its last read for re-reads within it
    double speed = 0;       // reading speed in times real time; 0 = instant
    std::string rootFolder; // where the disc's files can be seen
    int hangOpcode = -1;    // a command that never completes
    int tocLengthExtra = 0; // the table-of-contents header claims this many bytes too many
};

// Reads a drive description: IMAGE.cue then ",key=value" pairs (vendor, product, read, play,
// status, toc, maxfer, buffer, dvd, writer, cdda, audioplay, modesense, errors, jitter,
// jitterevery, seed, cache, speed, root, hang, toclie). Lists use '+': "read=1+5",
// "errors=1200+3000x2" (sector 3000 fails twice, then reads).
bool ParseVirtualDriveSpec(const std::string& driveText, std::string& image, VirtualDriveDescription& d,
                           std::string* error);

std::shared_ptr<ScsiDevice> CreateVirtualDriveFromSpec(const std::string& node, const std::string& driveText,
                                                       std::string* error);

class VirtualDrive final : public ScsiDevice {
public:
    enum class Tray { Closed, Open };

    // cuePath may be empty: a closed drive without a disc.
    static std::shared_ptr<VirtualDrive> Create(const std::string& node, const std::string& cuePath,
                                                const VirtualDriveDescription& d, std::string* error);

    const std::string& Node() const override { return node_; }
    std::string AdapterName() const override { return "Virtual"; }
    int DeviceType() override { return 5; }
    std::size_t MaxTransfer() override;
    int Execute(ScsiCommand& cmd) override;
    int LockDoor(bool lock) override;
    int Eject() override;
    int CloseTray() override;
    std::string RootFolder() override;

    // Test handles: the disc and the tray as a user would handle them.
    bool InsertDisc(const std::string& cuePath, std::string* error);  // opens and closes the tray
    void RemoveDisc();  // opens the tray and takes the disc out
    Tray TrayState();
    bool DoorLocked();
    bool HasDisc();
    const CdImage* Image();
    VirtualDriveDescription Description();
    void SetDescription(const VirtualDriveDescription& d);

    // What the drive was asked: commands by opcode, sector reads (commands) done.
    int CommandCount(int opcode);
    int ReadCount();
    void ResetCounters();

private:
    VirtualDrive() = default;
    bool Loaded() const;  // a disc in the closed tray; under mutex_
    int Run(ScsiCommand& cmd);
    void NoteTray(bool wasLoaded, bool swapped);  // under mutex_: a disc put in is due to arrive
    int Fail(ScsiCommand& c, int key, int asc, int ascq);
    int Ok(ScsiCommand& c, std::size_t moved);
    bool ReadyCheck(ScsiCommand& c);
    int DoInquiry(ScsiCommand& c);
    int DoStartStop(ScsiCommand& c, std::unique_lock<std::mutex>& lock);
    int DoStopPlay(ScsiCommand& c);
    int DoPauseResume(ScsiCommand& c);
    int DoModeSense(ScsiCommand& c);
    int DoRead(ScsiCommand& c, int method, long lba, long count);
    int DoPlay(ScsiCommand& c, int method, long lba, long count);
    int DoToc(ScsiCommand& c);
    int DoSubChannel(ScsiCommand& c, bool vendor);
    void UpdatePlay();
    int ReplyTo(ScsiCommand& c, const std::vector<std::uint8_t>& reply);

    std::mutex mutex_;
    std::string node_;
    VirtualDriveDescription desc_;
    std::unique_ptr<CdImage> image_;
    Tray tray_ = Tray::Closed;
    bool locked_ = false;
    // After the tray closes on a disc: one "becoming ready", then one "medium changed".
    int spinUp_ = 0;
    bool changed_ = false;
    bool arrivalDue_ = false;  // told once the disc answers ready
    // Play clock.
    enum class Play { None, Playing, Paused, Completed, Error } play_ = Play::None;
    long playAt_ = 0, playEnd_ = 0;
    std::uint64_t playSince_ = 0;
    // Reads.
    std::map<long, int> errorsLeft_;
    std::uint64_t reads_ = 0;
    std::uint64_t rng_ = 0;
    long cacheLba_ = 0, cacheCount_ = 0;
    std::vector<std::uint8_t> cache_;
    double dueMs_ = 0;  // when the drive, streaming at its speed, has the last read's data
    std::map<int, int> commands_;
    int readCommands_ = 0;
};

}  // namespace platform
