/*
 * Keeps two station tables in step: a master table for all ZIP codes and a working table holding
 * copies of one ZIP code and band. Open sets the folder that loading and saving rely on, LoadZip
 * fills the working table from the master, and SaveEdits merges the edited copies back and writes
 * the master to disk. Records are matched by frequency and lower-cased ZIP code, not by id.
 * LoadZip empties the working table first, so edits have to go through SaveEdits before another
 * ZIP code or band is loaded.
 */
#include "Halvio/Shell/RadioStations.h"

#include <cctype>
#include <unordered_map>
#include <vector>

#include "Diag.h"
#include "Halvio/Library/LookupColumns.h"
#include "Halvio/Shell/RadioRules.h"
#include "Halvio/StationWindows/StationWindows.h"
#include "Halvio/Stations/StationData.h"
#include "StrUtil.h"

namespace {

// One station's place in the master table: frequency and ZIP code without case.
struct StationKey {
  int kHz;
  // Stored in lower case by whoever builds the key: the comparison and the hash take the text as
  // it stands, so "K1A" and "k1a" would otherwise be two stations.
  std::string zip;
  bool operator==(const StationKey& o) const { return kHz == o.kHz && zip == o.zip; }
};
struct StationKeyHash {
  std::size_t operator()(const StationKey& k) const { return std::hash<std::string>()(k.zip) * 31u + static_cast<std::size_t>(k.kHz); }
};

// Leaves out the frequency because SaveEdits compares only records already matched on it. The ZIP
// code is compared with its case, so a change of case alone still counts as an edit.
bool SameFields(const CStationRecord& a, const CStationRecord& b) {
  return a.Name() == b.Name() && a.Location() == b.Location() && a.Other() == b.Other() && a.signalStrength == b.signalStrength &&
         a.Zip() == b.Zip() && a.callSign == b.callSign && a.preset == b.preset && a.category == b.category &&
         a.HomePage() == b.HomePage();
}

// Copies the frequency as well but not the id, which SaveEdits uses to remove records from the
// working table. A field added here belongs in SameFields too, or an edit to that field alone
// would be skipped.
void CopyStation(CStationRecord& to, const CStationRecord& from) {
  to.Name() = from.Name();
  to.Location() = from.Location();
  to.Other() = from.Other();
  to.signalStrength = from.signalStrength;
  to.Zip() = from.Zip();
  to.frequency = from.frequency;
  to.callSign = from.callSign;
  to.preset = from.preset;
  to.category = from.category;
  to.HomePage() = from.HomePage();
}

}  // namespace

CRadioStationTables::CRadioStationTables() = default;

int CRadioStationTables::OpenMaster() {
  // The station lists of the program folder note a damaged file for the user and put back
  // what the preset table holds in its place.
  CStationLists& lists = StationWindowLists();
  if (lists.Host().ProgramFolder() == m_folder) return lists.OpenMasterTable(m_master);
  return m_master.Open(m_folder.c_str());
}

void CRadioStationTables::Open(const std::string& programFolder) {
  // The same folder again is no reload; ReloadMaster is the way to read a rewritten master file.
  if (programFolder == m_folder) return;
  // Set before the loop because OpenMaster reads m_folder.
  m_folder = programFolder;
  RegisterLookupColumnTypes();
  std::vector<CRecordTable<CStationRecord>*> tables{&m_master};
  // A working table given to us is opened by its owner.
  if (m_working == &m_ownWorking) tables.push_back(&m_ownWorking);
  for (CRecordTable<CStationRecord>* t : tables) {
    t->RemoveAll();
    if ((t == &m_master ? OpenMaster() : t->Open(m_folder.c_str())) != 0)
      CommentPrintf("CRadioStationTables::Open: can't open %s\n", t->Name().c_str());
  }
}

void CRadioStationTables::LoadZip(const std::string& zip, int band) {
  m_working->RemoveAll();
  m_working->SetDirty(false);
  const std::string want = LowerAscii(zip);
  for (int i = 0; i < m_master.GetCount(); ++i) {
    const CStationRecord* s = m_master.Get(i);
    if (!s || LowerAscii(s->Zip()) != want) continue;
    // Exactly 70000 passes both band tests; 101100 is kept for band 1 and 1010 for band 0. With
    // band -1 neither test applies.
    if (band == 1 && s->frequency < 70000) continue;
    if (band == 0 && s->frequency > 70000) continue;
    auto* copy = new CStationRecord();
    CopyStation(*copy, *s);
    m_working->AddRecord(copy, 0);
  }
  m_working->SetDirty(false);
}

void CRadioStationTables::SaveEdits(int countryCode) {
  if (m_folder.empty()) return;
  // Ids are gathered first and removed afterwards, so that the loop's indexes do not shift under
  // it.
  std::vector<std::uint32_t> drop;
  for (int i = 0; i < m_working->GetCount(); ++i) {
    const CStationRecord* s = m_working->Get(i);
    const bool noText = s->callSign.empty() && s->Name().empty() && s->Location().empty() && s->Other().empty();
    if (noText || s->Zip().empty() || !radiorules::InRegionBands(s->frequency, countryCode)) drop.push_back(s->id);
  }
  for (std::uint32_t id : drop) m_working->RemoveRecord(id);

  std::unordered_map<StationKey, CStationRecord*, StationKeyHash> master;
  master.reserve(static_cast<std::size_t>(m_master.GetCount()) * 2);
  for (int i = 0; i < m_master.GetCount(); ++i) {
    CStationRecord* m = m_master.Get(i);
    // If the master holds a frequency and ZIP code twice, emplace keeps the first record, and that
    // one receives the edits.
    master.emplace(StationKey{m->frequency, LowerAscii(m->Zip())}, m);
  }
  // The file is written only when something reached the master: a page switch with no edits
  // costs no disk write.
  bool changed = m_master.IsDirty();
  for (int i = 0; i < m_working->GetCount(); ++i) {
    const CStationRecord* s = m_working->Get(i);
    auto it = master.find(StationKey{s->frequency, LowerAscii(s->Zip())});
    if (it != master.end()) {
      CStationRecord* m = it->second;
      if (SameFields(*m, *s)) continue;
      const int kHz = m->frequency;
      CopyStation(*m, *s);
      m->frequency = kHz;
      changed = true;
    } else {
      changed = true;
      auto* copy = new CStationRecord();
      CopyStation(*copy, *s);
      m_master.AddRecord(copy, 0);
      // Indexes the new record too, so a second working record with the same key updates it
      // instead of adding a duplicate.
      master.emplace(StationKey{copy->frequency, LowerAscii(copy->Zip())}, copy);
    }
  }
  if (!changed) return;
  m_master.SetDirty();
  m_master.Save(0, m_folder.c_str());
}

void CRadioStationTables::ReloadMaster() {
  if (m_folder.empty()) return;
  m_master.RemoveAll();
  if (OpenMaster() != 0) CommentPrintf("CRadioStationTables::ReloadMaster: can't open %s\n", m_master.Name().c_str());
  // SaveEdits starts from this flag; cleared, it causes no write until a station really differs.
  m_master.SetDirty(false);
}

CStationRecord* CRadioStationTables::FindStation(int kHz) {
  // The match is exact, and the first record wins. The pointer refers to a record in the working
  // table, so it must not be kept across LoadZip or SaveEdits, which can remove that record.
  for (int i = 0; i < m_working->GetCount(); ++i)
    if (CStationRecord* s = m_working->Get(i); s && s->frequency == kHz) return s;
  return nullptr;
}

CRadioStationTables& RadioStationTables() {
  static CRadioStationTables tables;
  return tables;
}
