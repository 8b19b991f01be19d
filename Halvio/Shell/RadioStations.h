// The AM/FM station tables of the main window: the master table of every ZIP code the user has
// loaded, and the working table of the current ZIP code and band that the station list shows
// and the user edits.
#pragma once

#include <string>

#include "Halvio/Library/Records.h"
#include "Halvio/Persistio/PersistTable.h"

class CRadioStationTables {
 public:
  CRadioStationTables();
  // Opens both tables from the program folder (again when the folder changed).
  void Open(const std::string& programFolder);
  const std::string& Folder() const { return m_folder; }

  // Rebuilds the working table from the master table: the stations of `zip` (case ignored),
  // for band 0 AM (up to 70000 kHz), 1 FM (from 70000 kHz) or -1 any.
  void LoadZip(const std::string& zip, int band);
  // Writes the working table back: drops its records without any text, without a ZIP code or
  // outside the region's bands, then updates (or adds) the master's station of the same
  // frequency and ZIP code. Saves the master table.
  void SaveEdits(int countryCode);
  // Reads the master table again after another part of the program rewrote its file.
  void ReloadMaster();
  // The working table's station on this frequency, else null.
  CStationRecord* FindStation(int kHz);

  // The working table is the one the station list shows; until one is given, a table of our own.
  void SetWorkingTable(CRecordTable<CStationRecord>* table) { m_working = table ? table : &m_ownWorking; }
  CRecordTable<CStationRecord>& Working() { return *m_working; }

  CRecordTable<CStationRecord> m_master{"MasterZIPTable"};

 private:
  int OpenMaster();

  CRecordTable<CStationRecord> m_ownWorking{"RadioZIPTable"};
  CRecordTable<CStationRecord>* m_working = &m_ownWorking;
  std::string m_folder;
};

// The process's station tables.
CRadioStationTables& RadioStationTables();
