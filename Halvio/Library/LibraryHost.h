// What the music library needs of the main program (application object, main window, player).
// The main program installs its own host; until then, and in tests, a default one serves.
#pragma once

#include <cstdint>
#include <string>

struct CTrackRecord;

// Deletion flags shared by all files of one delete command.
enum : std::uint32_t {
  kDeleteFiles = 1,     // delete the files themselves, not only the library's links
  kDeleteYesToAll = 2,  // protected files go without asking
};

// Answers of the delete warning.
enum : int {
  kAskYes = 1,       // IDOK
  kAskNo = 2,        // IDCANCEL
  kAskYesToAll = 3,
};

// The caller's progress display of a long file operation.
class ILibraryProgress {
 public:
  virtual ~ILibraryProgress() = default;
  // The line of text naming the current item (control 1318).
  virtual void SetText(const std::string& text) = 0;
  // Clamps to the control's range, stores and shows the position; returns the stored one.
  virtual int SetPos(int position) = 0;
};

class ILibraryHost {
 public:
  virtual ~ILibraryHost() = default;

  // Runs the window messages waiting on the calling thread (long passes stay responsive).
  virtual void PumpMessages() {}
  // The application's list of radio categories and its file Tables/RadCat.tbl.
  virtual void AddRadioCategory(const std::string& name) { (void)name; }
  virtual void SaveRadioCategories() {}
  // Tuner region code 1, 2 or 3 from the radio's configuration.
  virtual int TunerRegion() const { return 1; }
  // Set while a CD recording run is active.
  virtual bool CdRecording() const { return false; }
  // The system's default beep (a refused entry).
  virtual void Beep() {}
  // A debug trace line (the texts end with "\n"); by default to the debugger output.
  virtual void Trace(const std::string& text);
  // An integer of the program's profile file (Halvio.INI in the program folder).
  virtual int GetProfileInt(const std::string& section, const std::string& key, int def);
  virtual std::string GetProfileString(const std::string& section, const std::string& key,
                                       const std::string& def);

  // The main window forgets a track whose file the library dropped (queues, views, status).
  virtual void OnTrackDeleted(CTrackRecord* track) { (void)track; }
  // Asks before a protected file is deleted: "is <protection>. Are you sure you want to <verb>
  // it?" (the main window stays disabled meanwhile). Yes to All (offered when yesToAll) sets
  // kDeleteYesToAll in *flags. Returns a kAsk answer; without a window to ask in, No.
  virtual int AskForDelete(const std::string& path, const std::string& title,
                           const std::string& protection, const std::string& verb, bool yesToAll,
                           std::uint32_t* flags);
  // Moves a file to the user's trash so that the deletion can be undone; true when it went.
  virtual bool RecycleFile(const std::string& path);

  // The first 64 characters of a text, with "..." when it was longer.
  virtual std::string TruncateText(const std::string& text);
  // Playing time: "%d:%02d" up to 3600 seconds, else "%d:%02d:%02d".
  virtual std::string FormatPlayTime(int seconds);
  // A name fit for a file name: \ / : * ? " < > | become '-', bytes of 128 and above '_', the
  // first CR and the first LF are removed, cut to maxLength (0: 128), trailing blanks trimmed.
  virtual std::string MakeLegalFileName(const std::string& name, int maxLength);
};

// The host in use; never null.
ILibraryHost& LibraryHost();
// Installs a host (null: the default one). The caller keeps it alive while installed.
void SetLibraryHost(ILibraryHost* host);

// Reduces a name to one safe path component: no '/', no control characters, never "." or
// ".." or empty.
std::string SafePathComponent(const std::string& name);
