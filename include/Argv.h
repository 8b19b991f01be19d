// String lists, key/value lists, owned-object arrays and the CSV field reader and writer.
#pragma once

#include <cassert>
#include <cstddef>
#include <functional>
#include <string>

#include "StrUtil.h"
#include "platform/core/Types.h"

// A growable heap block of bytes.
class resizebuf {
 public:
  explicit resizebuf(int size = 0);
  resizebuf(const resizebuf&) = delete;
  resizebuf& operator=(const resizebuf&) = delete;
  virtual ~resizebuf();

  // 0 frees the block (the size is kept); otherwise allocates or reallocates, contents kept.
  void resize(int newSize);

  void* data = nullptr;
  int size = 0;
};

// A counted store of pointers. Capacity is counted as four bytes a slot: the first block is
// 252 bytes (63 slots, 62 used before the first doubling), then the byte size doubles.
class resizear {
 public:
  resizear();
  resizear(const resizear&) = delete;
  resizear& operator=(const resizear&) = delete;
  virtual ~resizear();

  virtual int removeAt(int idx);  // returns the new count
  virtual void clear();           // count 0; the block is kept

  int add(void* p);                   // returns the new count
  int insertAt(void* p, int idx);     // idx 0..count; returns the new count
  int indexOf(const void* p, int start = 0) const;  // index + 1, or 0
  int removeValue(const void* p);     // 1 when removed, 0 when absent
  void* at(int idx) const {
    assert(idx >= 0 && idx < _x_argc);
    return m_slots[idx];
  }
  void setAt(void* p, int idx) {  // replaces without freeing
    assert(idx >= 0 && idx < _x_argc);
    m_slots[idx] = p;
  }
  int argc() const { return _x_argc; }
  int byteSize() const { return m_size; }
  void** data() { return m_slots; }
  void* const* data() const { return m_slots; }

 protected:
  void growForOne();

  int _x_argc = 0;
  void** m_slots = nullptr;
  int m_size = 0;  // nominal bytes, four per slot
};

// The abstract string list: a count and item i.
class argcargv {
 public:
  virtual ~argcargv() = default;
  virtual int argc() const = 0;
  virtual const char* argv(int i) const = 0;

  // Empties the box, then adds items start..argc-1 in order. Works with any box that has
  // ResetContent and AddString (the combo and list boxes of the window layer).
  template <class Box>
  void fillComboBox(Box& box, int start = 0) const {
    box.ResetContent();
    for (int i = start; i < argc(); ++i) box.AddString(argv(i));
  }
  template <class Box>
  void fillListBox(Box& box, int start = 0) const {
    fillComboBox(box, start);
  }
};

// Callback of addFiles: the name is added when it returns nonzero.
using AddFileFilter = std::function<int(const char* name)>;

// A list of owned heap copies of texts; an empty text is stored as null and reads as "".
class strargv : public argcargv {
 public:
  strargv() = default;
  strargv(const strargv& other);
  strargv& operator=(const strargv& other);
  ~strargv() override;

  int argc() const override { return store.argc(); }
  const char* argv(int i) const override;
  const char* operator[](int i) const { return argv(i); }

  // Adds the names that a search pattern ("dir/*.mp3") yields and that pass the attribute
  // filter (see FindData::matches) and the callback; nothing is cleared. Returns argc.
  virtual int addFiles(const char* pattern, int attrFilter = 0, const AddFileFilter& filter = {});
  virtual void sort(int start = 0);
  virtual void sortNoCase(int start = 0);
  virtual void** itemAddress(int i);
  virtual void remove(int i);
  virtual void clear();

  int add(const char* text);
  int add(const std::string& text) { return add(text.c_str()); }

  // Searches from start; each returns the item's index + 1, or 0.
  int find(const char* text, int start = 0) const;
  int findNoCase(const char* text, int start = 0) const;
  int findSubstring(const char* text, int start = 0) const;
  int findPrefix(const char* text, int start = 0) const;
  int findSubstringNoCase(const char* text, int start = 0) const;

  // One item per line; lines end at CR LF (a lone LF stays in the item unless it starts the
  // line); lines over 1023 bytes become several items. 1 when the file was read, else 0.
  BOOL load(const char* path);
  // Every item followed by CR LF. 1 when written, else 0.
  BOOL save(const char* path) const;

  // Splits at CR LF or LF (a lone CR stays in the line); the rest after the last break is the
  // last item.
  void splitLines(const char* text);
  // As splitLines, but every line whole however long (a cut one could name another file).
  void splitWholeLines(const std::string& text);
  std::string joinLines(int start = 0) const;  // each item followed by CR LF

