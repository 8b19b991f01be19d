/*
 * Implements growable pointer arrays and the string lists built on them, along with reading and
 * writing CSV fields. resizear stores bare pointers and owns only its slot block; strargv puts
 * heap copies of strings into it and frees them itself. dualargv uses the same store in pairs, key
 * in the even slot and value in the odd one, and owns only the keys; fileargv puts file attributes
 * in the value. Searches return a position counted from 1, with 0 for no match, while item access
 * counts from 0.
 */
#include "Argv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "FilePath.h"

namespace {

constexpr int kFirstBlock = 252;
// So kFirstBlock stands for 252 / 4 = 63 slots; the allocations multiply the slot count by the
// real pointer size.
constexpr int kSlotBytes = 4;  // capacity is counted as if slots were four bytes

// Null and "" are both stored as a null slot, and OrEmpty turns that back into "" on reading. The
// copy comes from strdup, so it must be released with free.
char* Dup(const char* text) {
  if (!text || !*text) return nullptr;
  char* p = strdup(text);
  if (!p) throw std::bad_alloc();
  return p;
}

const char* OrEmpty(const char* p) { return p ? p : ""; }

// Stable merge sort that stays within bounds whatever the comparator answers (an empty item
// "equals" every item, which is no strict ordering).
template <class T, class Less>
void SafeSort(std::vector<T>& v, Less less) {
  std::vector<T> tmp(v.size());
  // Sorted runs double in length with each pass; five items take passes of width 1, 2 and 4.
  for (std::size_t width = 1; width < v.size(); width *= 2) {
    for (std::size_t lo = 0; lo < v.size(); lo += 2 * width) {
      std::size_t mid = std::min(lo + width, v.size());
      std::size_t hi = std::min(lo + 2 * width, v.size());
      // The right-hand item goes first only when it is strictly less, which keeps equal items in
      // their old order.
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) tmp[k++] = less(v[j], v[i]) ? v[j++] : v[i++];
      while (i < mid) tmp[k++] = v[i++];
      while (j < hi) tmp[k++] = v[j++];
    }
    // The pass has written every place of tmp, so it becomes the input of the next one.
    v.swap(tmp);
  }
}

int CompareItems(const char* a, const char* b, bool noCase) {
  if (!a || !b) return 0;
  return noCase ? StrCmpNoCase(a, b) : std::strcmp(a, b);
}

}  // namespace

// ---- resizebuf ----

resizebuf::resizebuf(int initial) {
  assert(initial >= 0);
  if (initial > 0) resize(initial);
}

resizebuf::~resizebuf() { std::free(data); }

void resizebuf::resize(int newSize) {
  assert(newSize >= 0 && "new_size >= 0");
  if (newSize == 0) {
    std::free(data);
    data = nullptr;
    return;
  }
  // Tests data as well, because size keeps its old value after a resize to 0.
  if (data && newSize == size) return;
  // realloc accepts a null block and then acts like malloc. The result goes into p first, so a
  // failure throws with the old block still in place.
  void* p = std::realloc(data, static_cast<std::size_t>(newSize));
  if (!p) throw std::bad_alloc();
  data = p;
  size = newSize;
}

// ---- resizear ----

resizear::resizear() {
  m_slots = static_cast<void**>(std::calloc(kFirstBlock / kSlotBytes, sizeof(void*)));
  if (!m_slots) throw std::bad_alloc();
  m_size = kFirstBlock;
}

resizear::~resizear() { std::free(m_slots); }

// Makes room for one more slot and must run before any write past _x_argc. It doubles one slot
// early: with 62 items, 62 * 4 + 4 reaches 252, so the size becomes 504, or 126 slots. The block
// may move, which ends any address taken into it.
void resizear::growForOne() {
  int newSize = m_size;
  if (!m_slots || newSize == 0) newSize = kFirstBlock;
  if (_x_argc * kSlotBytes + kSlotBytes >= newSize) newSize *= 2;
  if (m_slots && newSize == m_size) return;
  auto* p = static_cast<void**>(std::realloc(m_slots, static_cast<std::size_t>(newSize / kSlotBytes) * sizeof(void*)));
  if (!p) throw std::bad_alloc();
  m_slots = p;
  m_size = newSize;
}

int resizear::add(void* p) {
  growForOne();
  m_slots[_x_argc++] = p;
  return _x_argc;
}

