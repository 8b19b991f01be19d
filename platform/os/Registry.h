// The registry as the Halvio code uses it (install folder, Run/RunOnce, uninstall data, file
// types), kept in one file per user under platform::ConfigDir(). Every call reads the store
// afresh under a shared lock; changes are written under the exclusive lock by atomic replace.
// Key and value names are case-insensitive and keep the case they were created with.
#pragma once

#include "platform/core/Types.h"

#include <string>

struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = DWORD;

HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u));
HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u));
HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u));
HKEY const HKEY_USERS = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000003u));

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_KEY_DELETED = 1018;
constexpr LONG ERROR_CANTWRITE = 1013;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result);
LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD reserved, const char* className, DWORD options,
                    REGSAM access, void* security, HKEY* result, DWORD* disposition);
LONG RegCloseKey(HKEY key);
// data == nullptr asks only for type and size. A value larger than *size gives ERROR_MORE_DATA
// with *size set to the size needed. REG_SZ data includes its NUL.
LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LONG RegSetValueEx(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegDeleteValue(HKEY key, const char* valueName);
// Deletes a key that has no subkeys.
LONG RegDeleteKey(HKEY key, const char* subKey);
// Deletes a key with all its subkeys and values.
LONG SHDeleteKey(HKEY key, const char* subKey);
LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved, char* className,
                  DWORD* classSize, void* lastWrite);
LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved, DWORD* type, BYTE* data,
                  DWORD* dataSize);

namespace platform {

// The store file of the current user.
std::string RegistryStorePath();
// Removes the store, its lock and the configuration folder's Services folder and the folder
// itself (each when empty) once no key holds a value or a subkey any more; true when the
// store is gone.
bool RemoveRegistryStoreIfEmpty();

// String helpers for new code: read a REG_SZ/REG_EXPAND_SZ (or a REG_DWORD as decimal text).
bool RegGetString(HKEY root, const std::string& subKey, const std::string& valueName, std::string& out);
bool RegSetString(HKEY root, const std::string& subKey, const std::string& valueName, const std::string& value);

}  // namespace platform
