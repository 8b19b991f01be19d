// The main window's play modes, the status word and the CD and data-CD play orders.
#include "Diag.h"
#include "Halvio/Player/Shuffle.h"
#include "Halvio/Shell/MainDlgPlayHelpers.h"
#include "Halvio/Shell/PlaylistEditor.h"
#include "HalvioIds.h"

using namespace playui;

namespace {

// Applies a shuffled permutation to an order, keeping `keep` in place and `avoid` off the front.
void ShuffleOrder(std::vector<int>& order, int avoid, int keep) {
  // The permutation holds positions in the old order, not its values, so an order already shuffled
  // or built from a selection works too: {4, 7, 9} with permutation {2, 0, 1} becomes {9, 4, 7}.
  const auto perm = ShuffledOrder(order.size(), avoid, keep, ShuffleRandom());
  std::vector<int> out(order.size());
  for (std::size_t i = 0; i < perm.size(); ++i) out[i] = order[perm[i]];
  order.swap(out);
}

}  // namespace

void CControlTestDlg::ShowPlayState() { SetLabelText(IDC_ALBUM_TOTAL, play::StatusWord(theApp().m_playState)); }

void CControlTestDlg::ShowPlayModeText() {
  auto& app = theApp();
  // Pages other than the CD page show the file mode.
  const bool cd = app.m_page == kPageCD;
  SetLabelText(IDC_PLAY_STATUS, play::ModeLegend(cd ? app.m_cdPlayMode : app.m_filePlayMode, cd));
}

void CControlTestDlg::SetPlayButtonLook(BOOL playing) {
  if (CVlkButton* b = Button(IDC_PLAY_PAUSE)) {
    if (playing) b->SetBitmaps(365, 363, 366, 364, 0, 0);
    else b->SetBitmaps(369, 367, 370, 368, 0, 0);
    b->Invalidate(FALSE);
  }
  // Stop is only ever enabled here; showing the other look leaves its state to the caller.
  if (playing) EnableControl(IDC_STOP, TRUE);
}

// Shuffles at most once until m_cdOrderShuffled is cleared. The flag is set before the mode is
// tested, so an order left natural also counts as settled. Orders of two or fewer entries stay as
// they are.
void CControlTestDlg::ShuffleCDPlayOrder(int avoid, int keep) {
  if (m_cdOrderShuffled) return;
  m_cdOrderShuffled = TRUE;
  if (!play::IsShuffledMode(theApp().m_cdPlayMode) || m_cdPlayOrder.size() <= 2) return;
  ShuffleOrder(m_cdPlayOrder, avoid, keep);
}

// Has no flag like the audio CD's: each call in a shuffled mode shuffles again.
void CControlTestDlg::ShuffleDataCDPlayOrder(int avoid, int keep) {
  if (!play::IsShuffledMode(theApp().m_cdPlayMode) || m_dataCDPlayOrder.size() <= 2) return;
  ShuffleOrder(m_dataCDPlayOrder, avoid, keep);
}

void CControlTestDlg::BuildCDPlayOrder(int index, BOOL keepOrder) {
  const int n = TrackRows(*this);
  if (n == 0) {
    EnableCDTransport();
    return;
  }
  auto natural = [&] {
    m_cdPlayOrder.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) m_cdPlayOrder[static_cast<std::size_t>(i)] = i;
  };
  // A size mismatch means the order belongs to another disc or to a selection. It is replaced even
  // when keepOrder is set, since its entries may not fit the present rows.
  if (static_cast<int>(m_cdPlayOrder.size()) != n) {
    natural();
    m_cdOrderShuffled = FALSE;
  }
  if (!keepOrder && !m_cdOrderShuffled) {
    natural();
    if (index >= 0 && index < n && play::IsShuffledMode(theApp().m_cdPlayMode)) {
      // The requested row goes first and is held there: index 5 of 12 rows gives 5, 1, 2, 3, 4, 0,
      // 6 and so on, then everything behind position 0 is shuffled.
      std::swap(m_cdPlayOrder[0], m_cdPlayOrder[static_cast<std::size_t>(index)]);
      ShuffleCDPlayOrder(-1, 0);
    } else {
      ShuffleCDPlayOrder(-1, -1);
    }
    // m_cdTrack is a position in the order, m_playingCDTrack the row found there; a position out
    // of range falls back to row 0.
    m_playingCDTrack = m_cdTrack >= 0 && m_cdTrack < n ? m_cdPlayOrder[static_cast<std::size_t>(m_cdTrack)] : 0;
  }
  EnableCDTransport();
}

void CControlTestDlg::BuildSelectedCDPlayOrder() {
  m_cdPlayOrder = SelectedTrackRows(*this);
  m_cdTrack = 0;
  ShuffleCDPlayOrder(-1, -1);
  m_playingCDTrack = m_cdPlayOrder.empty() ? 0 : m_cdPlayOrder.front();
  EnableCDTransport();
}

