// The selection list and the playing queue.
#include <algorithm>

#include "Halvio/Player/Shuffle.h"
#include "Halvio/Shell/ControlTestApp.h"
#include "Halvio/Shell/ControlTestDlg.h"
#include "Halvio/Shell/PlaylistEditor.h"

#include <vector>

namespace {

// Gives each item its place in the incoming order as its position: ids 7 and 3 become positions 0
// and 1. The position travels with the item through a shuffle, and UnshuffleQueues sorts by it to
// get this order back.
PlayQueue FromIds(const std::vector<int>& ids) {
  PlayQueue q;
  q.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) q.push_back({static_cast<std::uint32_t>(i), {ids[i], 0, 0}});
  return q;
}

// Besides searching, this moves the caller's index to the first match. On a miss the index keeps
// its old value, so a failed search does not lose the current entry.
template <class Pred>
int FindFirst(const PlayQueue& q, int* index, Pred pred) {
  for (std::size_t i = 0; i < q.size(); ++i)
    if (pred(q[i].entry)) {
      *index = static_cast<int>(i);
      return 1;
    }
  return 0;
}

}  // namespace

// A negative value names the selection list and a positive one the playing queue. Zero picks the
// playing queue while m_playState is not 0, which includes the paused state 2, and otherwise the
// selection list.
PlayQueue& CControlTestApp::GetPlayQueue(int which) {
  if (which < 0) return m_selectionList;
  if (which > 0) return m_playingQueue;
  return m_playState ? m_playingQueue : m_selectionList;
}

int CControlTestApp::GetPlayQueueCount(int which) { return static_cast<int>(GetPlayQueue(which).size()); }

int CControlTestApp::GetPlayQueueIndex(int which) {
  // Compares the queue's address instead of testing which again, so the rule for zero stays in
  // GetPlayQueue alone and an index cannot be paired with the wrong queue.
  return &GetPlayQueue(which) == &m_playingQueue ? m_playingIndex : m_selectionIndex;
}

// The conditional yields the member itself, so the assignment stores into it. The index is not
// checked here; GetPlayQueueItem copes with one out of range.
void CControlTestApp::SetPlayQueueIndex(int index, int which) {
  (&GetPlayQueue(which) == &m_playingQueue ? m_playingIndex : m_selectionIndex) = index;
}

CTrackRecord* CControlTestApp::GetPlayQueueItem(int* cdTrack, int which) {
  // Negative indexes are raised to 0 for both queues, whichever was asked for, and the change is
  // stored. An empty queue then has index 0, which is not below its size, and gives null.
  m_playingIndex = std::max(m_playingIndex, 0);
  m_selectionIndex = std::max(m_selectionIndex, 0);
  const PlayQueue& q = GetPlayQueue(which);
  const int index = GetPlayQueueIndex(which);
  if (index >= static_cast<int>(q.size())) return nullptr;
  // Written only when the index is valid; otherwise the caller's variable keeps what it held.
  if (cdTrack) *cdTrack = q[index].entry.cdTrack;
  return m_musicTables.m_trackTable.Find(static_cast<std::uint32_t>(q[index].entry.trackId));
}

// Clearing the flag lets the next ShuffleQueue work on the new content. m_playingIndex is left as
// it was.
void CControlTestApp::SetPlayingQueue(const std::vector<int>& trackIds) {
  m_playingQueue = FromIds(trackIds);
  m_queueShuffled = 0;
}

void CControlTestApp::SetSelectionList(const std::vector<int>& trackIds) { m_selectionList = FromIds(trackIds); }

// Takes whole entries, so CD track numbers survive, which the id-only setters cannot offer.
void CControlTestApp::SetBothQueues(const std::vector<QueueEntry>& entries) {
  PlayQueue q;
  q.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) q.push_back({static_cast<std::uint32_t>(i), entries[i]});
  // The copy has to come before the move, which leaves q without its items.
  m_selectionList = q;
  m_playingQueue = std::move(q);
  m_selectionIndex = m_playingIndex = 0;
  m_queueShuffled = 0;
}

// Positions are copied too, so a selection taken from a shuffled queue can still be put back in
// order by UnshuffleQueues.
void CControlTestApp::CopyPlayingToSelection() {
  m_selectionList = m_playingQueue;
  m_selectionIndex = m_playingIndex;
}

void CControlTestApp::CopySelectionToPlaying() {
  m_playingQueue = m_selectionList;
  m_playingIndex = m_selectionIndex;
  // Must precede the call below: ShuffleQueue returns at once while the flag is set.
  m_queueShuffled = 0;
  ShuffleQueue(m_playingQueue, -1, m_playingIndex);
}

