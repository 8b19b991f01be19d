// What the skinned controls need of the application object: resources, the program folder,
// the debug switch, the radio request sender and the shared fonts and brushes. The main
// program's application object derives from it and registers itself; until then a default
// instance serves (no radio, resources of the resource folder).
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/Gdi.h"

#include "IPCRecord.h"

// Message-link record that asks the radio to press or release a key.
struct SimulateKeyRecord {
  std::uint32_t size = 16;
  std::uint32_t type = VM_SimulateKeyType;
  std::uint32_t reserved = 0;
  std::uint32_t keyCode = 0;
};
static_assert(sizeof(SimulateKeyRecord) == 16);

class CControlsApp {
 public:
  CControlsApp();
  virtual ~CControlsApp();

  // Text of the layout resource with that id; empty when there is none.
  virtual std::string GetLayoutText(UINT id);
  // Queues a message-link record (starting with its u32 size) for the tray monitor.
  virtual void PostRadioMessage(const void* record);
  // Whether the playlist editor window exists (debug-mode layout writing depends on it).
  virtual bool PlaylistEditorExists() { return false; }

  std::string m_programFolder;
  BOOL m_debugMode = FALSE;
  CBrush m_dialogBrush;   // light-blue skin behind the small dialogs' controls
  CBrush m_editBrush;     // text background behind edits and lists
  CBrush m_controlBrush;  // label fills over the skins
  CBrush m_panelBrush;    // filled part of progress bars
  CBrush m_tipBrush;
  CFont m_smallFont;
  CFont m_tipFont;
  CFont m_captionFont;
};

// The registered application object, or the default one.
CControlsApp* ControlsApp();
void SetControlsApp(CControlsApp* app);
