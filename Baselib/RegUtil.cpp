/*
 * Reads, writes, lists and deletes registry values and keys, addressed by a root and a path. Most
 * calls open the key through the Key guard for their own duration, so no handle is kept between
 * them. The typed functions only convert to and from bytes and leave the transfer to RegWriteValue
 * and RegReadValue. Writing creates missing keys first; reading does not. The last part maps
 * version numbers to a small class code.
 */
#include "RegUtil.h"

#include <cstring>

namespace {

// An open key, closed on every path.
struct Key {
  HKEY h = nullptr;
  Key(HKEY root, const char* path, REGSAM access) {
    if (RegOpenKeyEx(root, path ? path : "", 0, access, &h) != ERROR_SUCCESS) h = nullptr;
  }
  ~Key() {
    if (h) RegCloseKey(h);
  }
  explicit operator bool() const { return h != nullptr; }
};

HRESULT Result(LONG rc) { return rc == ERROR_SUCCESS ? S_OK : E_FAIL; }

template <class Enum>
HRESULT EnumNames(HKEY root, const char* keyPath, strargv& list, Enum next) {
  // The list is emptied before the open, so a failure leaves no old names behind.
  list.clear();
  Key key(root, keyPath, KEY_READ);
  if (!key) return E_FAIL;
  for (DWORD i = 0;; ++i) {
    char name[1024];
    // Reset for each name, because the call replaces it with the length of the name it returned.
    DWORD size = sizeof name;
    LONG rc = next(key.h, i, name, &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) continue;  // a name that cannot be read is skipped
    list.add(name);
  }
  return S_OK;
}

}  // namespace

BOOL RegKeyExists(HKEY root, const char* keyPath) { return Key(root, keyPath, KEY_READ) ? TRUE : FALSE; }

// Goes down one level at a time, so Software\A\B creates or opens three keys, each under the one
// before. Empty parts are skipped.
HRESULT RegCreateKeyPath(HKEY root, const char* keyPath) {
  strargv parts;
  parts.split(keyPath ? keyPath : "", '"', '\\', FALSE);
  HKEY parent = root;
  HKEY opened = nullptr;
  for (int i = 0; i < parts.argc(); ++i) {
    if (!*parts.argv(i)) continue;
    HKEY child = nullptr;
    DWORD disposition = 0;
    LONG rc = RegCreateKeyEx(parent, parts.argv(i), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                             &child, &disposition);
    // The parent is closed only now that the child has been requested through it. opened starts as
    // null, so the caller's root is never closed here.
    if (opened) RegCloseKey(opened);
    opened = nullptr;
    if (rc != ERROR_SUCCESS) return S_OK;
    parent = opened = child;
  }
  if (opened) RegCloseKey(opened);
  return S_OK;
}

