// The audio engine's events and the play status display of the CD and music-file pages.
#include <cmath>
#include <cstdio>

#include "Diag.h"
#include "Halvio/Library/LibraryHost.h"
#include "Halvio/Shell/MainDlgPlayHelpers.h"
#include "VidirIzo/AudioComposer.h"
#include "HalvioIds.h"

using namespace playui;

namespace {

// Each text ends in a space so that the bit rate can be appended directly, as in "Stereo 192
// kbps". Any other channel count gives an empty string, which leaves the rate standing alone.
std::string ChannelsText(int channels) {
  if (channels == 1) return "Mono ";
  if (channels == 2) return "Stereo ";
  return {};
}

// The index is zero-based and the text one-based, so index 0 of 12 gives "1/12".
std::string Position(int index, int count) {
  char text[32];
  std::snprintf(text, sizeof text, "%d/%d", index + 1, count);
  return text;
}

}  // namespace

// Times are in seconds, and a negative one is shown as zero. A nonzero alternativeTotal takes the
// place of total, and a nonzero blink replaces the elapsed digits with a bare colon. The total is
// written in every play state, the elapsed time only while something is playing or suspended.
void CControlTestDlg::ShowPlayTime(int elapsed, int total, int alternativeTotal, int blink) {
  auto& app = theApp();
  ILibraryHost& host = LibraryHost();
  // This is a range test, so it depends on the numeric order of the play state constants.
  // Reordering them would change which states show dashes.
  if (app.m_playState < play::kPlaying || app.m_playState > play::kSuspended) {
    SetLabelText(IDC_ELAPSED_TIME, "--:-- ");
  } else {
    // Drawing the time also changes state: a start that is still pending counts as playing from
    // here on. OnPlayProgress makes the same transition, so whichever runs first completes it.
    if (app.m_playState == play::kStarting) app.m_playState = play::kPlaying;
    SetLabelText(IDC_ELAPSED_TIME, blink ? ":    " : host.FormatPlayTime(elapsed < 0 ? 0 : elapsed));
  }
  const int shown = alternativeTotal ? alternativeTotal : total;
  SetLabelText(IDC_TOTAL_TIME, "/ " + host.FormatPlayTime(shown < 0 ? 0 : shown));
}

