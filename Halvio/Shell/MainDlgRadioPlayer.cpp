// The players and windows the radio area reaches that other areas of the main window own.
#include <cstdio>
#include <string>

#include "AudioParseLib/MediaFinder.h"
#include "Diag.h"
#include "Halvio/Persistio/TextFormat.h"
#include "Halvio/Player/StreamPlayer.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "VidirIzo/CDPlayer.h"
#include "HalvioIds.h"

// Gives the dialog one place to reach players, the playlist editor and the media finder that live
// elsewhere, with small stream and track helpers on top. Both player getters return the address of
// a member of the application object, so the pointers stay the same while that object lives.
CCDPlayer* CControlTestDlg::Player() { return &theApp().m_cdPlayer; }

CStreamPlayer* CControlTestDlg::StreamPlayer() { return &theApp().m_streamPlayer; }

CWnd* CControlTestDlg::PlaylistEditorWindow() { return theApp().m_playlistEditor; }

MediaFinder* CControlTestDlg::DataCDFinder() { return &m_mediaFinder; }

void CControlTestDlg::StopStreamPlayer() {
  if (CStreamPlayer* stream = StreamPlayer()) stream->Stop();
}

void CControlTestDlg::SeekStream(int ms) {
  if (CStreamPlayer* stream = StreamPlayer()) {
    stream->Seek(static_cast<std::uint32_t>(ms));
    // Begin follows Seek so that a stream paused by PauseStreamForSeek runs again from the new
    // place.
    stream->Begin();
  }
}

void CControlTestDlg::PauseStreamForSeek(int seconds) {
  CStreamPlayer* stream = StreamPlayer();
  if (!stream) return;
  stream->Pause();
  char text[64];
  const std::string at = FormatSeconds(seconds);
  // Rounds milliseconds to the nearest second: 185600 gives 185.6 + 0.5, cut to 186.
  const std::string length = FormatSeconds(static_cast<int>(m_streamLengthMs * 0.001 + 0.5));
  std::snprintf(text, sizeof text, "%s/%s", at.c_str(), length.c_str());
  SetLabelText(IDC_ALBUM_TOTAL, text);
}

std::string CControlTestDlg::FormatSeconds(int seconds) {
  return persistio::PlayTime(seconds);
}

BOOL CControlTestDlg::IsPlayingTrackId(int trackId) {
  auto& app = theApp();
  // In state 0 no track counts as playing, even though the queue may still have a current one.
  if (app.m_playState == 0) return FALSE;
  int cdTrack = 0;
  CTrackRecord* t = app.GetPlayQueueItem(&cdTrack, 1);
  return t && static_cast<int>(t->id) == trackId;
}

void CControlTestDlg::CDPlayerSelectDrive(int index) {
  if (CCDPlayer* player = Player()) player->SelectCDDrive(index);
}
