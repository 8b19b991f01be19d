#include "platform/core/WindowImpl.h"

namespace platform::detail {

bool IsRemoteHandle(HWND) { return false; }
std::string Publish(std::uintptr_t, const std::string&) { return "-"; }
void Unpublish(std::uintptr_t, const std::string&) {}
HWND FindRemote(const std::string&) { return nullptr; }
BOOL RemoteIsWindow(HWND) { return FALSE; }
BOOL RemoteSend(HWND, UINT, WPARAM, LPARAM, DWORD, LRESULT*) { return FALSE; }
BOOL RemotePost(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

}  // namespace platform::detail
