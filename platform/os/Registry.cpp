/*
 * Keeps a tree of keys with typed values in one text file and serves the Windows registry calls
 * from it. A call turns its handle into a full path with Resolve, then ReadStore or EditStore
 * locks and loads the whole file and runs a lambda on it; EditStore writes the file back when the
 * lambda reports a change. Handles hold just a path, so a key deleted by another process is
 * noticed at the next call. The set of open handles is shared by the threads of the process under
 * a mutex, while the file lock keeps processes apart.
 */
#include "platform/os/Registry.h"

#include "platform/core/Folders.h"
#include "platform/os/FileLock.h"
#include "platform/os/Profile.h"
#include "platform/core/Text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

// What a handle from NewHandle points to. It refers to no Key, because a Store lives no longer
// than the call that loaded it.
struct HKEY__ {
  std::string path;  // root name + "\" + subkey path, as opened
};

namespace platform {
namespace {

// One value of a key. The data is raw bytes and may hold NULs; strings set through RegSetValueEx
// include their final NUL.
struct Value {
  std::string name;
  DWORD type = REG_NONE;
  std::string data;
};

struct Key {
  std::string path;  // with the case it was created with
  // In the order they were added; RegEnumValue counts through them by index.
  std::vector<Value> values;
};

// The whole store: keys by lower-case full path.
struct Store {
  // The sorting matters: the keys below one path lie next to each other, which Children,
  // HasChildren and EraseTree rely on.
  std::map<std::string, Key> keys;