// Rebuilds the display from the current position members and the play queue, so callers must
// update those before calling. On a page other than music files or CD the labels stay untouched
// and the caption is the plain program name.
void CControlTestDlg::UpdatePlayStatus() {
  auto& app = theApp();
  std::string caption = "Halvio";
  if (app.m_page == kPageFiles) {
    ShowPlayState();
    // A negative index means no entry is chosen yet. The first one is selected before the lookup,
    // since an index of -1 would also make the counter read "0/n".
    if (app.GetPlayQueueIndex(1) < 0) app.SetPlayQueueIndex(0, 1);
    CTrackRecord* t = app.GetPlayQueueItem(nullptr, 1);
    if (t) {
      SetLabelText(IDC_DISPLAY_TRACK, t->title);
      SetLabelText(IDC_DISPLAY_ALBUM, app.m_musicTables.GetArtistName(t->artist));
      SetLabelText(IDC_DISPLAY_LEGEND, app.m_musicTables.GetAlbumName(t->album));
      std::string rate;
      // The low 24 bits of format hold the rate in bits per second, and the top bit selects the
      // "VAR" prefix. For example, 0x8001F400 has 128000 in its low bits and shows "VAR 128 kbps".
      // Adding 0.5 before the cast rounds to the nearest whole number, and a rate of zero shows no
      // text.
      if (t->format & 0xFFFFFFu) {
        char text[48];
        const int kbps = static_cast<int>((t->format & 0xFFFFFFu) * 0.001 + 0.5);
        std::snprintf(text, sizeof text, (t->format & 0x80000000u) ? "VAR %d kbps" : "%d kbps", kbps);
        rate = text;
      }
      SetLabelText(IDC_RECORD_STATUS, ChannelsText(t->channels) + rate);
      const std::string pos = Position(app.GetPlayQueueIndex(1), app.GetPlayQueueCount(1));
      SetLabelText(IDC_TRACK_COUNTER, pos);
      caption += " - " + pos;
      ShowPlayTime(static_cast<int>(m_playPosition), t->seconds, 0, FALSE);
    } else {
      // With no entry in the queue the labels are emptied, so the previous track's details do not
      // linger.
      for (UINT id : {IDC_DISPLAY_TRACK, IDC_DISPLAY_ALBUM, IDC_DISPLAY_LEGEND, IDC_TRACK_COUNTER, IDC_ELAPSED_TIME, IDC_TOTAL_TIME, IDC_ALBUM_TOTAL, IDC_RECORD_STATUS}) SetLabelText(id, "");
    }
  } else if (app.m_page == kPageCD) {
    ShowPlayState();
    if (m_dataCDMode) {
      if (m_cdPlayState < 0) m_cdPlayState = 0;
      if (const MediaInfo* f = DataCDFile(*this, m_cdPlayState)) {
        std::string text = ChannelsText(f->channels);
        // Integer division drops the remainder here, so 127900 shows as 127, while the rounding on
        // the music-file page would give 128.
        if (f->bitRate) text += std::to_string(f->bitRate / 1000) + " kbps";
        SetLabelText(IDC_RECORD_STATUS, text);
        ShowPlayTime(static_cast<int>(m_playPosition), f->duration, 0, FALSE);
        SetLabelText(IDC_DISPLAY_ALBUM, f->artist);
        SetLabelText(IDC_DISPLAY_LEGEND, f->album);
        std::string title = f->title;
        // An untitled file shows its name without folder and extension: "Disc/03 Song.mp3" becomes
        // "03 Song". When there is no slash, npos + 1 wraps to 0 and the whole name is kept. The
        // dot > 0 test keeps a name whose only dot comes first from being erased completely.
        if (title.empty()) {
          title = f->fileName.substr(f->fileName.find_last_of('/') + 1);
          if (const auto dot = title.find_last_of('.'); dot != std::string::npos && dot > 0) title.erase(dot);
        }
        SetLabelText(IDC_DISPLAY_TRACK, title);
        const std::string pos = Position(m_cdPlayState, static_cast<int>(m_dataCDPlayOrder.size()));
        SetLabelText(IDC_TRACK_COUNTER, pos);
        caption += " - " + pos;
      }
    } else if (m_cdState == 1 && !theApp().m_cdPlayer.GetCDDBTocString().empty() && TrackRow(*this, m_playingCDTrack)) {
      CTrackRecord* t = TrackOfRow(*this, m_playingCDTrack);
      SetLabelText(IDC_DISPLAY_TRACK, t ? t->title : std::string());
      MarkPlayingRow(*this, m_playingCDTrack);
      // m_cdTrack is a position in the play order, while m_playingCDTrack is the table row found
      // at that position. The counter needs the first, and the title, row mark and length need the
      // second.
      const std::string pos = Position(m_cdTrack, static_cast<int>(m_cdPlayOrder.size()));
      SetLabelText(IDC_TRACK_COUNTER, pos);
      caption += " - " + pos;
      ShowPlayTime(static_cast<int>(m_playPosition), RowSeconds(*this, m_playingCDTrack), 0, FALSE);
    } else {
      for (UINT id : {IDC_ELAPSED_TIME, IDC_TOTAL_TIME, IDC_TRACK_COUNTER, IDC_DISPLAY_TRACK, IDC_ALBUM_TOTAL, IDC_DISPLAY_LEGEND}) SetLabelText(id, "");
      // Changing the text of an edit control sends its change notification during the call, so the
      // flag is raised for exactly as long as the fields are being emptied.
      m_editRecord = 1;
      for (UINT id : {IDC_TYPE_EDIT, IDC_ARTIST_EDIT, IDC_COMPOSER_EDIT, IDC_ALBUM_EDIT}) {
        SetDlgItemText(static_cast<int>(id), "");
        EnableControl(id, FALSE);
      }
      m_editRecord = 0;
      MarkPlayingRow(*this, -1);
      // Any nonzero drive state that did not qualify for the audio display above counts as a data
      // disc, and zero means no disc.
      if (m_cdState) {
        SetLabelText(IDC_DISPLAY_ALBUM, "Data disc in drive");
        caption += " - Data Disc";
      } else {
        SetLabelText(IDC_DISPLAY_ALBUM, "No disc in drive");
        caption += " - No Disc";
      }
    }
  }
  m_caption = caption;
  // The caption is always stored, but the window title is left alone while m_captionTicks is still
  // positive.
  if (m_captionTicks <= 0) SetWindowText(m_caption);
}

