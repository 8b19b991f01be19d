// The dialogs of the settings, set-up and maintenance areas as the application and its main
// window open them. Each is one call with the arguments and results those windows give. The
// dialogs of the settings area are built above this library, so the program's set
// (SettingsDialogs) supplies them.
#pragma once

#include <string>

#include "platform/core/Types.h"

class argcargv;
class CWnd;

class ShellDialogs {
 public:
  virtual ~ShellDialogs() = default;
  // The application's message box: style 0 OK, 4 Yes/No; returns IDOK, IDYES, IDNO …
  virtual int ShowMessageBox(const char* caption, const char* text, UINT style, CWnd* parent);
  // The first-run set-up wizard; negative when cancelled or failed.
  virtual int RunSetupWizard();
  // The uninstall question; IDOK confirms.
  virtual int RunUninstallDialog(CWnd* parent) = 0;
  // The settings sheet opened on a page, with the radio volume the window shows; its result.
  virtual int RunSetupSheet(const char* title, int volume, int firstPage, CWnd* parent) = 0;
  // While the settings sheet is open: the sheet (2) or one of its pages (3 General, 4 CD,
  // 5 music files, 6 Internet, 7 web radio, 8 AM/FM); null otherwise, and always in a set that
  // opens no sheet of its own.
  virtual CWnd* SettingsWindow(int selector);
  // The tag rewrite of marked tracks.
  virtual int RunFileUpdate(CWnd* parent) = 0;
  // The station-list update download into `targetPath`; IDOK when it arrived. With autoClose
  // the window ends by itself; *upToDate then tells that the server had nothing newer.
  virtual int RunWebStationUpdate(const char* targetPath, CWnd* parent, BOOL autoClose = FALSE,
                                  BOOL* upToDate = nullptr);
  // The application update; IDOK with `installer` and its SHA-256 set when one was downloaded.
  virtual int RunWebUpdateDialog(CWnd* parent, std::string* installer, std::string* sha256);
  // The volume-changed prompt: 1228 restore, 1 calibrate anew, anything else leave.
  virtual int RunVolumeChangePrompt(CWnd* parent);
  // The music-file search, importing into the application's library.
  virtual int RunSearchMusicFiles(CWnd* parent);
  // The volume calibration.
  virtual int RunCalibrateVolume(int radioVolume, CWnd* parent);
  // The new-files dialog over the listed files (it imports the chosen ones on OK).
  virtual int RunNewFilesDialog(argcargv& files, CWnd* parent) = 0;
  // The question before one item of a deletion of `count` goes ("<kind>: <name>"); FALSE ends
  // the whole deletion. Delete All sets *allChosen, and while it is set nothing is asked. The
  // way to delete (*option: 0 the library only, 1 also the files) goes in and out.
  virtual BOOL ConfirmDeleteItem(BOOL* allChosen, int* option, int count, const char* kind, const std::string& name,
                                 CWnd* parent);
  // The stations-updated notice (IDOK scans).
  virtual int RunStationsUpdated(CWnd* parent);
  // The radio scan.
  virtual int RunRadioScan(CWnd* parent) = 0;
  // The band levels of a sample file (total, band pass, band stop); false when unavailable.
  virtual bool AnalyzeCalibrationFile(const char* path, double* total, double* bandPass, double* bandStop);
};