// An index equal to the count appends.
int resizear::insertAt(void* p, int idx) {
  assert(idx >= 0 && idx <= _x_argc);
  growForOne();
  // The ranges overlap, so memcpy would not do.
  std::memmove(m_slots + idx + 1, m_slots + idx, static_cast<std::size_t>(_x_argc - idx) * sizeof(void*));
  m_slots[idx] = p;
  return ++_x_argc;
}

// Only closes the gap and returns the new count; freeing what the slot pointed to is up to the
// caller, who must do it first.
int resizear::removeAt(int idx) {
  assert(idx >= 0 && idx < _x_argc);
  std::memmove(m_slots + idx, m_slots + idx + 1, static_cast<std::size_t>(_x_argc - idx - 1) * sizeof(void*));
  return --_x_argc;
}

// Keeps the block for reuse and frees nothing the slots point to.
void resizear::clear() { _x_argc = 0; }

// Returns the index plus 1, so that 0 can mean not found; removeValue takes the 1 off again.
int resizear::indexOf(const void* p, int start) const {
  for (int i = start < 0 ? 0 : start; i < _x_argc; ++i)
    if (m_slots[i] == p) return i + 1;
  return 0;
}

int resizear::removeValue(const void* p) {
  int i = indexOf(p, 0);
  if (!i) return 0;
  removeAt(i - 1);
  return 1;
}

// ---- strargv ----

strargv::strargv(const strargv& other) : argcargv() {
  // Reads the slots directly and copies each string, so the two lists share no memory.
  for (int i = 0; i < other.store.argc(); ++i) store.add(Dup(static_cast<const char*>(other.store.at(i))));
}

strargv& strargv::operator=(const strargv& other) {
  // Assigning a list to itself would otherwise free the strings it is about to copy.
  if (this != &other) {
    freeItems();
    store.clear();
    for (int i = 0; i < other.store.argc(); ++i) store.add(Dup(static_cast<const char*>(other.store.at(i))));
  }
  return *this;
}

strargv::~strargv() { freeItems(); }

// Leaves the freed pointers in their slots, so the caller must clear or abandon the store straight
// afterwards.
void strargv::freeItems() {
  for (int i = 0; i < store.argc(); ++i) std::free(store.at(i));
}

const char* strargv::argv(int i) const {
  assert(i >= 0 && i < argc());
  return OrEmpty(static_cast<const char*>(store.at(i)));
}

// Here i counts slots, which is why dualargv passes 2 * i. The copy is made before the old text is
// freed, so text may point into the item being replaced, and a failed allocation leaves the item
// as it was.
void strargv::setItem(int i, const char* text) {
  char* copy = Dup(text);
  std::free(store.at(i));
  store.setAt(copy, i);
}

int strargv::add(const char* text) { return store.add(Dup(text)); }

// The address points into the slot block and is good only until the list grows or its items shift.
void** strargv::itemAddress(int i) {
  assert(i >= 0 && i < argc());
  return store.data() + i;
}

void strargv::remove(int i) {
  assert(i >= 0 && i < argc());
  std::free(store.at(i));
  store.removeAt(i);
}

void strargv::clear() {
  freeItems();
  store.clear();
}

// Items before start keep their places. Only pointers are moved, no text is copied.
void strargv::sort(int start) {
  if (start < 0) start = 0;
  if (store.argc() - start < 2) return;
  std::vector<char*> v;
  for (int i = start; i < store.argc(); ++i) v.push_back(static_cast<char*>(store.at(i)));
  SafeSort(v, [](const char* a, const char* b) { return CompareItems(a, b, false) < 0; });
  for (std::size_t k = 0; k < v.size(); ++k) store.setAt(v[k], start + static_cast<int>(k));
}

void strargv::sortNoCase(int start) {
  if (start < 0) start = 0;
  if (store.argc() - start < 2) return;
  std::vector<char*> v;
  for (int i = start; i < store.argc(); ++i) v.push_back(static_cast<char*>(store.at(i)));
  SafeSort(v, [](const char* a, const char* b) { return CompareItems(a, b, true) < 0; });
  for (std::size_t k = 0; k < v.size(); ++k) store.setAt(v[k], start + static_cast<int>(k));
}