// Dispatches on the event code and returns 0 for all of them, unknown codes included. The wrap
// flag comes from the CD play mode on the CD page and from the file play mode on every other page.
LRESULT CControlTestDlg::OnAudioEngineEvent(WPARAM code, LPARAM value) {
  auto& app = theApp();
  CCDPlayer& player = theApp().m_cdPlayer;
  const int page = app.m_page;
  const bool wrap = play::IsWrappingMode(page == kPageCD ? app.m_cdPlayMode : app.m_filePlayMode);
  switch (static_cast<int>(code)) {
    case 0:
      CommentPrintf("MCI message: CDEC_OnRemove.\n");
      OnRemoveCD();
      break;
    case 1:
      CommentPrintf("MCI message: CDEC_OnInsert.\n");
      OnInsertCD();
      break;
    case 2:
      CommentPrintf("MCI message: CDEC_OnPlay.\n");
      break;
    case 3:
      CommentPrintf("MCI message: CDEC_OnPlayTick.\n");
      if (page == kPageCD) {
        UpdateTrackInfoDisplay(1, 0, 1);
        SetPositionBar(*this, PositionBarLength(*this), static_cast<int>(m_playPosition), false);
        UpdatePlayStatus();
      }
      break;
    case 4:
      CommentPrintf("MCI message: CDEC_OnStop.\n");
      if (page == kPageCD) OnStopCD();
      break;
    case PLAY_PROGRESS:
      OnPlayProgress(page, value);
      break;
    case RIP_PROGRESS:
    case RIP_FINISHED:
    case RIP_ABORTED:
      OnRipEvent(static_cast<int>(code), value);
      break;
    case MEDIA_CHANGE:
      OnMediaChange(page, static_cast<int>(value));
      break;
    case 15:
    case PLAYBACK_REACHED_END: {
      if (code == 15) CommentPrintf("DAE message: PLAYBACK_NEXT_TRACK.\n");
      CommentPrintf("DAE message: PLAYBACK_REACHED_END.\n");
      // A zero m_seekPosition means no scan is held, so this is the ordinary end of an entry and
      // OnStopCD handles it whatever the page. Otherwise the scan carries on into the next entry.
      if (!m_seekPosition) {
        OnStopCD();
        break;
      }
      ContinueScan(+1, wrap);
      break;
    }
    case 16:
    case PLAYBACK_REACHED_START: {
      if (code == 16) CommentPrintf("DAE message: PLAYBACK_PREV_TRACK.\n");
      CommentPrintf("DAE message: PLAYBACK_REACHED_START.\n");
      // Without a held scan, reaching the start does not step to the previous entry; the scan is
      // only set to 0.
      if (!m_seekPosition) {
        player.StartScan(0);
        break;
      }
      ContinueScan(-1, wrap);
      break;
    }
    case PLAYBACK_ABORTED:
      CommentPrintf("DAE message: PLAYBACK_ABORTED.\n");
      StopPlay(FALSE, FALSE);
      // Written after StopPlay so that the error text is the last thing put on this label.
      SetLabelText(IDC_DISPLAY_ALBUM, page == kPageCD ? "CD error: can't play track" : "Error: can't play file");
      break;
    case PLAYBACK_QUEUE_NEXT:
      CommentPrintf("DAE message: PLAYBACK_QUEUE_NEXT.\n");
      QueueNextEntry();
      break;
    default:
      break;
  }
  return 0;
}
// The player's position: the slider and the time follow it, unless the user drags the slider.
void CControlTestDlg::OnPlayProgress(int page, LPARAM value) {
  auto& app = theApp();
  if (app.m_playState == play::kStarting) app.m_playState = play::kPlaying;
  if (page == kPageCD || page == kPageFiles) {
    CommentPrintf("DAE message: PLAY_PROGRESS lParam=%d\n", static_cast<int>(value));
    // Negative values and a slider being dragged leave both the bar and m_playPosition as they
    // were. The position is stored before UpdateTrackInfoDisplay runs.
    if (value >= 0 && !m_sliderTracking) {
      SetPositionBar(*this, PositionBarLength(*this), static_cast<int>(value), true);
      m_playPosition = static_cast<double>(value);
      UpdateTrackInfoDisplay(1, 0, 1);
    }
    if (page == kPageFiles) EnableFileTransport();
    else if (m_dataCDMode) EnableDataCDTransport();
    else EnableCDTransport();
  }
  // Cleared on every progress event, so a drag holds off one update at a time and has to set the
  // flag again to hold off the next.
  m_sliderTracking = FALSE;
}

