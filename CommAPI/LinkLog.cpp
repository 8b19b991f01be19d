#include "CommAPI/LinkLog.h"

#include <deque>
#include <mutex>

namespace radio {

namespace {
std::mutex g_lock;
std::deque<std::string> g_recent;
}  // namespace

void WriteLinkError(const char* unit, const std::string& text) {
  (void)unit;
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