void CControlTestDlg::OnMode() {
  auto& app = theApp();
  const bool cd = app.m_page == kPageCD;
  const int old = cd ? app.m_cdPlayMode : app.m_filePlayMode;
  // Steps through 0 to 4 and wraps: 3 gives 4, 4 gives 0.
  const int mode = old >= 4 ? 0 : old + 1;
  if (cd) {
    // Stored before any reordering below, because the shuffle helpers read the mode from the app.
    app.m_cdPlayMode = mode;
    app.WriteProfileInt("General", "CDPlayMode", mode);
  } else {
    app.m_filePlayMode = mode;
    if (app.m_page == kPageFiles) {
      // Presets 1 to 6 each keep their own mode, in a zero-based array; with no such preset the
      // general setting is written.
      if (m_filePreset >= 1 && m_filePreset <= 6) {
        m_filePresets[m_filePreset - 1].playMode = mode;
        app.WriteProfileInt("FileShuffleMode", ("Preset" + std::to_string(m_filePreset)).c_str(), mode);
      } else {
        app.WriteProfileInt("General", "PlayMode", mode);
      }
      ReadRadioPresets(1);
    }
  }
  ShowPlayModeText();
  // Only crossing between shuffled and unshuffled touches an order; a step between two modes of
  // the same kind leaves it alone.
  const bool entering = !play::IsShuffledMode(old) && play::IsShuffledMode(mode);
  const bool leaving = play::IsShuffledMode(old) && !play::IsShuffledMode(mode);
  const bool active = app.m_playState == play::kPlaying || app.m_playState == play::kPaused;
  if (app.m_page == kPageFiles && (entering || leaving)) {
    // Every shuffle or unshuffle of the queue starts from a fresh order.
    app.m_queueShuffled = 0;
    if (entering) {
      // Keep what plays (or is about to play) where it is.
      const bool keep = active || app.m_playState == play::kStarting;
      app.ShufflePlaying(-1, keep ? app.GetPlayQueueIndex(1) : -1);
      if (!keep) UpdatePlayStatus();
    } else {
      app.UnshuffleQueues();
    }
    // The queue holds the same tracks in another order: the Playing table (a copy of every
    // track) is rebuilt where Playing now shows it, and again at the next change of the queue.
    CPlaylistEditor* editor = app.m_playlistEditor;
    if (m_finderView == 6 || (editor && editor->m_view == 6)) PlayingQueueChanged(*this);
    else SelectPlayingRow(0);
  } else if (cd && entering) {
    // Without this reset ShuffleCDPlayOrder would return at once.
    m_cdOrderShuffled = FALSE;
    const bool keep = active || app.m_playState == play::kStarting;
    if (m_dataCDMode) {
      if (keep) {
        // For a data CD, m_cdPlayState is the position in the order, so the current file stays
        // where it is.
        ShuffleDataCDPlayOrder(-1, m_cdPlayState);
      } else {
        ShuffleDataCDPlayOrder(-1, -1);
        m_playPosition = 0;
        UpdatePlayStatus();
      }
    } else if (keep) {
      ShuffleCDPlayOrder(-1, m_cdTrack);
    } else if (!m_cdPlayOrder.empty()) {
      ShuffleCDPlayOrder(-1, -1);
      // The position stays but another row may now sit there, so the row is read again.
      if (m_cdTrack >= 0 && m_cdTrack < static_cast<int>(m_cdPlayOrder.size()))
        m_playingCDTrack = m_cdPlayOrder[static_cast<std::size_t>(m_cdTrack)];
      m_playPosition = 0;
      UpdatePlayStatus();
    }
    EnableCDTransport();
  } else if (cd && leaving) {
    if (m_dataCDMode) {
      // The playing file stays the current one in the natural order.
      const int file = m_cdPlayState >= 0 && m_cdPlayState < static_cast<int>(m_dataCDPlayOrder.size())
                           ? m_dataCDPlayOrder[static_cast<std::size_t>(m_cdPlayState)]
                           : -1;
      m_dataCDPlayOrder = m_dataCDFiles;
      // Turns the remembered file back into a position, which must be done after the natural order
      // is restored. With -1 the position is left unchanged.
      if (file >= 0)
        for (std::size_t i = 0; i < m_dataCDPlayOrder.size(); ++i)
          if (m_dataCDPlayOrder[i] == file) m_cdPlayState = static_cast<int>(i);
      if (!active) {
        m_playPosition = 0;
        UpdatePlayStatus();
      }
    } else if (!m_cdPlayOrder.empty()) {
      // An order shorter than the table, say 3 of 12 rows, came from a selection, so it is rebuilt
      // from the selected rows instead of growing to the whole disc.
      if (active && static_cast<int>(m_cdPlayOrder.size()) < TrackRows(*this)) {
        BuildSelectedCDPlayOrder();
      } else {
        // In natural order row and position are equal, so the position becomes the row it pointed
        // to: with {4, 0, 3, 1, 2} position 2 becomes 3. This has to happen before the order is
        // cleared.
        if (m_cdTrack >= 0 && m_cdTrack < static_cast<int>(m_cdPlayOrder.size()))
          m_cdTrack = m_cdPlayOrder[static_cast<std::size_t>(m_cdTrack)];
        // Emptying the order forces the size mismatch that makes BuildCDPlayOrder start afresh and
        // clear the shuffled flag.
        m_cdPlayOrder.clear();
        BuildCDPlayOrder(-1, FALSE);
        if (!active) {
          m_playingCDTrack = m_cdTrack;
          m_playPosition = 0;
          UpdatePlayStatus();
        }
      }
    }
    EnableCDTransport();
  }
  if (app.m_page == kPageFiles) EnableFileTransport();
}
