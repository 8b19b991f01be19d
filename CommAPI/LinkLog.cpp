/*
 * Writes link failures to an error log and keeps the latest 200 texts in memory; a mutex guards
 * that list, while the log pointer is atomic and read without it.
 */
#include "CommAPI/LinkLog.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "VLKError.h"

namespace radio {

namespace {
std::mutex g_lock;
std::deque<std::string> g_recent;
std::atomic<VLKError*> g_log{nullptr};
}  // namespace

void SetLinkErrorLog(VLKError* log) { g_log = log; }

void WriteLinkError(const char* unit, const std::string& text) {
  // With no log set, the global one takes the record.
  VLKError* log = g_log.load();
  // The record's file field names the failing unit.
  LogError(log ? log : &GlobalErrorLog(), (std::string(unit) + ".cpp").c_str(), 0, "%s", text.c_str());
  std::lock_guard<std::mutex> l(g_lock);
  g_recent.push_back(text);
  if (g_recent.size() > 200) g_recent.pop_front();
}

std::vector<std::string> RecentLinkErrors() {
  std::lock_guard<std::mutex> l(g_lock);
  return {g_recent.begin(), g_recent.end()};
}

void ClearRecentLinkErrors() {
  std::lock_guard<std::mutex> l(g_lock);
  g_recent.clear();
}

}  // namespace radio
