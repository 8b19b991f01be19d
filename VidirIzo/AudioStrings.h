// Source and target strings of the audio engine: CSV lines whose first field names the kind
// ("acd", "dcd", "mp3", "wav", "dsa", "rec"; targets "wav", "mp3"), builders for each form,
// and the factories that make a producer or a consumer from a string.
#pragma once

#include "VidirIzo/AudioPipeline.h"

#include <initializer_list>
#include <string>
#include <vector>

// Splits a source or target string, or a command line, into its fields (double quote, comma,
// no trimming); quoted fields keep carriage returns and line feeds, which file names may hold.
std::vector<std::string> SplitAudioString(const std::string& text);
// Joins fields the way SplitAudioString reads them back: a field holding a comma, a quote or a
// line break is quoted, its quotes doubled.
std::string JoinAudioFields(std::initializer_list<std::string> fields);
// Whether field 0 is `kind`, compared without regard to case.
bool IsAudioKind(const std::vector<std::string>& fields, const char* kind);

std::string& MakeACDTrackSource(std::string& out, long deviceId, int trackIndex);
std::string& MakeACDRangeSource(std::string& out, long deviceId, long start, long length);
std::string& MakeACDDriveSource(std::string& out, long deviceId);
std::string& MakeDCDTrackSource(std::string& out, long deviceId, int trackIndex);
std::string& MakeDCDRangeSource(std::string& out, long deviceId, long start, long length);
std::string& MakeDCDDriveSource(std::string& out, long deviceId);
std::string& MakeMP3FileSource(std::string& out, const char* file);
std::string& MakeWAVFileSource(std::string& out, const char* file);
std::string& MakeDSAFileSource(std::string& out, const char* file);
std::string& MakeRecordSource(std::string& out, int device, int rate, int bits, int channels, double seconds);
std::string& MakeMP3FileTarget(std::string& out, int quality, int bitrate, int vbr, const char* file);
std::string& MakeWAVFileTarget(std::string& out, const char* file);

// A producer for the source with one reference, or null (unknown kind, or the open failed).
IAudioProducer* CreateAudioProducer(const std::string& source);
// A file writer for the target and the producer's format with one reference, or null.
IAudioConsumer* CreateAudioConsumer(const std::string& target, const WAVEFORMATEX& format);

// Replaces the way "dcd" sources are opened (the digital CD producer by default).
using DCDProducerFactory = IAudioProducer* (*)(const std::string& source);
void SetDCDProducerFactory(DCDProducerFactory factory);

// Names of the sound input devices, in the order of the device field of a "rec" source.
int EnumerateRecordDevices(std::vector<std::string>& devices);