namespace {

// A result can be passed back as the next start: a match at index 2 returns 3, the index just
// after it. Null text matches nothing, and empty items take part as "".
template <class Match>
int FindIn(const strargv& list, const char* text, int start, Match match) {
  if (!text) return 0;
  for (int i = start < 0 ? 0 : start; i < list.argc(); ++i)
    if (match(list.argv(i), text)) return i + 1;
  return 0;
}

}  // namespace

int strargv::find(const char* text, int start) const {
  return FindIn(*this, text, start, [](const char* item, const char* t) { return std::strcmp(item, t) == 0; });
}

int strargv::findNoCase(const char* text, int start) const {
  return FindIn(*this, text, start, [](const char* item, const char* t) { return StrCmpNoCase(item, t) == 0; });
}

int strargv::findSubstring(const char* text, int start) const {
  return FindIn(*this, text, start, [](const char* item, const char* t) { return std::strstr(item, t) != nullptr; });
}

// Empty text is a prefix of every item, so it matches the first one looked at.
int strargv::findPrefix(const char* text, int start) const {
  return FindIn(*this, text, start,
                [](const char* item, const char* t) { return std::strncmp(item, t, std::strlen(t)) == 0; });
}

int strargv::findSubstringNoCase(const char* text, int start) const {
  return FindIn(*this, text, start, [](const char* item, const char* t) { return stristr(item, t) != nullptr; });
}

// Appends to what is already there and returns the total count, not the number of files added.
int strargv::addFiles(const char* pattern, int attrFilter, const AddFileFilter& filter) {
  FindData fd;
  for (bool more = pattern && fd.first(pattern); more; more = fd.next()) {
    if (!fd.matches(attrFilter)) continue;
    if (filter && !filter(fd.name())) continue;
    add(fd.name());
  }
  return argc();
}

BOOL strargv::load(const char* path) {
  if (!path) return FALSE;
  FileFio in;
  if (!in.open(path, "rb", 4096)) return FALSE;
  // Cleared only once the file is open, so a path that cannot be opened leaves the list unchanged.
  clear();
  char line[1024];
  while (in.readLine(line, sizeof line, TRUE, FALSE)) add(line);
  return TRUE;
}

BOOL strargv::save(const char* path) const {
  if (!path) return FALSE;
  FileFio out;
  if (!out.open(path, "wb", 4096)) return FALSE;
  for (int i = 0; i < argc(); ++i) {
    const char* item = argv(i);
    auto len = static_cast<int>(std::strlen(item));
    if (out.write(item, len) != len || out.write("\r\n", 2) != 2) return FALSE;
  }
  // The result of close counts too, so an error that shows up only then still makes the save fail.
  return out.close() ? TRUE : FALSE;
}

void strargv::splitLines(const char* text) {
  clear();
  if (!text) return;
  std::string line;
  const char* p = text;
  for (; *p; ++p) {
    // Both "\n" and "\r\n" end a line, while a lone "\r" stays in the text. "a\r\n\nb" gives "a",
    // "" and "b".
    if (*p == '\n' || (p[0] == '\r' && p[1] == '\n')) {
      add(line);
      line.clear();
      if (*p == '\r') ++p;
      continue;
    }
    if (line.size() < 1023) line += *p;  // lines are cut at 1023 bytes
  }
  // Adds a last line that has no line end; text ending in "\n" gets no extra empty item.
  if (p != text && p[-1] != '\n') add(line);
}

// Like splitLines but without the length limit. It also drops a "\r" at the very end of the text,
// which splitLines keeps.
void strargv::splitWholeLines(const std::string& text) {
  clear();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::size_t stop = end;
    if (stop > start && text[stop - 1] == '\r') --stop;
    add(text.substr(start, stop - start));
    start = end + 1;
  }
}

// The last item gets a line end too, so splitWholeLines returns the same items as long as none
// contains a line break or ends in "\r".
std::string strargv::joinLines(int start) const {
  std::string out;
  for (int i = start < 0 ? 0 : start; i < argc(); ++i) {
    out += argv(i);
    out += "\r\n";
  }
  return out;
}

