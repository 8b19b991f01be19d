// The one door of the program to the audio engine: drive selection and state, the tray,
// playback of CD tracks and files, ripping and the drive test. Most operations queue a command
// line for the engine and return at once; their outcome arrives as events at the notify window.
#pragma once

#include "VidirIzo/AudioComposer.h"

#include <atomic>
#include <string>
#include <vector>

// Format codes of RipSource and RipDCDTrack.
enum RipFormat : int { RIP_FORMAT_WAV = 0, RIP_FORMAT_MP3_CBR = 1, RIP_FORMAT_MP3_VBR = 2 };

class CAudioInterface {
 public:
  virtual LONG AddRef();
  virtual LONG Release();
  virtual HRESULT SetNotifyWindow(HWND window, UINT message);
  virtual HRESULT Dump(std::string& out);
  virtual BOOL HasValidCDDrive();
  virtual HRESULT EnumerateCDROMs(std::vector<CDROMInfo>& drives);
  virtual HRESULT SetActiveCDROM(LONG deviceId);
  virtual HRESULT GetActiveCDROM(LONG* deviceId);
  virtual HRESULT CDROMNeedsEvaluation();
  virtual HRESULT EvaluateCDROM();
  virtual BOOL IsDiskPresent();
  virtual BOOL IsDriveReady();
  virtual HRESULT LoadEjectCD();
  virtual HRESULT LoadCD();
  virtual HRESULT EjectCD();
  virtual HRESULT GetTrackTable(std::vector<CDTrackInfo>& tracks);
  virtual HRESULT RipUsingECC(int flag);
  virtual HRESULT EnablePolling(int flag);
  virtual HRESULT OnCDDeviceArrival();
  virtual HRESULT OnCDDeviceRemoval();
  virtual HRESULT SetOutputDevice(int deviceIndex);
  virtual HRESULT PlayACDTrack(int track, int queue, double start);
  virtual HRESULT PlayDCDTrack(int track, int queue, double start);
  virtual HRESULT PlayMP3File(const char* file, int queue, double start);
  virtual HRESULT PlayWAVFile(const char* file, int queue, double start);
  virtual HRESULT PlayDSAFile(const char* file, int queue, double start);
  virtual HRESULT PlayFile(const char* file, int queue, double start);
  virtual HRESULT PlaySource(const char* source, int queue, double start);
  virtual HRESULT PlayPause();
  virtual HRESULT PlayResume();
  virtual HRESULT PlayStop();
  virtual HRESULT PlaySeek(double seconds);
  virtual HRESULT PlayScan(double step, double factor);
  virtual double PlayPosMS();
  virtual HRESULT RipDCDTrack(int track, const char* file, int format, int bitrate);
  virtual HRESULT RipSource(const char* source, const char* file, int format, int bitrate);
  virtual HRESULT RipStop();
  virtual HRESULT RipTest();
  virtual HRESULT AbortRipTest();
  virtual ~CAudioInterface();

  // The engine behind the facade (for tests and diagnosis).
  CAudioComposer* Composer() const { return m_composer; }

 private:
  friend CAudioInterface* GetAudioInterface();
  CAudioInterface() = default;
  CAudioInterface(const CAudioInterface&) = delete;
  CAudioInterface& operator=(const CAudioInterface&) = delete;

  HRESULT PlayFileAs(const char* kind, const char* file, int queue, double start);

  std::atomic<LONG> m_refs{0};
  CAudioComposer* m_composer = nullptr;
};

// The process-wide facade with one added reference, made (with the engine) on first use;
// null when the engine cannot be made.
CAudioInterface* GetAudioInterface();
