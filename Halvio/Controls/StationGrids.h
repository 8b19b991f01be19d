// The list grids of the main window's CD, AM/FM and web pages and of the new-files dialog.
#pragma once

#include <string>

#include "Halvio/Controls/GridControl.h"

class CDib;
struct CStationRecord;
struct CWebStationRecord;

// The CD page's track list: a record check box per track, the playing mark, the title editable.
class CCDTrackGrid : public CGridControl {
 public:
  CCDTrackGrid();
  BOOL HasPopupMenu() override;
  char* GetToolTipText(char* buffer, int row) override;
  BOOL OnMenuCommand(UINT id) override;
  BOOL OnUpdateMenuItem(UINT id, GridMenuItemState* state) override;
  void OnUpdateColumn(int column) override;
  BOOL IsColumnEditable(int column, CRecord* record) override;
  void DrawFocus(CDC* dc, CRect* rect) override;
  BOOL OnCellLButtonDown(UINT flags, int x, int y) override;
  BOOL OnCellLButtonUp(UINT flags, int x, int y) override;

  void UncheckAll();
  int CheckAll();
  int GetCheckedCount();
  std::string ToolTipText(int row);
  static void DrawCheckCell(ObjGrid* grid, CDC* dc, CRect* cell, CRecord* record, int row, int heading);

  POINT m_pressPoint{};
  int m_playingRow = -1;
  int m_pressedRow = -1;
  CDib* m_mark0Bitmap = nullptr;
  CDib* m_mark1Bitmap = nullptr;
  CDib* m_mark2Bitmap = nullptr;
  CDib* m_playingBitmap = nullptr;

 private:
  int CheckRight() const;
  int CheckRowAt(int y);
};

// The station commands of the AM/FM and web grids' menu.
class CStationMenuGrid : public CGridControl {
 public:
  BOOL OnMenuCommand(UINT id) override;
  BOOL OnUpdateMenuItem(UINT id, GridMenuItemState* state) override;
  void OnDeleteKey() override;

 protected:
  // Removes the row commands when the right click hit no row.
  bool PrepareNoRow(CMenu* menu);
};

// The AM and FM pages' station list.
class CStationGrid : public CStationMenuGrid {
 public:
  BOOL HasPopupMenu() override;
  void PrepareMenu(CMenu* menu, UINT index, BOOL sysMenu) override;
  char* GetToolTipText(char* buffer, int row) override;
  BOOL IsColumnEditable(int column, CRecord* record) override;
  void FillEditCombo(CComboBox* combo) override;
  void DrawFocus(CDC* dc, CRect* rect) override;

  void ClearPresets(BOOL fm);
  CStationRecord* FindStation(int frequency);
  void SelectFrequency(int frequency);
  std::string ToolTipText(int row);
  static void DrawSignalCell(ObjGrid* grid, CDC* dc, CRect* cell, CRecord* record, int row, int heading);

  CDib* m_signalBitmap = nullptr;
};

// The web page's station list.
class CWebStationGrid : public CStationMenuGrid {
 public:
  void PrepareMenu(CMenu* menu, UINT index, BOOL sysMenu) override;
  char* GetToolTipText(char* buffer, int row) override;
  BOOL IsColumnEditable(int column, CRecord* record) override;
  void FillEditCombo(CComboBox* combo) override;
  void DrawFocus(CDC* dc, CRect* rect) override;

  void ClearPresets();
  void SelectStation(CWebStationRecord* station);
  std::string ToolTipText(int row);
};

// The new-files dialog's list: the grid window as it is.
class CNotifyGrid : public CGridControl {
 public:
  CNotifyGrid() = default;
  ~CNotifyGrid() override = default;
};
