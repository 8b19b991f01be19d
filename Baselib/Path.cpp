/*
 * Builds and splits paths and searches directories on POSIX while accepting Windows habits such as
 * backslashes and the *.* pattern. FindData walks one directory and fills a record per match, and
 * the existence checks are built on it. PathName works in fixed arrays of kMaxPath bytes and clips
 * what does not fit, while PathString does similar work on a growing string. Both turn relative
 * paths into absolute ones from the current directory, and FullPathOf resolves dot components by
 * text alone.
 */
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "FilePath.h"

namespace {

bool IsSep(char c) { return c == '/' || c == '\\'; }

std::string CurrentDir() {
  std::vector<char> buf(4096);
  if (!getcwd(buf.data(), buf.size())) return {};
  return buf.data();
}

// dst must hold kMaxPath bytes. Longer text is cut without notice, so callers that must not lose
// the tail check the length first, as PathName::makeFull does.
void Copy(char* dst, const std::string& src) {
  std::size_t n = std::min(src.size(), static_cast<std::size_t>(kMaxPath - 1));
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

std::string Slashes(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// Only * and ? are wildcards, as in the search patterns callers write; a bracket is part of a name.
bool HasWildcards(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// The search pattern as an fnmatch pattern: brackets and backslashes match themselves.
std::string GlobOf(const std::string& pattern) {
  std::string out;
  for (char c : pattern) {
    if (c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Start of the file name: after the last '/'.
std::size_t NameStart(const std::string& p) {
  auto slash = p.find_last_of('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// The root keeps its slash: /a gives /, while /a/b gives /a and a plain name gives an empty
// string.
std::string DirPart(const std::string& p) {
  auto slash = p.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : p.substr(0, slash);
}

std::string StripDot(const char* ext) {
  if (!ext) return {};
  return ext[0] == '.' ? ext + 1 : ext;
}

}  // namespace

// ---- free functions ----

BOOL IsAbsolutePath(const char* text) { return text && text[0] == '/'; }

BOOL IsDriveRoot(const char* text) { return text && std::strcmp(text, "/") == 0; }

// With current directory /home/u, ..\a/./b/ becomes /home/a/b/. A trailing slash is kept, and ..
// at the root has no effect. Links are not followed and the path need not exist. An empty result
// means path was null or the current directory could not be read.
std::string FullPathOf(const char* path) {
  if (!path) return {};
  std::string in = Slashes(path);
  if (in.empty() || in[0] != '/') {
    std::string cwd = CurrentDir();
    if (cwd.empty()) return {};
    in = cwd + "/" + in;
  }
  std::vector<std::string> parts;
  std::size_t i = 0;
  // Running up to and including in.size() handles the last component; after a trailing slash it is
  // empty and is skipped.
  while (i <= in.size()) {
    std::size_t j = in.find('/', i);
    if (j == std::string::npos) j = in.size();
    std::string comp = in.substr(i, j - i);
    if (comp == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!comp.empty() && comp != ".") {
      parts.push_back(comp);
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  if (out.empty()) out = "/";
  if (in.size() > 1 && in.back() == '/' && out != "/") out += '/';
  return out;
}

// Finds the first match of the right kind. The directory bit must agree exactly, so wanted 0 means
// anything but a directory; other wanted bits in the low byte need at least one in common. On
// FALSE, out holds an empty record.
BOOL FindFileWithAttributes(const char* pattern, DWORD wanted, FindRecord* out) {
  if (out) *out = FindRecord{};
  FindData fd;
  for (bool more = pattern && fd.first(pattern); more; more = fd.next()) {
    const char* n = fd.name();
    if (!std::strcmp(n, ".") || !std::strcmp(n, "..")) continue;
    if (fd.isDirectory() != ((wanted & FILE_ATTRIBUTE_DIRECTORY) != 0)) continue;
    if ((wanted & 0xFF) && !(fd.attributes() & wanted & 0xFF)) continue;
    if (out) *out = fd.record();
    return TRUE;
  }
  return FALSE;
}

BOOL FileExists(const char* pattern, FindRecord* out) { return FindFileWithAttributes(pattern, 0, out); }

BOOL DirectoryExists(const char* pattern, FindRecord* out) {
  return FindFileWithAttributes(pattern, FILE_ATTRIBUTE_DIRECTORY, out);
}

int MakeDirectories(const char* path, unsigned mode) {
  if (!path) return 0;
  std::string p = path;
  // Creates the parents from the top: /a/b/c makes /a, /a/b and then the whole path. Starting at 1
  // skips a leading slash. Results of mkdir are ignored because existing parents make it fail, and
  // the return value is 0 in every case, so check with DirectoryExists when it matters.
  for (std::size_t i = 1; i < p.size(); ++i)
    if (IsSep(p[i])) mkdir(Slashes(p.substr(0, i)).c_str(), mode);
  mkdir(Slashes(p).c_str(), mode);
  return 0;
}

std::string GetTempDirectory() {
  std::string dir;
  for (const char* var : {"TMPDIR", "TEMP", "TMP"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      dir = v;
      break;
    }
  }
  while (!dir.empty() && IsSep(dir.back())) dir.pop_back();
  if (dir.empty()) return "/tmp";
  return dir;
}

// ---- FindData ----

FindData::~FindData() { close(); }

void FindData::close() {
  if (m_dir) closedir(static_cast<DIR*>(m_dir));
  m_dir = nullptr;
  m_single = false;
}

// Reads name inside m_folder, which must be set before. rec changes only on success. Attributes,
// times and size come from the target of a link; only the symlink flag describes the link itself.
bool FindData::fill(const std::string& name) {
  std::string full = m_folder.empty() ? name : (m_folder == "/" ? "/" + name : m_folder + "/" + name);
  struct stat ls {}, st {};
  if (lstat(full.c_str(), &ls) != 0) return false;
  if (stat(full.c_str(), &st) != 0) return false;  // dangling link
  rec = FindRecord{};
  DWORD a = 0;
  if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
  else if (S_ISREG(st.st_mode)) a |= FILE_ATTRIBUTE_ARCHIVE;
  else a |= FILE_ATTRIBUTE_SYSTEM;
  if (access(full.c_str(), W_OK) != 0) a |= FILE_ATTRIBUTE_READONLY;
  // A leading dot marks a hidden entry, except for . and .. themselves.
  if (name.size() > 1 && name[0] == '.' && name != "..") a |= FILE_ATTRIBUTE_HIDDEN;
  rec.attributes = a;
  // st_ctime is the time of the last status change, not of creation.
  rec.created = st.st_ctime;
  rec.accessed = st.st_atime;
  rec.written = st.st_mtime;
  rec.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  rec.device = st.st_dev;
  rec.inode = st.st_ino;
  rec.symlink = S_ISLNK(ls.st_mode);
  Copy(rec.name, name);
  return true;
}

// Splits the pattern into folder and name: a/b*.txt searches a for b*.txt, and /x* searches the
// root. A pattern that ends in a separator has no name part and finds nothing. rec already holds
// the first match when this returns TRUE.
BOOL FindData::first(const char* pattern) {
  close();
  rec = FindRecord{};
  if (!pattern || !*pattern) return FALSE;
  std::string p = Slashes(pattern);
  std::size_t start = NameStart(p);
  m_folder = start == 0 ? std::string() : (start == 1 ? std::string("/") : p.substr(0, start - 1));
  m_pattern = p.substr(start);
  if (m_pattern.empty()) return FALSE;
  // A name that exists as written is that file, even when it holds * or ?.
  bool literal = fill(m_pattern);
  if (literal || !HasWildcards(m_pattern)) {
    // No directory is open in this case, so next has nothing more to report.
    m_single = true;
    return literal ? TRUE : FALSE;
  }
  // Under fnmatch *.* would demand a dot in the name, so it is widened to * to match names without
  // one too. The literal test had to come first, as GlobOf adds escapes.
  m_pattern = m_pattern == "*.*" ? "*" : GlobOf(m_pattern);
  m_dir = opendir(m_folder.empty() ? "." : m_folder.c_str());
  if (!m_dir) return FALSE;
  return readNext() ? TRUE : FALSE;
}

bool FindData::readNext() {
  while (m_dir) {
    dirent* e = readdir(static_cast<DIR*>(m_dir));
    if (!e) {
      // Closing clears m_dir, so further calls to next keep returning FALSE.
      close();
      return false;
    }
    if (fnmatch(m_pattern.c_str(), e->d_name, FNM_CASEFOLD) != 0) continue;
    // Entries that fill cannot read, such as dangling links or files deleted meanwhile, are passed
    // over without ending the search.
    if (fill(e->d_name)) return true;
  }
  return false;
}

BOOL FindData::next() {
  if (m_single) {
    m_single = false;
    return FALSE;
  }
  return readNext() ? TRUE : FALSE;
}

// Filter 0xFF takes every entry except . and .. here; other filters follow the attribute test of
// FindFileWithAttributes.
BOOL FindData::matches(int filter) const {
  if (!std::strcmp(rec.name, ".") || !std::strcmp(rec.name, "..")) return FALSE;
  if (filter == 0xFF) return TRUE;
  bool dirBit = (rec.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (dirBit != ((filter & FILE_ATTRIBUTE_DIRECTORY) != 0)) return FALSE;
  if (filter != 0 && !(static_cast<int>(rec.attributes) & filter)) return FALSE;
  return TRUE;
}

// ---- PathName ----

PathName::PathName(const char* text) { Copy(path, text ? text : ""); }

void PathName::addDefaultExt(const char* defaultExt) {
  std::string p = path;
  std::string ext = StripDot(defaultExt);
  if (ext.empty()) return;
  // Any dot in the file name counts as an extension, so .profile and a. stay as they are; dots in
  // the directory part do not count.
  if (p.find('.', NameStart(p)) != std::string::npos) return;
  if (p.empty() || p.back() != '.') p += '.';
  Copy(path, p + ext);
}

// An absolute name ignores directory, and a relative directory is taken from the current one. In
// /w, name a with directory d and extension txt gives /w/d/a.txt. Components such as .. remain
// until makeFull. The returned pointer is the object's own array.
const char* PathName::build(const char* name, const char* directory, const char* defaultExt) {
  std::string n = Slashes(name ? name : "");
  std::string result;
  if (!n.empty() && n[0] == '/') {
    result = n;
  } else {
    std::string d = Slashes(directory ? directory : "");
    std::string base;
    if (d.empty()) base = CurrentDir();
    else if (d[0] == '/') base = d;
    else {
      base = CurrentDir();
      if (!base.empty() && base.back() != '/') base += '/';
      base += d;
    }
    if (base.empty()) result = n;
    else result = base.back() == '/' ? base + n : base + "/" + n;
  }
  Copy(path, result);
  addDefaultExt(defaultExt);
  return path;
}

const char* PathName::append(const char* name, const char* defaultExt) {
  if (!path[0]) return build(name, nullptr, defaultExt);
  std::string p = path;
  std::string n = Slashes(name ? name : "");
  if (p.back() != '/' && (n.empty() || n[0] != '/')) p += '/';
  Copy(path, p + n);
  addDefaultExt(defaultExt);
  return path;
}

BOOL PathName::makeFull() {
  std::string full = FullPathOf(path);
  // A result that would not fit is refused instead of clipped, and path stays unchanged.
  if (full.empty() || full.size() >= static_cast<std::size_t>(kMaxPath)) return FALSE;
  Copy(path, full);
  return TRUE;
}

// Shares the part array with title, so a later call to either overwrites the text returned before.
const char* PathName::dir() {
  Copy(part, DirPart(path));
  return part;
}

const char* PathName::fileName() const {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Cuts at the first dot, whereas ext starts after the last: a.tar.gz has title a and extension gz.
// PathString::title cuts at the last dot and gives a.tar.
const char* PathName::title() {
  std::string name = fileName();
  Copy(part, name.substr(0, name.find('.')));
  return part;
}

// Null means the name has no dot; a name that ends in a dot gives an empty string.
const char* PathName::ext() const {
  const char* dot = std::strrchr(fileName(), '.');
  return dot ? dot + 1 : nullptr;
}

void PathName::setExt(const char* extension) {
  if (!extension) return;
  std::string ext = StripDot(extension);
  std::string p = path;
  std::size_t dot = p.find_last_of('.');
  // A dot before the file name belongs to a directory, so /v1.2/file gains an extension and does
  // not lose part of its folder. An empty extension leaves the dot: a.b becomes a.
  if (dot != std::string::npos && dot >= NameStart(p)) {
    Copy(path, p.substr(0, dot + 1) + ext);
  } else if (!ext.empty()) {
    if (p.empty() || p.back() != '.') p += '.';
    Copy(path, p + ext);
  }
}

void PathName::toSlashes() {
  for (char* c = path; *c; ++c)
    if (*c == '\\') *c = '/';
}

// ---- PathString ----

PathString::PathString(const char* name, const char* directory, const char* extension) {
  make(name, directory, extension);
  makeFull();
}

// Removes at most one separator from each side of the joint and puts one back, so /a/ and /b with
// txt give /a/b.txt. The removed flag matters when one side is empty: / and b give /b, but an
// empty directory and b give b.
PathString PathString::join(const char* directory, const char* name, const char* extension) {
  std::string d = directory ? directory : "";
  std::string n = name ? name : "";
  bool removed = false;
  if (!d.empty() && IsSep(d.back())) {
    d.pop_back();
    removed = true;
  }
  if (!n.empty() && IsSep(n.front())) {
    n.erase(0, 1);
    removed = true;
  }
  std::string ext = StripDot(extension);
  if (!ext.empty()) n += "." + ext;
  if (!d.empty() && !n.empty()) return PathString(d + "/" + n);
  return PathString(removed ? d + "/" + n : d + n);
}

PathString& PathString::make(const char* name, const char* directory, const char* extension) {
  // Backslashes are converted before the test, since IsAbsolutePath knows only the forward slash.
  PathString result = join(directory, name, extension).toSlashes();
  if (!IsAbsolutePath(result.c_str())) {
    std::string cwd = CurrentDir();
    if (!cwd.empty()) result = join(join(cwd.c_str(), result.dir().c_str()).c_str(), result.fileName().c_str());
  }
  assign(result.toSlashes());
  return *this;
}

PathString& PathString::append(const char* name, const char* extension) {
  // join builds a new string before assign runs, so name may point into this object's own text.
  assign(join(c_str(), name, extension));
  return *this;
}

BOOL PathString::makeFull() {
  std::string full = FullPathOf(c_str());
  if (full.empty()) return FALSE;
  assign(full);
  return TRUE;
}

PathString PathString::dir() const { return PathString(DirPart(*this)); }

PathString PathString::fileName() const { return PathString(substr(NameStart(*this))); }

PathString PathString::title() const {
  std::string n = fileName();
  return PathString(n.substr(0, n.find_last_of('.')));
}

PathString PathString::ext() const {
  std::string n = fileName();
  auto dot = n.find_last_of('.');
  return dot == std::string::npos ? PathString() : PathString(n.substr(dot + 1));
}

// Replaces what follows the last dot: /d/a.tar.gz with zip becomes /d/a.tar.zip. Null or empty
// removes the extension with its dot, unlike PathName::setExt.
PathString& PathString::setExt(const char* extension) {
  PathString d = dir();
  PathString t = title();
  assign(d.empty() ? join(nullptr, t.c_str(), extension) : join(d.c_str(), t.c_str(), extension));
  return *this;
}

PathString& PathString::toSlashes() {
  for (char& c : *this)
    if (c == '\\') c = '/';
  return *this;
}
