// The main window's commands of the settings area: the tag rewrite of changed tracks, on
// request and before the program ends.
#include "Diag.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"

void CControlTestDlg::OnUpdateMusicFiles(CWnd* parent) {
  EnableEditor(FALSE);
  theApp().Dialogs().RunFileUpdate(parent ? parent : this);
  EnableEditor(TRUE);
}

void CControlTestDlg::WritePendingTags() {
  auto& app = theApp();
  if (!app.GetProfileInt("General", "AutoUpdateID3", 1)) return;
  auto& tracks = app.m_musicTables.m_trackTable;
  int present = 0;
  for (int i = 0; i < tracks.GetCount(); ++i) {
    CTrackRecord* track = tracks.Get(i);
    if (!track->tagUpdatePending) continue;
    if (track->path.empty())
      track->tagUpdatePending = 0;  // nothing to write it into
    else if (track->GetFileState())
      ++present;
  }
  if (present == 0) return;
  CommentPrintf("CControlTestDlg::WritePendingTags: %d files wait for their tags\n", present);
  OnUpdateMusicFiles();
}
