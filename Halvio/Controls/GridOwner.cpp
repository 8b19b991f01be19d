/*
 * Keeps one registered owner pointer, which this code does not delete. GridOwner() hands it out,
 * or else a shared base-class object whose methods give neutral answers, so callers need no null
 * test.
 */
#include "Halvio/Controls/GridOwner.h"

#include "platform/ui/Controls.h"

namespace {
CGridOwner* g_owner = nullptr;
}

CGridOwner::~CGridOwner() {
  // An owner that is destroyed takes itself out of use, so GridOwner() cannot return a dangling
  // pointer; one that was replaced earlier leaves its successor registered.
  if (g_owner == this) g_owner = nullptr;
}

std::string CGridOwner::GetPresetText(int) { return {}; }
int CGridOwner::GetPagePreset() { return 0; }
void CGridOwner::OnSetPreset2(int, int) {}
int CGridOwner::GetFinderView(BOOL) { return 0; }
int CGridOwner::GetPage() { return 0; }
int CGridOwner::GetPlayState() { return 0; }
CWnd* CGridOwner::GetStationInfoLink() { return nullptr; }
int CGridOwner::GetCountryCode() { return 1; }

void CGridOwner::FillRadioCategoryCombo(CComboBox* combo) {
  if (!combo) return;
  combo->ResetContent();
  combo->AddString("");
}

BOOL CGridOwner::PlaylistEditorExists() { return FALSE; }
void CGridOwner::RefreshPlaylistsAndFinder() {}
BOOL CGridOwner::CanAddToPlaylist() { return FALSE; }
void CGridOwner::InvalidateFinderGrids() {}
CFont* CGridOwner::GetGridFont() { return nullptr; }
CFont* CGridOwner::GetHeadingFont() { return nullptr; }
CBitmap* CGridOwner::GetSortArrow(BOOL) { return nullptr; }

CGridOwner* GridOwner() {
  if (g_owner) return g_owner;
  static CGridOwner fallback;
  return &fallback;
}

void SetGridOwner(CGridOwner* owner) { g_owner = owner; }