// The drive's state: a disc ready, spinning up, gone or unreadable.
void CControlTestDlg::OnMediaChange(int page, int change) {
  auto& app = theApp();
  CCDPlayer& player = theApp().m_cdPlayer;
  switch (change) {
    case DRIVE_READY:
      m_discSpinningUp = FALSE;
      CommentPrintf("DAE message: MEDIA_CHANGE - DRIVE_READY.\n");
      // Insertion is handled only when no disc is known, so a repeated ready event does not run it
      // again.
      if (m_cdState == 0) OnInsertCD();
      break;
    case SPINNING_UP:
      m_discSpinningUp = TRUE;
      CommentPrintf("DAE message: MEDIA_CHANGE - SPINNING_UP.\n");
      // With a disc already known, or another page in front, spinning up changes only the flag.
      // Otherwise recording is reset and any rip is stopped, provided an audio object exists.
      if (page == kPageCD && m_cdState == 0) {
        SetLabelText(IDC_DISPLAY_ALBUM, "Accessing disc. Please wait.");
        app.m_recording = 0;
        SetRecordButtonText(0);
        if (player.Audio()) player.Audio()->RipStop();
        SetLabelText(IDC_RECORD_STATUS_TEXT, "");
        ShowRecordingStatus();
        m_cdState = 0;
      }
      break;
    case NO_DISC_IN_PLAYER:
      m_discSpinningUp = FALSE;
      CommentPrintf("DAE message: MEDIA_CHANGE - NO_DISC_IN_PLAYER.\n");
      OnRemoveCD();
      break;
    case ERROR_DETECTED:
      CommentPrintf("DAE message: MEDIA_CHANGE - ERROR_DETECTED.\n");
      // An error during spin-up is ignored, because the flag stays set until the drive reports
      // ready or empty. At any other time it is treated as removal of the disc.
      if (!m_discSpinningUp) OnRemoveCD();
      break;
    default:
      break;
  }
}

// A held scan that reached the end (+1) or the start (-1) of an entry goes on in the next or
// previous entry at the fast rate, or stops at an end of the list that does not wrap.
void CControlTestDlg::ContinueScan(int step, bool wrap) {
  auto& app = theApp();
  CCDPlayer& player = theApp().m_cdPlayer;
  const int page = app.m_page;
  // Ends the scan when the list has no further entry. The scan state is reset before PlayStop, so
  // an end event that follows is no longer taken for a held scan.
  auto done = [&] {
    m_seekPosition = 0;
    m_seekBase = 1;
    player.PlayStop();
  };
  if (page == kPageFiles) {
    const int n = play::StepPosition(app.GetPlayQueueIndex(1), app.GetPlayQueueCount(1), step, wrap);
    if (n < 0) return done();
    // The new index must be in place first, because both UpdatePlayStatus and GetPlayQueueItem
    // read it.
    app.SetPlayQueueIndex(n, 1);
    UpdatePlayStatus();
    CTrackRecord* t = app.GetPlayQueueItem(nullptr, 1);
    if (!t) {
      player.PlayStop();
    } else if (t->RefreshFileState()) {
      SelectTrackRow(static_cast<int>(t->id));
      // A forward scan enters the entry at 0.0 with a positive rate. A backward scan enters with a
      // negative rate at 999999.0, a position far beyond ordinary lengths that serves as the end
      // without looking the length up.
      PlayTrackRecord(static_cast<int>(t->id), 0, step > 0 ? 0.0 : 999999.0, step > 0 ? 1125 : -1125, 0, 0, 1);
    } else {
      // An entry whose file state cannot be refreshed stops play; the scan does not skip on to
      // another one.
      StopPlay(FALSE, FALSE);
    }
    EnableFileTransport();
  } else if (page == kPageCD && m_dataCDMode) {
    const int n = play::StepPosition(m_cdPlayState, static_cast<int>(m_dataCDPlayOrder.size()), step, wrap);
    if (n < 0) return done();
    m_cdPlayState = n;
    UpdatePlayStatus();
    StartDataCDFile(*this, n, step > 0 ? 0.0 : 999999.0, step > 0 ? 1125 : -1125);
    EnableDataCDTransport();
  } else if (page == kPageCD) {
    const int n = play::StepPosition(m_cdTrack, static_cast<int>(m_cdPlayOrder.size()), step, wrap);
    if (n < 0) return done();
    m_cdTrack = n;
    // The play order maps positions to rows. With the order {4, 0, 2}, position 1 plays row 0 and
    // the counter shows "2/3".
    const int row = m_cdPlayOrder[static_cast<std::size_t>(n)];
    m_playingCDTrack = row;
    UpdatePlayStatus();
    const int length = RowSeconds(*this, row);
    // A backward scan places the slider 3 seconds before the end, so a 200-second track starts at
    // 197.
    SetPositionBar(*this, length, step > 0 ? 0 : length - 3, true);
    player.PlayTrack(PlayerPosition(*this, row), 0, step > 0 ? 0.0 : 999999.0, step > 0 ? 1125 : -1125);
    EnableCDTransport();
  }
}

