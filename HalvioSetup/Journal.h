// The installer's journal: every change a run makes is written here before it is made, so
// that an abort, a failure or a killed run can be rolled back to exactly what was there.
// Replaced files keep their old copy (a hard link beside them) until the run is committed.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "InstallRecord.h"
#include "platform/core/Types.h"

class CInstallJournal {
 public:
  // "HalvioSetup.journal" in the state folder.
  static std::string DefaultPath();

  explicit CInstallJournal(std::string path = DefaultPath());
  ~CInstallJournal();
  CInstallJournal(const CInstallJournal&) = delete;
  CInstallJournal& operator=(const CInstallJournal&) = delete;

  // Starts a new journal; false when one is left (recover it first) or it cannot be written.
  bool Open();
  bool IsOpen() const { return m_fd >= 0; }
  const std::string& Path() const { return m_path; }

  // Each call records first and returns false when the record could not be written (then
  // nothing may be changed).
  bool Temp(const std::string& path);
  bool Created(const std::string& path, const std::string& sha256 = {});
  bool Folder(const std::string& path);
  bool Service(const std::string& name);
  bool Note(const InstallItem& item);  // kept for the install record only (registry values, keys)
  // Before a file is changed the first time in this run: an existing one gets its old copy
  // kept beside it (or in `backupFolder`, on the same file system, where whatever changes the
  // file would take its old copy as well), a missing one is recorded as created.
  bool SetAside(const std::string& path, const std::string& backupFolder = {});
  // A file set aside in this run gets its old bytes back (a program's change that did not
  // happen as a whole); its old copy stays for the rollback. False when that failed.
  bool PutBack(const std::string& path);
  // Creates every missing folder along the path, each recorded first.
  bool MakeFolders(const std::string& path, unsigned mode = 0755);

  // The run is complete: old copies and the journal are dropped.
  bool Commit();
  // Undoes the run, newest change first, and drops the journal.
  void Rollback();

  std::vector<InstallItem> Items() const;

  // A journal left by an earlier run: completed when it was committed, else rolled back.
  // True when one was found.
  static bool Recover(const std::string& path = DefaultPath(), std::vector<std::string>* log = nullptr);

 private:
  bool Write(const InstallItem& item);
  static void Undo(const std::vector<InstallItem>& items, std::vector<std::string>* log);
  static void DropBackups(const std::vector<InstallItem>& items);
  static std::vector<InstallItem> Read(const std::string& path, bool* committed);

  std::string m_path;
  int m_fd = -1;
  mutable std::mutex m_lock;
  std::vector<InstallItem> m_items;
  std::set<std::string> m_aside;
};
