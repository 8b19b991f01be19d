// A text of a record kept in a shared pool instead of a heap block of its own: over a library
// of 100,000 tracks, the string objects and the blocks' headers and rounding cost as much as a
// third of the texts themselves.
#pragma once

#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

// Holds one pointer to a text that ends in a 0 byte, or null for an empty text. Store makes every
// text the object comes to own, apart from those taken over by a move, and Release gives it back
// on destruction, reassignment or clear. Each object owns its text alone, so a copy stores the
// text again while a move hands the pointer over. Readers go through view(), whose result and
// c_str() hold until the object is next changed or destroyed.
class PooledText {
 public:
  PooledText() = default;
  explicit PooledText(std::string_view text) : m_text(Store(text)) {}
  PooledText(const PooledText& other) : PooledText(other.view()) {}
  // Taking the pointer needs neither a copy nor the pool's lock; the other object must be set to
  // null or both destructors would release the same text.
  PooledText(PooledText&& other) noexcept : m_text(other.m_text) { other.m_text = nullptr; }
  ~PooledText() { Release(m_text); }

  PooledText& operator=(std::string_view text) {
    if (text.data() != m_text || text.size() != size()) {
      // The new text is stored before the old one goes, as it may be a view into it, such as a
      // suffix of this very text. If Store throws, the old text is still in place.
      char* stored = Store(text);
      Release(m_text);
      m_text = stored;
    }
    return *this;
  }
  PooledText& operator=(const std::string& text) { return *this = std::string_view(text); }
  PooledText& operator=(const char* text) { return *this = std::string_view(text ? text : ""); }
  PooledText& operator=(const PooledText& other) { return *this = other.view(); }
  PooledText& operator=(PooledText&& other) noexcept {
    if (this != &other) {
      Release(m_text);
      m_text = other.m_text;
      other.m_text = nullptr;
    }
    return *this;
  }
  // The sum is built in a string of its own first, so more may point into this text.
  PooledText& operator+=(std::string_view more) { return *this = str() + std::string(more); }

  // This is not null even for an empty text, unlike the data() of view().
  const char* c_str() const { return m_text ? m_text : ""; }
  const char* data() const { return c_str(); }
  // No length is kept, so each call walks the whole text.
  std::size_t size() const { return m_text ? std::strlen(m_text) : 0; }
  std::size_t length() const { return size(); }
  bool empty() const { return !m_text; }
  void clear() { *this = std::string_view(); }
  // The text must not be empty, as for back() of a string_view.
  char back() const { return view().back(); }
  std::string_view view() const { return m_text ? std::string_view(m_text) : std::string_view(); }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }  // NOLINT: used where a text is read
  operator std::string() const { return str(); }        // NOLINT
  std::size_t find(std::string_view part, std::size_t from = 0) const { return view().find(part, from); }
  std::size_t find(char c, std::size_t from = 0) const { return view().find(c, from); }
  std::size_t rfind(std::string_view part, std::size_t from = std::string_view::npos) const {
    return view().rfind(part, from);
  }
  std::size_t rfind(char c, std::size_t from = std::string_view::npos) const { return view().rfind(c, from); }
  // A from beyond the size throws std::out_of_range; from equal to the size gives an empty string.
  std::string substr(std::size_t from, std::size_t count = std::string_view::npos) const {
    return std::string(view().substr(from, count));
  }
  int compare(std::string_view other) const { return view().compare(other); }
  int compare(std::size_t from, std::size_t count, std::string_view other) const {
    return view().compare(from, count, other);
  }

  friend bool operator==(const PooledText& a, const PooledText& b) { return a.view() == b.view(); }
  friend bool operator==(const PooledText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const PooledText& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const PooledText& a, const char* b) { return a.view() == std::string_view(b ? b : ""); }
  // Bytes compare as unsigned values, so 0xC3 comes after 'z'.
  friend auto operator<=>(const PooledText& a, const PooledText& b) { return a.view() <=> b.view(); }
  friend auto operator<=>(const PooledText& a, std::string_view b) { return a.view() <=> b; }
  friend std::string operator+(const PooledText& a, std::string_view b) { return a.str().append(b); }
  friend std::string operator+(const PooledText& a, const char* b) { return a.str().append(b); }
  friend std::string operator+(const PooledText& a, const std::string& b) { return a.str().append(b); }
  friend std::string operator+(const PooledText& a, const PooledText& b) { return a.str().append(b.view()); }
  friend std::string operator+(const PooledText& a, char b) { return a.str() + b; }
  friend std::string operator+(std::string a, const PooledText& b) { return a.append(b.view()); }
  friend std::string operator+(const char* a, const PooledText& b) { return std::string(a).append(b.view()); }

  // Bytes the pool holds, the part of them taken from the heap, and the bytes of the texts in
  // it now (for the benchmarks).
  static std::size_t PoolBytes();
  static std::size_t PoolHeapBytes();
  // Counts whole steps: "abcdefgh" takes 9 bytes with its closing 0 and counts as 16. Texts over
  // 512 bytes with their 0 are not counted.
  static std::size_t PoolBytesInUse();

 private:
  // An empty text is stored as none.
  static char* Store(std::string_view text);
  // The block's size is worked out from the text's length again, so a stored text must never be
  // shortened or lengthened in place.
  static void Release(char* text);
  char* m_text = nullptr;
};

inline std::ostream& operator<<(std::ostream& out, const PooledText& text) { return out << text.view(); }