  // Keeps each name on one line of the file: a quote or backslash gets a backslash before it, and
  // a control character becomes \x and two hex digits, so a line feed is written as \x0a. Bytes
  // from 0x80 up stay as they are.
  static std::string Escape(const std::string& s) {
    static const char* hex = "0123456789abcdef";
    std::string out = "\"";
    // Taken as unsigned, since a negative char would pass for a control character below.
    for (unsigned char c : s) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20 || c == 0x7f) {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
      } else {
        out += static_cast<char>(c);
      }
    }
    return out + "\"";
  }

  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Reads a quoted, escaped string at p; false on malformed text.
  static bool Unescape(const std::string& line, size_t& p, std::string& out) {
    out.clear();
    if (p >= line.size() || line[p] != '"') return false;
    // On success p ends one past the closing quote, where the caller goes on reading.
    for (++p; p < line.size(); ++p) {
      char c = line[p];
      if (c == '"') {
        ++p;
        return true;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (++p >= line.size()) return false;
      if (line[p] == 'x') {
        if (p + 2 >= line.size()) return false;
        int hi = HexDigit(line[p + 1]), lo = HexDigit(line[p + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        // Leaves p on the second digit; the loop's own step moves past it.
        p += 2;
      } else {
        // Any other character after a backslash stands for itself, which undoes what Escape does
        // to quotes and backslashes.
        out += line[p];
      }
    }
    // The line ended before the closing quote.
    return false;
  }

  // Writes a "k" line for each key, followed by a "v" line for each of its values with type, name
  // and data in hex. A value N of type 1 with the bytes of "Hi" and a NUL becomes: v 1 "N" 486900
  std::string Text() const {
    static const char* hex = "0123456789abcdef";
    // Parse does not check this line; it begins with neither "k " nor "v " and is passed over.
    std::string out = "HalvioRegistry 1\n";
    for (const auto& [lk, key] : keys) {
      out += "k " + Escape(key.path) + "\n";
      for (const auto& v : key.values) {
        out += "v " + std::to_string(v.type) + " " + Escape(v.name) + " ";
        for (unsigned char c : v.data) {
          out += hex[c >> 4];
          out += hex[c & 15];
        }
        out += "\n";
      }
    }
    return out;
  }

  // A damaged line is skipped rather than losing the rest of the store.
  void Parse(const std::string& text) {
    keys.clear();
    // Points into the map, whose entries stay in place while others are added.
    Key* current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t nl = text.find('\n', pos);
      std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
      pos = nl == std::string::npos ? text.size() : nl + 1;
      size_t p = 2;
      std::string s;
      if (line.rfind("k ", 0) == 0) {
        // Cleared first, so that the values after a damaged key line are dropped instead of
        // landing in the key before it.
        current = nullptr;
        if (!Unescape(line, p, s) || s.empty()) continue;
        // A key that appears twice is merged into one entry with the later spelling.
        Key& k = keys[LowerAscii(s)];
        k.path = s;
        current = &k;
      } else if (line.rfind("v ", 0) == 0 && current) {
        Value v;
        auto [end, ec] = std::from_chars(line.data() + 2, line.data() + line.size(), v.type);
        // Catches both a missing number and one too large for the type.
        if (ec != std::errc()) continue;
        p = static_cast<size_t>(end - line.data());
        if (p >= line.size() || line[p] != ' ') continue;
        ++p;
        if (!Unescape(line, p, v.name) || p >= line.size() || line[p] != ' ') continue;
        bool ok = true;
        for (++p; p < line.size(); p += 2) {
          // An odd number of digits leaves the last one without a partner, so the value is
          // dropped. No digits at all is valid and means empty data.
          int hi = HexDigit(line[p]), lo = p + 1 < line.size() ? HexDigit(line[p + 1]) : -1;
          if (hi < 0 || lo < 0) {
            ok = false;
            break;
          }
          v.data += static_cast<char>(hi * 16 + lo);
        }
        if (ok) current->values.push_back(std::move(v));
      }
    }
  }

  Key* Get(const std::string& path) {
    // The pointer returned is good only while this Store lives and the key is not erased.
    auto it = keys.find(LowerAscii(path));
    return it == keys.end() ? nullptr : &it->second;
  }

  // Creates the key and its missing parents.
  Key& Make(const std::string& path) {
    size_t slash = 0;
    // For "HKEY_USERS\A\B" this makes the root and "HKEY_USERS\A"; the key itself follows after
    // the loop. An empty path marks an entry that was only just made, so existing keys keep their
    // spelling.
    while ((slash = path.find('\\', slash + 1)) != std::string::npos) {
      Key& parent = keys[LowerAscii(path.substr(0, slash))];
      if (parent.path.empty()) parent.path = path.substr(0, slash);
    }
    Key& k = keys[LowerAscii(path)];
    if (k.path.empty()) k.path = path;
    return k;
  }

  std::vector<std::string> Children(const std::string& path) const {
    // The trailing backslash keeps a key "Soft" from taking in "Software".
    std::string prefix = LowerAscii(path) + "\\";
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (auto it = keys.lower_bound(prefix); it != keys.end() && it->first.rfind(prefix, 0) == 0; ++it) {
      // Deeper keys are cut to their first part, so A and A\x both give A, and the set lets it
      // through once.
      std::string rest = it->second.path.substr(prefix.size());
      std::string child = rest.substr(0, rest.find('\\'));
      if (seen.insert(LowerAscii(child)).second) out.push_back(child);
    }
    // Ignoring case, which gives RegEnumKeyEx a steady order to count in as long as the keys do
    // not change.
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return LowerAscii(a) < LowerAscii(b); });
    return out;
  }

  bool HasChildren(const std::string& path) const {
    std::string prefix = LowerAscii(path) + "\\";
    // The first key not less than the prefix: if this one does not start with it, none does.
    auto it = keys.lower_bound(prefix);
    return it != keys.end() && it->first.rfind(prefix, 0) == 0;
  }

  void EraseTree(const std::string& path) {
    std::string lower = LowerAscii(path), prefix = lower + "\\";
    // Erased on its own, because key and subtree need not be neighbours: "a 2" sorts between "a"
    // and "a\x", as a blank comes before a backslash.
    keys.erase(lower);
    for (auto it = keys.lower_bound(prefix); it != keys.end() && it->first.rfind(prefix, 0) == 0;) it = keys.erase(it);
  }
};

// Guards liveHandles, and with it the reading of a handle's path against a close on another
// thread.
std::mutex handlesMutex;
// Handles given out and not yet closed. One that is not in here is refused by its pointer value
// alone, without being read.
std::set<HKEY> liveHandles;

