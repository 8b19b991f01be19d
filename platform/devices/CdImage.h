// A disc image in CUE/BIN form: audio and data tracks, several files, pre-gaps and sessions
// ("REM SESSION nn"), read as 2352-byte raw sectors by disc address.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

constexpr int kCdSectorBytes = 2352;
constexpr int kCdFramesPerSecond = 75;

struct CdImageTrack {
    int number = 0;    // 1-99
    bool audio = true;
    int session = 1;   // from 1
    long start = 0;    // disc address (LBA) of index 1
    long length = 0;   // sectors up to the next track or the session's lead-out
};

class CdImage {
public:
    // Reads a CUE sheet and checks its data files. nullptr with *error set when it cannot be used.
    static std::unique_ptr<CdImage> Open(const std::string& cuePath, std::string* error);
    ~CdImage();

    const std::vector<CdImageTrack>& Tracks() const { return tracks_; }
    int Sessions() const { return static_cast<int>(leadOuts_.size()); }
    // Lead-out address of session s (1-based).
    long SessionLeadOut(int session) const { return leadOuts_.at(static_cast<size_t>(session - 1)); }
    long LeadOut() const { return leadOuts_.empty() ? 0 : leadOuts_.back(); }
    const std::string& CuePath() const { return cuePath_; }

    // Raw sectors from lba on; addresses outside the recorded data (pre-gaps, gaps between
    // sessions, before the disc or past its end) read as zeros. False on a file read error.
    bool ReadSectors(long lba, long count, std::uint8_t* out) const;

private:
    struct Extent {
        long lba = 0;
        long count = 0;
        int file = 0;
        std::uint64_t offset = 0;   // byte offset in the file
        int sectorBytes = kCdSectorBytes;
        bool audio = true;
    };
    struct SheetTrack;
    struct Sheet;
    CdImage() = default;
    bool ReadExtent(const Extent& e, long first, long count, std::uint8_t* out) const;

    std::string cuePath_;
    std::vector<int> fds_;
    std::vector<CdImageTrack> tracks_;
    std::vector<long> leadOuts_;
    std::vector<Extent> extents_;
};

// Parses "mm:ss:ff" into frames; -1 when malformed.
long ParseCdMsf(const std::string& text);

// What a made-up track holds (for test images and benchmarks).
enum class CdFill { Noise, Silence, Sine, SilenceRuns, Data };

struct CdImageTrackSpec {
    CdFill fill = CdFill::Noise;
    long sectors = 75 * 10;
    int session = 1;
    std::uint32_t seed = 1;
};

// Writes OUT.cue and OUT.bin beside it (cuePath ends in ".cue"). Audio is 16-bit stereo,
// little-endian. Returns false with *error set on failure.
bool WriteCdImage(const std::string& cuePath, const std::vector<CdImageTrackSpec>& tracks,
                  std::string* error);

// The bytes a made-up track holds at sector s of the track (kCdSectorBytes bytes).
void FillCdSector(const CdImageTrackSpec& layout, long s, std::uint8_t* out);

}  // namespace platform