int strargv::split(const char* text, char quote, char separator, BOOL trim) {
  clear();
  // Null is read as empty text, and the loop body runs at least once, so both give one empty item.
  if (!text) text = "";
  const char* cursor = text;
  // Longer fields are cut to 8191 bytes; parseCSVField still consumes the rest, so the next item
  // starts in the right place.
  char field[8192];
  do {
    parseCSVField(field, sizeof field, cursor, quote, separator, trim);
    add(field);
    if (*cursor == separator && separator) {
      ++cursor;
      if (!*cursor) {  // a trailing separator ends in one more, empty item
        add("");
        break;
      }
    }
  } while (*cursor);
  return argc();
}

// Fields are quoted only where appendCSVField finds a need.
std::string strargv::join(int start, char quote, char separator) const {
  std::string out;
  for (int i = start < 0 ? 0 : start; i < argc(); ++i) {
    if (i > start) out += separator;
    appendCSVField(out, argv(i), quote, separator, FALSE);
  }
  return out;
}

// Replaces the first entry whose name matches without regard to case, keeping its position, or
// else appends. With "volume=3" in the list, setting "Volume" to "5" turns that entry into
// "Volume=5". An entry without "=" counts as a bare name, a null value stores "key=", and the
// whole text is cut at 255 bytes.
void strargv::setKeyValue(const char* key, const char* value) {
  if (!key) return;
  char text[256];
  std::snprintf(text, sizeof text, "%s=%s", key, value ? value : "");
  for (int i = 0; i < argc(); ++i) {
    const char* item = argv(i);
    const char* eq = std::strchr(item, '=');
    std::string name = eq ? std::string(item, static_cast<std::size_t>(eq - item)) : std::string(item);
    if (StrCmpNoCase(name.c_str(), key) == 0) {
      setItem(i, text);
      return;
    }
  }
  add(text);
}

void strargv::setKeyValue(const char* key, int value) {
  char number[16];
  std::snprintf(number, sizeof number, "%d", value);
  setKeyValue(key, number);
}

// ---- dualargv ----

dualargv::dualargv(const dualargv& other) : strargv() {
  // The base is default-constructed on purpose: its copy constructor would duplicate every slot as
  // a string, values included. Keys are copied here, value pointers are shared.
  for (int i = 0; i < other.argc(); ++i) add(other.argv(i), other.value(i));
}

dualargv& dualargv::operator=(const dualargv& other) {
  if (this != &other) {
    clear();
    for (int i = 0; i < other.argc(); ++i) add(other.argv(i), other.value(i));
  }
  return *this;
}

dualargv::~dualargv() {
  freeKeys();
  store.clear();  // keeps ~strargv from freeing the values
}

void dualargv::freeKeys() {
  // Steps by two to pass over the values, which belong to the caller.
  for (int i = 0; i < store.argc(); i += 2) std::free(store.at(i));
}

const char* dualargv::argv(int i) const {
  assert(i >= 0 && i < argc());
  return OrEmpty(static_cast<const char*>(store.at(2 * i)));
}

// Two slots are added for each item, and the value is stored as given without taking ownership.
int dualargv::add(const char* key, void* value) {
  store.add(Dup(key));
  store.add(value);
  return argc();
}

int dualargv::addFiles(const char* pattern, int attrFilter, const AddFileFilter& filter) {
  FindData fd;
  for (bool more = pattern && fd.first(pattern); more; more = fd.next()) {
    if (!fd.matches(attrFilter)) continue;
    if (filter && !filter(fd.name())) continue;
    add(fd.name(), nullptr);
  }
  return argc();
}

void** dualargv::itemAddress(int i) {
  assert(i >= 0 && i < argc());
  // Gives the key's slot; the value sits in the slot right after it.
  return store.data() + 2 * i;
}

void dualargv::setKey(int i, const char* text) {
  assert(i >= 0 && i < argc());
  setItem(2 * i, text);
}

void dualargv::remove(int i) {
  assert(i >= 0 && i < argc());
  std::free(store.at(2 * i));
  store.removeAt(2 * i);
  // The same index again: removing the key has moved the value into its place.
  store.removeAt(2 * i);
}

void dualargv::clear() {
  freeKeys();
  store.clear();
}

void dualargv::swap(int i, int j) {
  assert(i >= 0 && i < argc());
  assert(j >= 0 && j < argc());
  void** s = store.data();
  // Key and value are exchanged together, so each pair stays intact.
  std::swap(s[2 * i], s[2 * j]);
  std::swap(s[2 * i + 1], s[2 * j + 1]);
}