// The roots are fixed handle values, told apart by comparison; they are neither allocated nor
// entered in liveHandles.
const char* RootName(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
  if (key == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (key == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  if (key == HKEY_USERS) return "HKEY_USERS";
  return nullptr;
}

// Full path of key + subKey; false for a handle that is not ours.
bool Resolve(HKEY key, const char* subKey, std::string& out) {
  if (const char* root = RootName(key)) {
    out = root;
  } else {
    std::lock_guard<std::mutex> lock(handlesMutex);
    if (!liveHandles.count(key)) return false;
    // Copied while the mutex is held, since RegCloseKey may delete the handle as soon as it is
    // free.
    out = key->path;
  }
  if (subKey) {
    std::string s(subKey);
    size_t p = 0;
    while (p <= s.size()) {
      size_t q = s.find('\\', p);
      std::string part = s.substr(p, q == std::string::npos ? std::string::npos : q - p);
      // Empty parts are dropped, so leading, doubled and trailing backslashes do no harm. A result
      // therefore holds a backslash only when it lies below a root, which is how the calls further
      // down recognise a bare root.
      if (!part.empty()) out += "\\" + part;
      if (q == std::string::npos) break;
      p = q + 1;
    }
  }
  return true;
}

HKEY NewHandle(const std::string& path) {
  // The caller owns the handle until RegCloseKey deletes it.
  HKEY h = new HKEY__{path};
  std::lock_guard<std::mutex> lock(handlesMutex);
  liveHandles.insert(h);
  return h;
}

// The store's place without making its folder: reading a missing store makes nothing.
std::string StorePathForReading() { return ConfigDirPath() + "/registry.dat"; }

void Load(Store& store) {
  std::string text;
  if (ReadWholeFile(StorePathForReading(), text)) store.Parse(text);
}

template <typename Read>
LONG ReadStore(Read read) {
  std::string path = StorePathForReading();
  FileLock lock(path, false);
  Store store;
  Load(store);
  return read(store);
}

// The edit returns its result; the store is written only when it changed something.
template <typename Edit>
LONG EditStore(Edit edit) {
  std::string path = RegistryStorePath();
  // Loading, editing and replacing share one exclusive lock, so no other writer's change is lost
  // in between.
  FileLock lock(path, true);
  if (!lock.held()) return ERROR_CANTWRITE;
  Store store;
  Load(store);
  bool changed = false;
  LONG rc = edit(store, changed);
  // The edit works on a copy in memory, so the file stays as it was when the edit or the write
  // fails.
  if (rc == ERROR_SUCCESS && changed && !ReplaceFileAtomically(path, store.Text())) return ERROR_CANTWRITE;
  return rc;
}

Value* FindValue(Key& key, const char* name) {
  // A null name means the same as an empty one: the key's unnamed value.
  std::string n = name ? name : "";
  for (auto& v : key.values)
    if (EqualsNoCase(v.name, n)) return &v;
  return nullptr;
}

// Without a buffer, *size just receives the length. With 6 bytes of data and room for 4, nothing
// is copied, *size becomes 6 and ERROR_MORE_DATA is returned, so the caller can come back with
// enough room.
LONG CopyOut(const std::string& src, BYTE* data, DWORD* size) {
  if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  DWORD need = static_cast<DWORD>(src.size());
  if (data && *size < need) {
    *size = need;
    return ERROR_MORE_DATA;
  }
  if (data) std::memcpy(data, src.data(), need);
  *size = need;
  return ERROR_SUCCESS;
}

LONG CopyName(const std::string& name, char* out, DWORD* size) {
  if (!out || !size) return ERROR_INVALID_PARAMETER;
  // On entry *size counts the NUL, on return it does not: "Run" needs 4 and gives back 3. When the
  // name does not fit, *size is left alone, unlike in CopyOut.
  if (*size <= name.size()) return ERROR_MORE_DATA;
  std::memcpy(out, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

}  // namespace

std::string RegistryStorePath() { return ConfigDir() + "/registry.dat"; }

bool RemoveRegistryStoreIfEmpty() {
  const std::string path = StorePathForReading();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return true;
  {
    FileLock lock(path, true);
    if (!lock.held()) return false;
    Store store;
    Load(store);
    // Bare roots without values still count as empty, since Make leaves them behind as parents.
    // Any key below a root keeps the store, even one without values.
    for (const auto& [name, key] : store.keys)
      if (!key.values.empty() || name.find('\\') != std::string::npos) return false;
    if (::unlink(path.c_str()) != 0) return false;
    ::unlink((path + ".lock").c_str());
  }
  // rmdir removes only empty folders, so one with other files in it stays, and the result is true
  // all the same. The inner folder has to go first.
  const std::string config = ConfigDirPath();
  ::rmdir((config + "/Services").c_str());
  ::rmdir(config.c_str());
  return true;
}

bool RegGetString(HKEY root, const std::string& subKey, const std::string& valueName, std::string& out) {
  HKEY key;
  if (RegOpenKeyEx(root, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  bool ok = false;
  // The first query asks for the size, the second fetches the bytes. The store is read anew each
  // time: if the value grew in between, the second fails and so does this call; if it shrank, the
  // resize below cuts the buffer.
  if (RegQueryValueEx(key, valueName.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::string buf(size, '\0');
    if (RegQueryValueEx(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) ==
        ERROR_SUCCESS) {
      buf.resize(size);
      if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // Cut at the first NUL, which the stored bytes normally include.
        out = buf.substr(0, buf.find('\0'));
        ok = true;
      } else if (type == REG_DWORD && size == 4) {
        DWORD d;
        std::memcpy(&d, buf.data(), 4);
        // A number is given as unsigned decimal text; types other than these fail and leave out
        // untouched.
        out = std::to_string(d);
        ok = true;
      }
    }
  }
  RegCloseKey(key);
  return ok;
}

bool RegSetString(HKEY root, const std::string& subKey, const std::string& valueName, const std::string& value) {
  HKEY key;
  if (RegCreateKeyEx(root, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  // The size takes in the final NUL.
  LONG rc = RegSetValueEx(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

}  // namespace platform

using namespace platform;

LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD, REGSAM, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::string path;
  if (!Resolve(key, subKey, path)) return ERROR_INVALID_HANDLE;
  // The roots always exist.
  if (path.find('\\') != std::string::npos) {
    // Opening needs the key to exist; RegCreateKeyEx is the call that makes it.
    LONG rc = ReadStore([&](Store& s) { return s.Get(path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND; });
    if (rc != ERROR_SUCCESS) return rc;
  }
  *result = NewHandle(path);
  return ERROR_SUCCESS;
}

LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD, const char*, DWORD, REGSAM, void*, HKEY* result,
                    DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::string path;
  if (!Resolve(key, subKey, path)) return ERROR_INVALID_HANDLE;
  bool created = false;
  // Looking and creating happen under one lock, so of two processes that ask at once only one is
  // told that the key is new.
  LONG rc = EditStore([&](Store& s, bool& changed) {
    // With changed still false, EditStore writes nothing for a root or an existing key.
    if (path.find('\\') == std::string::npos || s.Get(path)) return ERROR_SUCCESS;
    s.Make(path);
    created = changed = true;
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS) return rc;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewHandle(path);
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  if (RootName(key)) return ERROR_SUCCESS;
  {
    std::lock_guard<std::mutex> lock(handlesMutex);
    // A second close of the same handle ends here, before the delete.
    if (!liveHandles.erase(key)) return ERROR_INVALID_HANDLE;
  }
  delete key;
  return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  std::string path;
  if (!Resolve(key, nullptr, path)) return ERROR_INVALID_HANDLE;
  return ReadStore([&](Store& s) {
    Key* k = s.Get(path);
    // A root always exists even without an entry, so there only the value is missing; any other
    // key was there when the handle was opened and has been deleted since.
    if (!k) return path.find('\\') == std::string::npos ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    Value* v = FindValue(*k, valueName);
    if (!v) return ERROR_FILE_NOT_FOUND;
    // Set before the copy, so a caller that only asks for the size, or whose buffer is too small,
    // learns the type as well.
    if (type) *type = v->type;
    return CopyOut(v->data, data, size);
  });
}

LONG RegSetValueEx(HKEY key, const char* valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
  std::string path;
  if (!Resolve(key, nullptr, path)) return ERROR_INVALID_HANDLE;
  if (path.find('\\') == std::string::npos) return ERROR_ACCESS_DENIED;
  if (!data && size) return ERROR_INVALID_PARAMETER;
  std::string bytes(reinterpret_cast<const char*>(data), data ? size : 0);
  // Strings are stored with a final NUL even when the caller's size left it out; an empty one
  // becomes a single NUL byte.
  if ((type == REG_SZ || type == REG_EXPAND_SZ) && (bytes.empty() || bytes.back() != '\0')) bytes += '\0';
  return EditStore([&](Store& s, bool& changed) {
    Key* k = s.Get(path);
    // A write does not bring back a key that was deleted while the handle was open.
    if (!k) return ERROR_KEY_DELETED;
    Value* v = FindValue(*k, valueName);
    if (!v) {
      k->values.push_back(Value{valueName ? valueName : "", type, bytes});
    } else {
      v->type = type;
      v->data = bytes;
    }
    changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValue(HKEY key, const char* valueName) {
  std::string path;
  if (!Resolve(key, nullptr, path)) return ERROR_INVALID_HANDLE;
  return EditStore([&](Store& s, bool& changed) {
    Key* k = s.Get(path);
    if (!k) return ERROR_FILE_NOT_FOUND;
    Value* v = FindValue(*k, valueName);
    if (!v) return ERROR_FILE_NOT_FOUND;
    // v points into the vector, so its distance from the start is the index to erase.
    k->values.erase(k->values.begin() + (v - k->values.data()));
    changed = true;
    return ERROR_SUCCESS;
  });
}

namespace {
LONG DeleteKey(HKEY key, const char* subKey, bool tree) {
  std::string path;
  if (!Resolve(key, subKey, path)) return ERROR_INVALID_HANDLE;
  // A null or empty subKey means the key itself, which may be deleted this way unless it is a
  // root.
  if (path.find('\\') == std::string::npos) return ERROR_ACCESS_DENIED;
  return EditStore([&](Store& s, bool& changed) {
    if (!s.Get(path)) return ERROR_FILE_NOT_FOUND;
    // Without tree, a key that still has subkeys is refused, so EraseTree then removes just the
    // one key.
    if (!tree && s.HasChildren(path)) return ERROR_ACCESS_DENIED;
    s.EraseTree(path);
    changed = true;
    return ERROR_SUCCESS;
  });
}
}  // namespace

LONG RegDeleteKey(HKEY key, const char* subKey) { return DeleteKey(key, subKey, false); }

LONG SHDeleteKey(HKEY key, const char* subKey) { return DeleteKey(key, subKey, true); }

LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD*, char*, DWORD*, void*) {
  std::string path;
  if (!Resolve(key, nullptr, path)) return ERROR_INVALID_HANDLE;
  return ReadStore([&](Store& s) {
    // The list is built anew for each call, so deleting child 0 moves child 1 to index 0; a caller
    // that deletes while counting upwards would skip some.
    auto children = s.Children(path);
    if (index >= children.size()) return ERROR_NO_MORE_ITEMS;
    return CopyName(children[index], name, nameSize);
  });
}

LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD*, DWORD* type, BYTE* data,
                  DWORD* dataSize) {
  std::string path;
  if (!Resolve(key, nullptr, path)) return ERROR_INVALID_HANDLE;
  return ReadStore([&](Store& s) {
    Key* k = s.Get(path);
    if (!k || index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = k->values[index];
    // The name goes first: if it does not fit, type and data are left untouched.
    LONG rc = CopyName(v.name, name, nameSize);
    if (rc != ERROR_SUCCESS) return rc;
    if (type) *type = v.type;
    return CopyOut(v.data, data, dataSize);
  });
}