void CControlTestApp::AppendToPlaying(const CTrackRecord* track) {
  if (!track) return;
  std::uint32_t next = 0;
  // One above the highest position, not the queue's size. With positions 0, 1 and 2, removing the
  // middle item leaves 0 and 2; the size would give a second 2, while this gives 3. An empty queue
  // starts at 0.
  for (const auto& item : m_playingQueue) next = std::max(next, item.position + 1);
  m_playingQueue.push_back({next, {static_cast<int>(track->id), 0, 0}});
}

void CControlTestApp::ClearPlaying() {
  m_playingQueue.clear();
  m_playingIndex = 0;
  m_queueShuffled = 0;
}

void CControlTestApp::ClearSelection() {
  m_selectionList.clear();
  m_selectionIndex = 0;
}

// A hit also makes that entry the current one, as in the other Find and Select methods here.
int CControlTestApp::FindPlayingByTrackId(int id) {
  return FindFirst(m_playingQueue, &m_playingIndex, [&](const QueueEntry& e) { return e.trackId == id; });
}

int CControlTestApp::FindSelectionByTrackId(int id) {
  return FindFirst(m_selectionList, &m_selectionIndex, [&](const QueueEntry& e) { return e.trackId == id; });
}

namespace {

// The field is a pointer to a CTrackRecord member, so one search serves album, artist, composer
// and category. Entries whose track is not in the table are passed over.
template <class Field>
int SelectByTrackField(CControlTestApp& app, int value, Field field) {
  return FindFirst(app.m_selectionList, &app.m_selectionIndex, [&](const QueueEntry& e) {
    const CTrackRecord* t = app.m_musicTables.m_trackTable.Find(static_cast<std::uint32_t>(e.trackId));
    return t && static_cast<int>(t->*field) == value;
  });
}

}  // namespace

int CControlTestApp::SelectAlbumEntry(int albumId) { return SelectByTrackField(*this, albumId, &CTrackRecord::album); }
int CControlTestApp::SelectArtistEntry(int artistId) { return SelectByTrackField(*this, artistId, &CTrackRecord::artist); }
int CControlTestApp::SelectComposerEntry(int composerId) {
  return SelectByTrackField(*this, composerId, &CTrackRecord::composer);
}
int CControlTestApp::SelectCategoryEntry(int categoryId) {
  return SelectByTrackField(*this, categoryId, &CTrackRecord::category);
}

int CControlTestApp::FindPlayingByTrackKey(const QueueEntry& entry) {
  return FindFirst(m_playingQueue, &m_playingIndex, [&](const QueueEntry& e) { return e.value == entry.value; });
}

int CControlTestApp::FindPlayingPlayableTrack(CTrackRecord* track) {
  // Leaves before the search, so the current entry stays put for a track in file state 0.
  if (!track || track->GetFileState() == 0) return 0;
  return FindPlayingByTrackId(static_cast<int>(track->id));
}

int CControlTestApp::FindSelectionByCDTrack(int n) {
  return FindFirst(m_selectionList, &m_selectionIndex, [&](const QueueEntry& e) { return e.cdTrack == n; });
}

int CControlTestApp::FindPlayingByCDTrack(int n) {
  return FindFirst(m_playingQueue, &m_playingIndex, [&](const QueueEntry& e) { return e.cdTrack == n; });
}

void CControlTestApp::ShuffleQueue(PlayQueue& queue, int avoid, int keep) {
  if (m_queueShuffled) return;
  // Set before the mode is checked, so a filled queue gets one chance to be shuffled. Later calls
  // do nothing until the flag is cleared, even if the play mode has changed.
  m_queueShuffled = 1;
  if (m_filePlayMode != 1 && m_filePlayMode != 2) return;
  const std::size_t n = queue.size();
  if (n <= 2) return;
  const std::vector<std::size_t> order = ShuffledOrder(n, avoid, keep, ShuffleRandom());
  PlayQueue shuffled;
  shuffled.reserve(n);
  // Place k receives the old item order[k]: an order of 2, 0, 1 turns A, B, C into C, A, B.
  for (std::size_t i : order) shuffled.push_back(queue[i]);
  queue = std::move(shuffled);
}

void CControlTestApp::SwapSelectionEntries(int i, int j) {
  const int n = static_cast<int>(m_selectionList.size());
  if (i == j || i < 0 || j < 0 || i >= n || j >= n) return;
  std::swap(m_selectionList[i], m_selectionList[j]);
}