  // CSV: clears and adds every field (empty ones as null); an empty text gives one empty item.
  int split(const char* text, char quote = '"', char separator = ',', BOOL trim = FALSE);
  std::string join(int start = 0, char quote = '"', char separator = ',') const;

  // Replaces the first "key=..." item (key compared whole, ignoring case) or appends.
  void setKeyValue(const char* key, const char* value);
  void setKeyValue(const char* key, int value);
  void setKeyIntValue(const char* key, int value) { setKeyValue(key, value); }

  resizear store;

 protected:
  void freeItems();
  void setItem(int i, const char* text);  // replaces the owned copy in slot i
};

// Pairs of an owned key text and a value that the list does not own.
class dualargv : public strargv {
 public:
  dualargv() = default;
  dualargv(const dualargv& other);
  dualargv& operator=(const dualargv& other);
  ~dualargv() override;

  int argc() const override { return store.argc() / 2; }
  const char* argv(int i) const override;  // key i
  int addFiles(const char* pattern, int attrFilter = 0, const AddFileFilter& filter = {}) override;
  void sort(int start = 0) override;
  void sortNoCase(int start = 0) override;
  void** itemAddress(int i) override;  // address of the pair's key slot
  void remove(int i) override;
  void clear() override;
  virtual void setKey(int i, const char* text);

  int add(const char* key, void* value);
  void* value(int i) const {
    assert(i >= 0 && i < argc());
    return store.at(2 * i + 1);
  }
  void setValue(int i, void* value) {
    assert(i >= 0 && i < argc());
    store.setAt(value, 2 * i + 1);
  }
  void swap(int i, int j);

 protected:
  void freeKeys();
  void sortPairs(int start, bool noCase);
};

// Pairs of a file name and its attribute byte.
class fileargv : public dualargv {
 public:
  fileargv() = default;
  ~fileargv() override = default;
  int addFiles(const char* pattern, int attrFilter = 0, const AddFileFilter& filter = {}) override;
  int attributes(int i) const { return static_cast<int>(reinterpret_cast<std::uintptr_t>(value(i))); }
};

// A dualargv whose values are objects of type T that it owns.
template <class T>
class ownerdualargv : public dualargv {
 public:
  ownerdualargv() = default;
  ownerdualargv(const ownerdualargv&) = delete;
  ownerdualargv& operator=(const ownerdualargv&) = delete;
  ~ownerdualargv() override { clear(); }

  int add(const char* key, T* value) { return dualargv::add(key, value); }
  T* value(int i) const { return static_cast<T*>(dualargv::value(i)); }
  void remove(int i) override {
    assert(i >= 0 && i < argc());
    delete value(i);
    dualargv::remove(i);
  }
  void clear() override {
    for (int i = 0; i < argc(); ++i) delete value(i);
    dualargv::clear();
  }
};

// An array of objects of type T that it owns.
template <class T>
class ownerarray {
 public:
  ownerarray() = default;
  ownerarray(const ownerarray&) = delete;
  ownerarray& operator=(const ownerarray&) = delete;
  virtual int removeAt(int i) {
    assert(i >= 0 && i < store.argc());
    delete at(i);
    return store.removeAt(i);
  }
  virtual ~ownerarray() { deleteAll(); }
  virtual void deleteAll() {
    for (int i = 0; i < store.argc(); ++i) delete at(i);
    store.clear();
  }

  int add(T* p) { return store.add(p); }
  int insertAt(T* p, int i) { return store.insertAt(p, i); }
  T* at(int i) const { return static_cast<T*>(store.at(i)); }
  T* operator[](int i) const { return at(i); }
  int argc() const { return store.argc(); }
  int indexOf(const T* p, int start = 0) const { return store.indexOf(p, start); }
  // Takes object i out of the array without deleting it.
  T* detach(int i) {
    T* p = at(i);
    store.removeAt(i);
    return p;
  }

  resizear store;
};

// Reads one CSV field at cursor into out (at most outSize - 1 bytes, NUL-terminated) and
// advances the cursor; a quoted field may hold the separator, a doubled quote reads as one,
// a line feed is stored as CR LF. The separator after the field is not consumed.
void parseCSVField(char* out, int outSize, const char*& cursor, char quote, char separator, BOOL trim);
std::string parseCSVField(const char*& cursor, char quote, char separator, BOOL trim, int maxLen = 8191);

// Appends one CSV field to out: quoted (carriage returns dropped, quotes doubled) when forced
// or when the text holds the separator, the quote or a carriage return. Null writes nothing.
void appendCSVField(std::string& out, const char* text, char quote, char separator, BOOL force = FALSE);