// Gapless play: the engine asks for the entry that follows the current one. Only what the end
// of the current entry will start is queued (nothing when a repeat, reshuffle or stop follows).
void CControlTestDlg::QueueNextEntry() {
  auto& app = theApp();
  CCDPlayer& player = theApp().m_cdPlayer;
  // A request posted just before the user's Stop: the stop released both sources, and a queued
  // one would now start playing by itself.
  if (app.m_playState == play::kStopped) {
    CommentPrintf("QueueNextEntry: player stopped, nothing queued\n");
    return;
  }
  if (app.m_page != kPageCD) {
    const int index = app.GetPlayQueueIndex(1);
    const play::EndStep s = play::StepAfterEnd(app.m_filePlayMode, index, app.GetPlayQueueCount(1));
    if (s.kind != play::EndStep::Next && s.kind != play::EndStep::Again) return;
    // The index is moved only so that the lookup returns the upcoming entry, and is put back
    // below. The current entry is still sounding, and a status update would otherwise show the
    // wrong one.
    app.SetPlayQueueIndex(s.position, 1);
    CTrackRecord* t = app.GetPlayQueueItem(nullptr, 1);
    // The second argument is 1 here and 0 in ContinueScan: this entry is queued behind the current
    // one instead of replacing it. If the file state cannot be refreshed, nothing is queued.
    if (t && t->RefreshFileState()) PlayTrackRecord(static_cast<int>(t->id), 1, 0.0, 0, 0, 0, 1);
    app.SetPlayQueueIndex(index, 1);
  } else if (m_dataCDMode) {
    if (m_cdPlayState < 0) m_cdPlayState = 0;
    const play::EndStep s = play::StepAfterEnd(app.m_cdPlayMode, m_cdPlayState, static_cast<int>(m_dataCDPlayOrder.size()));
    if (s.kind != play::EndStep::Next && s.kind != play::EndStep::Again) return;
    // The upcoming file is looked up by its position directly, so m_cdPlayState keeps pointing at
    // the one now playing.
    if (const MediaInfo* f = DataCDFile(*this, s.position)) PlayMediaFile(f->fileName.c_str(), 1, f->mediaType, 0.0, 0);
  } else {
    const play::EndStep s = play::StepAfterEnd(app.m_cdPlayMode, m_cdTrack, static_cast<int>(m_cdPlayOrder.size()));
    if (s.kind != play::EndStep::Next && s.kind != play::EndStep::Again) return;
    player.PlayTrack(PlayerPosition(*this, m_cdPlayOrder[static_cast<std::size_t>(s.position)]), 1, 0.0, 0);
  }
}

LRESULT CControlTestDlg::OnSortChanged(WPARAM, LPARAM) {
  // The queue index and count are read afresh here, except in finder views 5 and 6, where the
  // display is left as it is.
  if (theApp().m_page == kPageFiles && m_finderView != 5 && m_finderView != 6) UpdatePlayStatus();
  return 0;
}
