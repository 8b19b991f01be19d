// The main program's decisions that need no window: command-line switches, the hand-over
// lines of a second instance, the start page, the page tables and the replies of the tray
// monitor that start-up reads. Kept apart so that they are tested without drawing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Types.h"

namespace shell {

// Pages of the main window (the application's m_page).
constexpr int kPageCD = 0, kPageAM = 1, kPageFM = 2, kPageFiles = 3, kPageWeb = 4, kPageAux = 6;
// The radio's source numbers (General/LastUsedSource).
constexpr int kSourceAux = 0, kSourceFM = 1, kSourceAM = 2, kSourcePC = 3, kSourceCD = 4, kSourceWeb = 5,
              kSourceFile = 6;

struct Switches {
  bool play = false, debug = false, setup = false, clean = false, uninstall = false, filt = false,
       minimize = false;
  std::string playArgument;
};
// A switch is "/word"; a path has a slash after its first character.
bool IsSwitch(const std::string& argument);
// Reads the switches of argv (item 0 is the program); names compare without case.
Switches ParseSwitches(const std::vector<std::string>& argv);

// The lines a second instance appends to the hand-over file for its arguments.
std::string HandOverLines(const std::vector<std::string>& argv);
// One line of the hand-over file: the tokens with '"' quoting and blanks between.
std::vector<std::string> SplitHandOverLine(const std::string& line);

// `path` made absolute against `base` (a path that is already absolute stays as it is).
std::string MakeAbsolute(const std::string& path, const std::string& base);

// Page shown for a radio source, and the source written for a page.
int PageOfSource(int source);
int SourceOfPage(int page);
UINT ContextMenuOfPage(int page);
// The window's lower edge when collapsed, before the client offset is taken off.
int CollapsedHeightOfPage(int page);

// The preset a VM_GetConnectedType reply remembers (bit 0x100 and 1-6 in the low bits), else 0.
int RememberedPresetFromReply(std::uint32_t reply);
// The start track (index from 0) named by a CD-track file ("…/Track05.cda" → 4), else -1.
int CdaStartTrack(const std::string& path);
// The CD drive (device node) that a CD path or /Play argument names ("/dev/sr1/Track02.cda",
// "/dev/sr1", "cdda://sr1"); empty when none of `drives` matches.
std::string DriveOfCdPath(const std::string& path, const std::vector<std::string>& drives);

struct StartInputs {
  bool connected = false;
  int radioSource = -1;  // the radio's answer when connected
  int lastUsedSource = 0;
  bool hasCDDrive = false;
  bool setupSwitch = false;
  bool playSwitch = false;
  std::string playArgument;
  bool isDefaultCDPlayer = true;
  std::vector<std::string> args;  // the command line after the program (already absolute)
  std::vector<std::string> drives;
  std::string selectedDrive;
};
struct StartChoice {
  int source = kSourceFile;
  std::vector<std::string> playFiles;
  bool playFilesPending = false;
  int startTrack = -1;
  std::string selectDrive;  // a drive other than the selected one to switch to, else empty
};
// The source the main window starts on, and what the command line asks of it.
StartChoice ChooseStartSource(const StartInputs& in);

// Controls of the main window that a page shows or hides.
enum class Show { Leave, Yes, No };
struct PageView {
  int page = kPageFiles;
  bool dataCD = false;         // the CD page with a data disc
  bool playlistsView = false;  // the music-file page on the Playlists view
};
Show PageShows(const PageView& view, UINT controlId);
// Every control id the page tables name.
const std::vector<UINT>& PageControlIds();

// The configuration text is the radio's firmware: "0709" and above is the new firmware.
bool IsNewFirmware(const std::string& configuration);

// Only the safe window messages of the automation record pass.
bool IsAutomationMessageAllowed(UINT message);

}  // namespace shell