// Lifts the pairs out, sorts by key alone and writes them back, so each value travels with its
// key. Pairs before start are not touched.
void dualargv::sortPairs(int start, bool noCase) {
  if (start < 0) start = 0;
  if (argc() - start < 2) return;
  using Pair = std::pair<char*, void*>;
  std::vector<Pair> v;
  for (int i = start; i < argc(); ++i) v.emplace_back(static_cast<char*>(store.at(2 * i)), store.at(2 * i + 1));
  SafeSort(v, [noCase](const Pair& a, const Pair& b) { return CompareItems(a.first, b.first, noCase) < 0; });
  for (std::size_t k = 0; k < v.size(); ++k) {
    int i = start + static_cast<int>(k);
    store.setAt(v[k].first, 2 * i);
    store.setAt(v[k].second, 2 * i + 1);
  }
}

void dualargv::sort(int start) { sortPairs(start, false); }

void dualargv::sortNoCase(int start) { sortPairs(start, true); }

// ---- fileargv ----

int fileargv::addFiles(const char* pattern, int attrFilter, const AddFileFilter& filter) {
  FindData fd;
  for (bool more = pattern && fd.first(pattern); more; more = fd.next()) {
    if (!fd.matches(attrFilter)) continue;
    if (filter && !filter(fd.name())) continue;
    // The attribute bits themselves are stored in the pointer, with nothing allocated. The value
    // must be cast back to an integer and never followed as an address.
    add(fd.name(), reinterpret_cast<void*>(static_cast<std::uintptr_t>(fd.attributes())));
  }
  return argc();
}

// ---- CSV fields ----

void parseCSVField(char* out, int outSize, const char*& cursor, char quote, char separator, BOOL trim) {
  // Without room for even the terminator, nothing is written and the cursor does not move.
  if (outSize <= 0) return;
  const char* p = cursor ? cursor : "";
  int n = 0;
  bool full = false;  // once something did not fit, the rest is consumed and dropped
  auto put = [&](char c) {
    if (full) return;
    // A newline is written as "\r\n", and only when both bytes fit beside the terminator, so a cut
    // field never ends in half a pair.
    if (c == '\n') {
      if (n + 2 <= outSize - 1) {
        out[n++] = '\r';
        out[n++] = '\n';
      } else {
        full = true;
      }
    } else if (n < outSize - 1) {
      out[n++] = c;
    } else {
      full = true;
    }
  };
  if (trim)
    while (*p == ' ' || *p == '\t') ++p;
  if (quote && *p == quote) {
    ++p;
    while (*p) {
      if (*p == quote) {
        // Two quotes in a row stand for one, and a single quote ends the field: "say ""hi""" is
        // read as say "hi".
        if (p[1] == quote) {
          put(quote);
          p += 2;
          continue;
        }
        ++p;
        break;
      }
      put(*p++);
    }
  } else {
    while (*p && *p != separator) put(*p++);
  }
  out[n] = '\0';
  // Works on the finished field, so blanks at the end of quoted text go as well, while those just
  // after the opening quote stay.
  if (trim)
    while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '\t')) out[--n] = '\0';
  // The cursor is left on the separator, which the caller has to skip, or just after a closing
  // quote.
  if (cursor) cursor = p;
}

// The buffer has one byte more than maxLen for the terminator. The input ends at its first zero
// byte, so strlen finds the true length.
std::string parseCSVField(const char*& cursor, char quote, char separator, BOOL trim, int maxLen) {
  std::string buf(static_cast<std::size_t>(maxLen) + 1, '\0');
  parseCSVField(buf.data(), maxLen + 1, cursor, quote, separator, trim);
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

void appendCSVField(std::string& out, const char* text, char quote, char separator, BOOL force) {
  if (!text) return;
  // The zero checks matter: strchr looking for '\0' finds the end of the string, so every field
  // would seem to need quotes.
  bool needs = force || (separator && std::strchr(text, separator)) || (quote && std::strchr(text, quote)) ||
               std::strchr(text, '\r');
  if (!needs) {
    out += text;
    return;
  }
  out += quote;
  for (const char* p = text; *p; ++p) {
    // Dropped because parseCSVField puts a "\r" before each "\n" when the field is read back.
    if (*p == '\r') continue;
    // Doubled so that the reader does not take it for the closing quote: a"b is written as "a""b".
    if (*p == quote) out += quote;
    out += *p;
  }
  out += quote;
}
