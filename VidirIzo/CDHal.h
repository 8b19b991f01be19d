// The CD hardware layer: the one object through which the engine talks to a CD drive. Every
// operation is an MMC command through the drive's bus device; the command variants a drive
// understands are kept in its capability entry and found by trying when not known.
#pragma once

#include "VidirIzo/AspiBus.h"
#include "VidirIzo/CDDatabase.h"
#include "VidirIzo/OwnedLock.h"

#include <atomic>
#include <string>
#include <vector>

// One entry of a disc's table of contents.
struct CDTrackInfo {
    std::string text;
    int audio = 1;     // 1 audio, 0 data
    int session = 1;
    LONG start = 0;    // absolute frame address
    LONG length = 0;   // frames
};

// Play states of GetPlayState.
enum { CDPS_NOSTATUS = 0, CDPS_ERROR = 1, CDPS_PLAYING = 3, CDPS_PAUSED = 4, CDPS_COMPLETED = 5 };
// Drive states of GetState.
enum { CDDS_READY = 0, CDDS_BECOMING_READY = 1, CDDS_NO_DISC = 2, CDDS_ERROR = 3, CDDS_CHANGED = 4 };

constexpr HRESULT CD_E_NO_MEDIUM = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT CD_E_TOO_LARGE = static_cast<HRESULT>(0x80070057u);

class CCDHal {
public:
    // The drive object of the id with one added reference (shared per id); nullptr when it
    // cannot be opened.
    static CCDHal* Create(CASPIBus* bus, LONG deviceId);

    LONG AddRef();
    LONG Release();
    LONG GetRefCount() const { return refs_.load(); }
    HRESULT Lock(const char* file, int line, long timeoutMs);
    HRESULT Unlock();
    HRESULT Dump(std::string& out);
    HRESULT GetCDROMInfo(CDROMInfo* info);
    HRESULT GetBuffer(BYTE** buffer, DWORD* length);
    HRESULT ReadSectors(LONG start, LONG count, BYTE* destination);
    HRESULT GetDeviceId(LONG* id);
    HRESULT GetTrackTable(std::vector<CDTrackInfo>& tracks);
    HRESULT PlayAudio(LONG start, LONG length);
    HRESULT StopPlay();
    HRESULT GetPlayPosition(LONG* block);
    int GetPlayState();
    HRESULT Pause();
    HRESULT Resume();
    HRESULT StopUnit() { return StartStop(0, 0); }
    HRESULT GetState(int* state);
    HRESULT GetReady(int* ready);
    HRESULT LoadMedium() { return StartStop(1, 1); }
    HRESULT EjectMedium() { return StartStop(1, 0); }
    HRESULT PreventMediumRemoval(int flag);
    int NeedsEvaluation();
    LONG GetFramesPerRead(LONG start);
    HRESULT AnalyzeDrive();
    HRESULT StartUnit() { return StartStop(0, 1); }

    // Detection of the command variants (each clears errors first; none writes the file).
    HRESULT DetectReadMethod(LONG start);
    HRESULT DetectPlayMethod(LONG start, LONG length);
    HRESULT DetectTocMethod();
    void ClearError();

    const CDDatabaseEntry& Entry() const { return entry_; }
    // The drive as the platform knows it (tray, disc files).
    std::shared_ptr<platform::ScsiDevice> Device();

    // The table-of-contents readers (public for the tests of damaged replies).
    HRESULT ReadStandardToc(std::vector<CDTrackInfo>& tracks);
    HRESULT ReadFullToc(std::vector<CDTrackInfo>& tracks, bool bcd);

private:
    CCDHal() = default;
    ~CCDHal();
    HRESULT Open(CASPIBus* bus, LONG deviceId);
    void Reset();
    void ReadCapabilities();
    HRESULT Command(const char* traceName, const BYTE* cdb, int cdbLength, BYTE* data, DWORD dataLength,
                    DWORD timeoutMs, SCSIRequest* out = nullptr);
    HRESULT ReadWith(int method, LONG start, LONG count, BYTE* destination);
    HRESULT PlayWith(int method, LONG start, LONG length);
    HRESULT StatusWith(int variant, LONG* block, int* state);
    HRESULT StatusQuery(LONG* block, int* state);
    HRESULT ReadTocReply(int format, const char* traceName, BYTE** reply, long* held);
    HRESULT StartStop(int eject, int start);
    HRESULT ReadToc();
    void ClearToc();
    BYTE LunBits() const;

    std::atomic<LONG> refs_{0};
    CASPIBus* bus_ = nullptr;
    LONG id_ = 0;
    CBusDevice* device_ = nullptr;
    COwnedLock lock_;
    CDROMInfo info_;
    CDDatabaseEntry entry_;
    bool tocCached_ = false;
    std::vector<CDTrackInfo> toc_;
    bool inMap_ = false;
};

// MSF bytes of block + 150.
void CDBlockToMsf(LONG block, BYTE* msf);

// A number field of a CD source string (missing or not a number: 0).
LONG CDNumberField(const char* text);
// The range a CD source plays: with a length, `track` is the start block; otherwise `track`
// is an index into the table (255: the whole disc). E_FAIL for an index outside the table.
HRESULT CDSourceRange(const std::vector<CDTrackInfo>& toc, LONG track, LONG length, LONG* start, LONG* rangeLength);
