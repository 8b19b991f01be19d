// Registry functions over the registry store (each opens and closes its keys itself) and the
// operating-system class.
#pragma once

#include <string>
#include <vector>

#include "Argv.h"
#include "platform/core/Types.h"
#include "platform/os/Registry.h"

// Key paths are '\'-separated below a root; a null value name is the key's default value.
// Results 0 or E_FAIL unless said otherwise.
BOOL RegKeyExists(HKEY root, const char* keyPath);
// Creates every level of the path ('"' quotes a component that holds a '\'). Returns 0.
HRESULT RegCreateKeyPath(HKEY root, const char* keyPath);
DWORD RegGetValueType(HKEY root, const char* keyPath, const char* valueName);  // 0 when missing
HRESULT RegDeleteValue(HKEY root, const char* keyPath, const char* valueName);
HRESULT RegWriteValue(HKEY root, const char* keyPath, const char* valueName, const void* data, DWORD size,
                      DWORD type);
HRESULT RegReadValue(HKEY root, const char* keyPath, const char* valueName, std::vector<BYTE>& out);
HRESULT RegWriteDWORD(HKEY root, const char* keyPath, const char* valueName, DWORD value);
HRESULT RegReadDWORD(HKEY root, const char* keyPath, const char* valueName, DWORD* value);  // untouched on failure
HRESULT RegWriteString(HKEY root, const char* keyPath, const char* valueName, const char* text);
HRESULT RegReadString(HKEY root, const char* keyPath, const char* valueName, std::string& out);
HRESULT RegWriteMultiString(HKEY root, const char* keyPath, const char* valueName, const strargv& list);
HRESULT RegReadMultiString(HKEY root, const char* keyPath, const char* valueName, strargv& list);
HRESULT RegEnumSubkeys(HKEY root, const char* keyPath, strargv& list);
HRESULT RegEnumValueNames(HKEY root, const char* keyPath, strargv& list);
HRESULT RegDeleteTree(HKEY root, const char* keyPath);

// Operating-system classes: 0 other, 1 Win32s, 2 95, 3 98, 4 98 SE, 5 ME, 6 NT 3.x, 7 NT 4,
// 8 2000, 9 XP. Classes 2-5 are the consumer family that schedules file operations through
// Wininit.ini.
constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
int ClassifyOSVersion(DWORD platformId, DWORD major, DWORD minor, const char* serviceText);
// This system counts as the newest NT-family system the program knows: 9.
int GetOSVersionClass();
inline bool IsConsumerOSClass(int osClass) { return osClass >= 2 && osClass <= 5; }