void CControlTestApp::UnshuffleQueues() {
  if (m_playingQueue.empty()) return;
  // Remembered by track id because sorting moves the entries under the index. An index out of
  // range falls back to the first entry.
  const int current = m_playingIndex >= 0 && m_playingIndex < static_cast<int>(m_playingQueue.size())
                          ? m_playingQueue[m_playingIndex].entry.trackId
                          : m_playingQueue.front().entry.trackId;
  auto byPosition = [](const QueueItem& a, const QueueItem& b) { return a.position < b.position; };
  std::stable_sort(m_playingQueue.begin(), m_playingQueue.end(), byPosition);
  // Moves the index along with the track. With positions 2, 0, 1 and index 0, the current track
  // ends at index 2. If a track is queued twice, the first one becomes current.
  FindPlayingByTrackId(current);
  std::stable_sort(m_selectionList.begin(), m_selectionList.end(), byPosition);
  FindSelectionByTrackId(current);
}

// Queue entries are matched by looking up their ids in m_trackTable, so call this while the record
// is still in that table.
int CControlTestApp::RemoveTrackFromQueues(CTrackRecord* track) {
  if (!track) return 0;
  auto removeFrom = [&](PlayQueue& q, int& index) {
    for (std::size_t i = 0; i < q.size(); ++i)
      if (m_musicTables.m_trackTable.Find(static_cast<std::uint32_t>(q[i].entry.trackId)) == track) {
        q.erase(q.begin() + static_cast<std::ptrdiff_t>(i));
        // Keeps the same entry current: with index 3, removing entry 1 gives 2. If the current
        // entry itself goes, the index stays and names its successor, or the end of the queue.
        // Only the first occurrence is removed.
        if (static_cast<int>(i) < index) --index;
        return true;
      }
    return false;
  };
  // The Playing table may be left empty while no view shows it: the queue tells.
  const bool queued = removeFrom(m_playingQueue, m_playingIndex);
  removeFrom(m_selectionList, m_selectionIndex);
  const std::uint32_t id = track->id;
  const bool inSub = m_musicTables.m_subTrackTable.Find(id) != nullptr;
  if (inSub) m_musicTables.m_subTrackTable.RemoveRecord(id);
  const bool inPlaying = m_musicTables.m_playingTable.Find(id) != nullptr;
  if (inPlaying) m_musicTables.m_playingTable.RemoveRecord(id);
  // A track found in the selection list alone gives 0.
  return inPlaying || queued ? 1 : inSub ? 1 : 0;
}

void CControlTestApp::DropPlayingTable() {
  if (m_musicTables.m_playingTable.GetCount() > 0) m_musicTables.m_playingTable.RemoveAll();
}

bool CControlTestApp::PlayingNowShown() const {
  return (m_mainDlg && m_mainDlg->m_finderView == 6) || (m_playlistEditor && m_playlistEditor->m_view == 6);
}

// Rebuilding copies records, so it is done only while a view shows them. Otherwise the table is
// emptied and holds no outdated rows.
void CControlTestApp::PlayingTableChanged() {
  if (PlayingNowShown()) SavePlayingTable();
  else DropPlayingTable();
}

void CControlTestApp::SavePlayingTable() {
  auto& playing = m_musicTables.m_playingTable;
  auto& tracks = m_musicTables.m_trackTable;
  playing.RemoveAll();
  // A long queue reaches much of the library: one pass over the table in its own order turns
  // each lookup into an index (random lookups in the id map cost far more), and marks the
  // tracks already copied. Short queues, or ids far apart, use the id map.
  const int count = tracks.GetCount();
  std::uint32_t maxId = 0;
  // For 100,000 tracks the index is considered from 12,501 queued items upwards.
  const bool indexed = m_playingQueue.size() * 8 > static_cast<std::size_t>(count);
  if (indexed)
    for (int i = 0; i < count; ++i) maxId = std::max(maxId, tracks.Get(i)->id);
  std::vector<CTrackRecord*> byId;
  // Limits the array when ids are sparse: 1,000 tracks allow a highest id of 5,024. Beyond that
  // byId stays empty, which selects the id map below.
  if (indexed && maxId <= 4u * static_cast<std::uint32_t>(count) + 1024u) {
    byId.assign(static_cast<std::size_t>(maxId) + 1, nullptr);
    for (int i = 0; i < count; ++i) byId[tracks.Get(i)->id] = tracks.Get(i);
  }
  for (const auto& item : m_playingQueue) {
    const auto id = static_cast<std::uint32_t>(item.entry.trackId);
    CTrackRecord* t = nullptr;
    if (!byId.empty()) {
      // A negative track id becomes a very large unsigned number and is skipped here as well.
      if (id >= byId.size() || !byId[id]) continue;
      t = byId[id];
      byId[id] = nullptr;  // the same track twice is copied once
    } else {
      t = tracks.Find(id);
      if (!t || playing.Find(t->id)) continue;
    }
    auto* copy = playing.New();
    copy->Copy(*t);
    copy->fileKey = t->fileKey;
    // The copy carries the library's id, which the duplicate check above and RemoveTrackFromQueues
    // use to find it.
    copy->id = t->id;
    playing.AddRecord(copy, 1);
  }
}