// Returns 0 when the key or value is missing; that is also the value of REG_NONE, so the two cases
// look alike.
DWORD RegGetValueType(HKEY root, const char* keyPath, const char* valueName) {
  Key key(root, keyPath, KEY_READ);
  if (!key) return 0;
  DWORD type = 0, size = 0;
  if (RegQueryValueEx(key.h, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return 0;
  return type;
}

// This overload takes a path, opens the key and calls the two-argument registry function of the
// same name.
HRESULT RegDeleteValue(HKEY root, const char* keyPath, const char* valueName) {
  Key key(root, keyPath, KEY_ALL_ACCESS);
  if (!key) return E_FAIL;
  return Result(RegDeleteValue(key.h, valueName));
}

HRESULT RegWriteValue(HKEY root, const char* keyPath, const char* valueName, const void* data, DWORD size,
                      DWORD type) {
  // The result is not looked at: if the key could not be made, the open below fails and reports
  // it.
  RegCreateKeyPath(root, keyPath);
  Key key(root, keyPath, KEY_ALL_ACCESS);
  if (!key) return E_FAIL;
  return Result(RegSetValueEx(key.h, valueName, 0, type, static_cast<const BYTE*>(data), size));
}

HRESULT RegReadValue(HKEY root, const char* keyPath, const char* valueName, std::vector<BYTE>& out) {
  out.clear();
  Key key(root, keyPath, KEY_READ);
  if (!key) return E_FAIL;
  DWORD type = 0, size = 0;
  // Asks for the size alone first, then fetches the data into a buffer of that size. If the value
  // grows in between, the second query fails and out is left empty.
  if (RegQueryValueEx(key.h, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return E_FAIL;
  out.resize(size);
  if (RegQueryValueEx(key.h, valueName, nullptr, &type, out.data(), &size) != ERROR_SUCCESS) {
    out.clear();
    return E_FAIL;
  }
  // The second query reports the bytes it delivered, which may be fewer than first announced.
  out.resize(size);
  return S_OK;
}

HRESULT RegWriteDWORD(HKEY root, const char* keyPath, const char* valueName, DWORD value) {
  BYTE data[4];
  // Stores the lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
  // RegReadDWORD puts them together in the same order.
  for (int i = 0; i < 4; ++i) data[i] = static_cast<BYTE>(value >> (8 * i));
  return RegWriteValue(root, keyPath, valueName, data, 4, REG_DWORD);
}

HRESULT RegReadDWORD(HKEY root, const char* keyPath, const char* valueName, DWORD* value) {
  std::vector<BYTE> data;
  // The stored type is not checked: any value of at least 4 bytes is accepted and its first 4 are
  // used. value may be null to test only for that.
  if (FAILED(RegReadValue(root, keyPath, valueName, data)) || data.size() < 4) return E_FAIL;
  if (value) *value = static_cast<DWORD>(data[0]) | static_cast<DWORD>(data[1]) << 8 |
                      static_cast<DWORD>(data[2]) << 16 | static_cast<DWORD>(data[3]) << 24;
  return S_OK;
}

HRESULT RegWriteString(HKEY root, const char* keyPath, const char* valueName, const char* text) {
  const char* t = text ? text : "";
  // The size includes the terminating zero, as REG_SZ data expects.
  return RegWriteValue(root, keyPath, valueName, t, static_cast<DWORD>(std::strlen(t) + 1), REG_SZ);
}

HRESULT RegReadString(HKEY root, const char* keyPath, const char* valueName, std::string& out) {
  out.clear();
  std::vector<BYTE> data;
  if (FAILED(RegReadValue(root, keyPath, valueName, data))) return E_FAIL;
  const char* p = reinterpret_cast<const char*>(data.data());
  // Registry text may be stored without a terminating zero, so the search for it is limited to the
  // bytes received.
  out.assign(p, strnlen(p, data.size()));
  return S_OK;
}

// Each text ends in a zero and one more closes the list: a and bc take 6 bytes. Items must not be
// empty, because RegReadMultiString would take one as the end.
HRESULT RegWriteMultiString(HKEY root, const char* keyPath, const char* valueName, const strargv& list) {
  std::string data;
  for (int i = 0; i < list.argc(); ++i) {
    data += list.argv(i);
    data += '\0';
  }
  data += '\0';
  return RegWriteValue(root, keyPath, valueName, data.data(), static_cast<DWORD>(data.size()), REG_MULTI_SZ);
}

HRESULT RegReadMultiString(HKEY root, const char* keyPath, const char* valueName, strargv& list) {
  list.clear();
  std::vector<BYTE> data;
  // When the read fails, data is empty, so the loop does not run and the error is returned with an
  // empty list.
  HRESULT hr = RegReadValue(root, keyPath, valueName, data);
  const char* p = reinterpret_cast<const char*>(data.data());
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t len = strnlen(p + pos, data.size() - pos);
    if (len == 0) break;  // the first empty text ends the list
    list.add(std::string(p + pos, len));
    // Steps over the text and its zero. If the last text has no zero, pos lands past the end and
    // the loop stops.
    pos += len + 1;
  }
  return hr;
}

HRESULT RegEnumSubkeys(HKEY root, const char* keyPath, strargv& list) {
  return EnumNames(root, keyPath, list, [](HKEY k, DWORD i, char* name, DWORD* size) {
    return RegEnumKeyEx(k, i, name, size, nullptr, nullptr, nullptr, nullptr);
  });
}

HRESULT RegEnumValueNames(HKEY root, const char* keyPath, strargv& list) {
  return EnumNames(root, keyPath, list, [](HKEY k, DWORD i, char* name, DWORD* size) {
    return RegEnumValue(k, i, name, size, nullptr, nullptr, nullptr, nullptr);
  });
}

// SHDeleteKey removes the key with all its subkeys and values.
HRESULT RegDeleteTree(HKEY root, const char* keyPath) { return Result(SHDeleteKey(root, keyPath)); }

// Returns 0 for combinations it does not list, such as NT 5.2 or NT 6.0. For 4.10 the service text
// decides: exactly " A ", spaces included, gives 4, and anything else or null gives 3.
int ClassifyOSVersion(DWORD platformId, DWORD major, DWORD minor, const char* serviceText) {
  if (platformId == VER_PLATFORM_WIN32s) return 1;
  if (platformId == VER_PLATFORM_WIN32_WINDOWS && major == 4) {
    if (minor == 0) return 2;
    if (minor == 10) return serviceText && std::strcmp(serviceText, " A ") == 0 ? 4 : 3;
    if (minor == 90) return 5;
    return 0;
  }
  if (platformId == VER_PLATFORM_WIN32_NT) {
    if (major <= 3) return 6;
    if (major == 4) return 7;
    if (major == 5 && minor == 0) return 8;
    if (major == 5 && minor == 1) return 9;
  }
  return 0;
}

// Classifies fixed numbers without asking the system, so the result is 9 on every machine.
int GetOSVersionClass() { return ClassifyOSVersion(VER_PLATFORM_WIN32_NT, 5, 1, ""); }
