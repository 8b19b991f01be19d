// The data-CD tree of the CD page: its fill from the disc's files, and its selection and double
// click, which choose where the disc plays from.
#include "Diag.h"
#include "Halvio/Player/DataCDTree.h"
#include "Halvio/Shell/MainDlgPlayHelpers.h"
#include "platform/ui/Busy.h"
#include "HalvioIds.h"

using namespace playui;

namespace {

// A file row carries its file's index + 1; a folder row 0.
constexpr std::uintptr_t kFolderRow = 0;

void InsertRows(CControlTestDlg& d, const std::vector<playlists::DataCDRow>& rows, HTREEITEM parent) {
  for (const playlists::DataCDRow& row : rows) {
    HTREEITEM item = d.m_dataCDTree.InsertItem(row.text, parent, TVI_LAST);
    if (!item) continue;
    if (row.fileIndex >= 0) {
      d.m_dataCDTree.SetItemData(item, static_cast<std::uintptr_t>(row.fileIndex) + 1);
      d.m_dataCDItems[static_cast<std::size_t>(row.fileIndex)] = item;
    } else {
      d.m_dataCDTree.SetItemData(item, kFolderRow);
      InsertRows(d, row.children, item);
    }
  }
}

// The file row a row stands for: a folder's first file going down its first children; null
// when a folder has none.
HTREEITEM FirstFileRow(CControlTestDlg& d, HTREEITEM row, bool trace) {
  CTreeCtrl& tree = d.m_dataCDTree;
  while (row && tree.GetItemData(row) == kFolderRow) {
    if (trace) CommentPrintf("\tFound folder %s\n", tree.GetItemText(row).c_str());
    row = tree.GetChildItem(row);
  }
  if (row && trace) CommentPrintf("\tFound file %s\n", tree.GetItemText(row).c_str());
  return row;
}

// The position in the play order of the file a row stands for, or -1.
int PositionOfRow(CControlTestDlg& d, HTREEITEM row) {
  if (!row) return -1;
  const std::uintptr_t data = d.m_dataCDTree.GetItemData(row);
  if (data == kFolderRow || data > d.m_dataCDFound.size()) return -1;
  const auto at = std::find(d.m_dataCDPlayOrder.begin(), d.m_dataCDPlayOrder.end(), static_cast<int>(data - 1));
  return at == d.m_dataCDPlayOrder.end() ? -1 : static_cast<int>(at - d.m_dataCDPlayOrder.begin());
}

// Next on the CD page follows a loaded disc with files; Play/Pause is off while the CD plays
// through the drive's analog output during a recording.
void EnableAfterFill(CControlTestDlg& d) {
  if (theApp().m_page != kPageCD) return;
  d.EnableControl(IDC_NEXT, d.m_cdState != 0 && !d.m_dataCDPlayOrder.empty());
  d.EnableControl(IDC_PLAY_PAUSE, !(d.m_analogCD && theApp().m_recording));
}

}  // namespace

namespace playui {

void SelectDataCDRow(CControlTestDlg& d, int position) {
  const MediaInfo* f = DataCDFile(d, position);
  if (!f || !d.m_dataCDTree.GetSafeHwnd()) return;
  const auto index = static_cast<std::size_t>(f - d.m_dataCDFound.data());
  HTREEITEM item = index < d.m_dataCDItems.size() ? d.m_dataCDItems[index] : nullptr;
  if (!item) return;
  d.m_dataCDTree.EnsureVisible(item);
  d.m_dataCDTree.SelectItem(item);
}

}  // namespace playui

void CControlTestDlg::BuildDataCDTree() {
  m_dataCDBuilding = TRUE;
  const MediaInfo* current = DataCDFile(*this, m_cdPlayState);
  const int currentFile = current ? static_cast<int>(current - m_dataCDFound.data()) : -1;
  m_dataCDPlayOrder.clear();
  m_dataCDFiles.clear();
  m_dataCDItems.assign(m_dataCDFound.size(), nullptr);
  const playlists::DataCDTree layout = playlists::BuildDataCDTree(m_dataCDFound, m_dataCDRoot);
  {
    CRedrawHold hold(&m_dataCDTree);
    m_dataCDTree.DeleteAllItems();
    if (m_dataCDTree.GetSafeHwnd()) InsertRows(*this, layout.roots, TVI_ROOT);
  }
  m_dataCDFiles = layout.order;
  m_dataCDPlayOrder = layout.order;
  if (currentFile >= 0) {
    const auto at = std::find(m_dataCDPlayOrder.begin(), m_dataCDPlayOrder.end(), currentFile);
    if (at != m_dataCDPlayOrder.end()) m_cdPlayState = static_cast<int>(at - m_dataCDPlayOrder.begin());
    SelectDataCDRow(*this, m_cdPlayState);
  }
  m_dataCDBuilding = FALSE;
  EnableAfterFill(*this);
}

void CControlTestDlg::OnSelchangedDatacdTree() {
  auto& app = theApp();
  HTREEITEM row = m_dataCDTree.GetSafeHwnd() ? m_dataCDTree.GetSelectedItem() : nullptr;
  EnableControl(IDC_PLAY_SELECTION, row != nullptr);
  if (m_dataCDBuilding || app.m_page != kPageCD || app.m_playState != play::kStopped) return;
  // The row of the file Play starts already (the stopped player showing its place): the order,
  // shuffled or not, stays.
  if (row && PositionOfRow(*this, FirstFileRow(*this, row, false)) == m_cdPlayState && m_cdPlayState >= 0) {
    UpdatePlayStatus();
    return;
  }
  m_dataCDPlayOrder = m_dataCDFiles;
  m_cdPlayState = std::max(0, PositionOfRow(*this, FirstFileRow(*this, row, false)));
  ShuffleDataCDPlayOrder(-1, m_cdPlayState);
  UpdatePlayStatus();
}

void CControlTestDlg::OnDblclkDatacdTree() {
  CommentPrintf("OnDblclkDatacdTree:\n");
  HTREEITEM row = m_dataCDTree.GetSafeHwnd() ? m_dataCDTree.GetSelectedItem() : nullptr;
  if (!row) return;
  m_dataCDPlayOrder = m_dataCDFiles;
  ShuffleDataCDPlayOrder(-1, -1);
  const int position = PositionOfRow(*this, FirstFileRow(*this, row, true));
  if (position >= 0) {
    m_cdPlayState = position;
    StartDataCDFile(*this, position, 0, 0);
    SetPlayButtonLook(TRUE);
    UpdatePlayStatus();
  }
  EnableAfterFill(*this);
}
