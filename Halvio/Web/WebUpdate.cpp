/*
 * Checks the update server for a newer program and, if one is offered, fetches it. A worker thread
 * downloads a table of contents, compares its first row with the running program's file time, asks
 * the window whether to go on, downloads into a temporary file, and renames that into place. A
 * file flagged to run must first pass the checksum and, when a signing key is configured, a
 * signature check. Window, message, client and result paths are shared with the window's thread
 * under m_lock, which is released during waits. Failures collect in m_result, which gates the
 * later steps and picks the final message.
 */
#include "Halvio/Web/WebUpdate.h"

#include "Diag.h"
#include "InstallRecord.h"
#include "StrUtil.h"
#include "platform/core/Window.h"
#include "platform/os/Profile.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

// The old rows go first, so a file that cannot be opened leaves an empty list and not the previous
// one.
bool UpdateTocList::Load(const std::string& path)
{
    m_lines.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        // The file is read in binary, so a CRLF line end leaves a '\r' that would otherwise stick
        // to the last field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        m_lines.push_back(line.substr(0, 1024));
    }
    return true;
}

// Splits one comma-separated row; inside quotes a comma is plain text and a doubled quote stands
// for one. For example a,"b,""c""", gives three fields: a, then b,"c", then an empty one. An empty
// line still gives one empty field, so callers must check the count.
std::vector<std::string> UpdateTocList::SplitRow(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '"') {
                // Looks one character ahead: a second quote is text and is skipped with ++i, while
                // a lone one closes the quoted part.
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field has no comma after it, so it is added here.
    fields.push_back(field);
    return fields;
}

// Reads a number with C prefixes: "0x1F" gives 31, "017" gives 15, "42" gives 42. Reading stops at
// the first character that is no digit of the base, so "12 KB" gives 12 and text without a leading
// number gives 0.
std::uint32_t UpdateTocList::ParseNumber(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    unsigned base = 10;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (i < text.size() && text[i] == '0') {
        base = 8;
    }
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else break;
        if (digit >= base) break;
        value = value * base + digit;
        // Checked after each digit, so the 64-bit value cannot wrap; "4294967296" comes back as
        // 0xffffffff.
        if (value > 0xffffffffu) return 0xffffffffu;
    }
    return static_cast<std::uint32_t>(value);
}

// Compares names without regard to ASCII case and returns the first match. A row with fewer than
// five fields ends the search with -1, even if later rows would match.
int UpdateTocList::FindRow(const std::string& name) const
{
    for (size_t i = 0; i < m_lines.size(); ++i) {
        auto fields = SplitRow(m_lines[i]);
        if (fields.size() < 5) return -1;
        if (fields[0].size() == name.size() &&
            std::equal(name.begin(), name.end(), fields[0].begin(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); }))
            return static_cast<int>(i);
    }
    return -1;
}

HRESULT UpdateTocList::GetRowFields(int row, std::vector<std::string>& fields) const
{
    if (row < 0 || static_cast<size_t>(row) >= m_lines.size()) return E_FAIL;
    fields = SplitRow(m_lines[static_cast<size_t>(row)]);
    return S_OK;
}

// Fails without touching out when the row is missing or has fewer than needed fields. The index
// itself is not checked, so needed must be greater than index.
HRESULT UpdateTocList::Field(int row, size_t index, size_t needed, std::string& out) const
{
    std::vector<std::string> fields;
    if (FAILED(GetRowFields(row, fields)) || fields.size() < needed) return E_FAIL;
    out = fields[index];
    return S_OK;
}

HRESULT UpdateTocList::GetName(int row, std::string& out) const { return Field(row, 0, 5, out); }
HRESULT UpdateTocList::GetRemotePath(int row, std::string& out) const { return Field(row, 4, 5, out); }
// The local name and the checksum are columns beyond the five basic ones, so a shorter row can
// still give its name, time, size, flags and remote path while these two fail.
HRESULT UpdateTocList::GetLocalName(int row, std::string& out) const { return Field(row, 5, 6, out); }
HRESULT UpdateTocList::GetChecksum(int row, std::string& out) const { return Field(row, 6, 7, out); }

HRESULT UpdateTocList::GetTime(int row, std::uint32_t& out) const
{
    std::string text;
    if (FAILED(Field(row, 1, 5, text))) return E_FAIL;
    out = ParseNumber(text);
    return S_OK;
}

HRESULT UpdateTocList::GetSize(int row, std::uint32_t& out) const
{
    std::string text;
    if (FAILED(Field(row, 2, 5, text))) return E_FAIL;
    out = ParseNumber(text);
    return S_OK;
}

HRESULT UpdateTocList::GetFlags(int row, std::uint32_t& out) const
{
    std::string text;
    if (FAILED(Field(row, 3, 5, text))) return E_FAIL;
    out = ParseNumber(text);
    return S_OK;
}

// Hashes in 64 KB blocks, so the file's size does not matter for memory. A file that cannot be
// opened or fully read gives an empty string, which SameHex treats as no match.
std::string FileSha256(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return {};
    Sha256 hash;
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) hash.Update(block, n);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok ? hash.FinalHex() : std::string();
}

// Checks an Ed25519 signature over the whole file. The signature is 64 raw bytes, while the key is
// 32 bytes written as 64 hex digits; any other length fails before the file is opened.
bool VerifyFileSignature(const std::string& path, const std::string& signature, const std::string& publicKeyHex)
{
    if (signature.size() != 64 || publicKeyHex.size() != 64) return false;
    unsigned char key[32];
    for (size_t i = 0; i < 32; ++i) {
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        int hi = nibble(publicKeyHex[2 * i]), lo = nibble(publicKeyHex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        // Two hex digits make one byte: "a3" gives 10 * 16 + 3 = 163.
        key[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Ed25519 in OpenSSL is verified in a single call over the complete message, so the file is
    // held in memory as a whole.
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key, sizeof key), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing; OpenSSL expects a null digest here.
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

// XDG_DOWNLOAD_DIR counts only as an absolute path; otherwise the folder is Downloads under HOME,
// or under /tmp when HOME is unset or empty. The folder is not created here.
std::string UserDownloadFolder()
{
    if (const char* dir = std::getenv("XDG_DOWNLOAD_DIR"); dir && *dir == '/') return dir;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/Downloads";
}

// Builds the name from the offered time, so 1700000000 with "setup.run" gives
// "Halvio-update-1700000000.run". "a.b/c" adds no extension, since a slash follows its last dot,
// and "x.tar.gz" adds just ".gz".
std::string UpdateFileName(std::uint32_t offered, const std::string& offeredName)
{
    std::string name = "Halvio-update-" + std::to_string(offered);
    // Only the kind of file survives from the offered name: a short extension of letters and digits.
    const auto dot = offeredName.find_last_of('.');
    if (dot != std::string::npos && offeredName.find('/', dot) == std::string::npos) {
        const std::string ext = offeredName.substr(dot + 1);
        const bool plain = !ext.empty() && ext.size() <= 8 &&
                           std::all_of(ext.begin(), ext.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
        if (plain) name += "." + ext;
    }
    return name;
}

namespace {

// An empty first value matches nothing, so a failed hash cannot equal a missing checksum. Case is
// ignored because hex digits may come in either.
bool SameHex(const std::string& a, const std::string& b)
{
    return !a.empty() && LowerAscii(a) == LowerAscii(b);
}

// Reads up to limit + 1 bytes, so a file that is too long shows by its size: with a limit of 64, a
// longer file gives 65 bytes and fails the signature's length check. A missing file gives an empty
// string.
std::string ReadSmallFile(const std::string& path, size_t limit)
{
    std::ifstream in(path, std::ios::binary);
    std::string data(limit + 1, '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<size_t>(in.gcount()));
    return data;
}

// A file this run creates exclusively beside its final place; it is removed again unless it
// was renamed into place, and nothing else ever is.
class UpdateTempFile {
public:
    explicit UpdateTempFile(const std::string& finalPath)
    {
        // The temporary file lies in the same folder as the final one, because rename cannot move
        // a file across file systems.
        std::string pattern = finalPath + ".part-XXXXXX";
        // mkostemp writes the chosen letters over the X's, so it needs a writable buffer with a
        // closing null.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        int fd = mkostemp(name.data(), O_CLOEXEC);
        // Creating the file was the point; later steps open it again by its path.
        if (fd >= 0) {
            ::close(fd);
            m_path = name.data();
        }
    }
    ~UpdateTempFile()
    {
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }
    UpdateTempFile(const UpdateTempFile&) = delete;
    UpdateTempFile& operator=(const UpdateTempFile&) = delete;
    bool Made() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }
    // Whole and checked: it takes its final name.
    bool Keep(const std::string& finalPath)
    {
        if (m_path.empty() || ::rename(m_path.c_str(), finalPath.c_str()) != 0) return false;
        // An empty path tells the destructor there is nothing left to remove. If the rename fails
        // the path stays, and the file is deleted.
        m_path.clear();
        return true;
    }

private:
    std::string m_path;
};

// A missing setting gives an empty key, which DownloadOffer takes as "save, do not run".
std::string SigningKey(const fs::path& programDir)
{
    auto value = platform::ProfileValue((programDir / "Halvio.INI").string(), "Internet", kUpdateKeySetting);
    return value ? *value : std::string();
}

}  // namespace

CWebUpdate::CWebUpdate()
{
    std::error_code ec;
    // If the link cannot be read the path stays empty, and Offered then works with a program time
    // of 0.
    m_programPath = fs::read_symlink("/proc/self/exe", ec).string();
}

namespace {

constexpr UINT kRelayAsk = WM_APP + 0x55;

}  // namespace

CWebUpdate::~CWebUpdate()
{
    // The worker must have ended before its relay window goes, since Ask posts to that window.
    Reset();
    if (m_relay) DestroyWindow(m_relay);
}

HRESULT CWebUpdate::Start(HWND window, UINT message)
{
    Reset();
    // The question is asked from the window's thread, so that a reset there can withdraw it
    // instead of waiting for an answer it would have to give itself.
    if (m_relay && !IsWindowOnCurrentThread(m_relay)) {
        DestroyWindow(m_relay);
        m_relay = nullptr;
    }
    // A window's messages are handled on the thread that created it, so OnRelay runs on the thread
    // that called Start. That thread has to keep handling messages for the question to be asked.
    if (!m_relay)
        m_relay = CreateMessageWindow([this](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
            return msg == kRelayAsk ? OnRelay() : 0;
        });
    {
        std::lock_guard lock(m_lock);
        m_window = window;
        m_message = message;
    }
    // Started after the window and message are set, so the worker's first Post already finds them.
    m_thread.start([this] { UpdateThrd(); }, "CWebUpdate::UpdateThrd");
    return S_OK;
}

void CWebUpdate::Reset()
{
    {
        std::lock_guard lock(m_lock);
        // With no window left, Post sends nothing more from the old run. The transfer is cancelled
        // under the same lock that Fetch and FetchToc hold while starting one.
        m_window = nullptr;
        m_message = 0;
        m_client.Container().Cancel();
    }
    // Called without m_lock, because the worker needs that lock to leave Ask and finish its last
    // steps.
    m_thread.stop();
    // Cleared once the old run can no longer write them.
    std::lock_guard lock(m_lock);
    m_downloadedPath.clear();
    m_runAfterPath.clear();
    m_runAfterChecksum.clear();
    m_savedPath.clear();
    m_result = 0;
}

BOOL CWebUpdate::IsRunning() const { return m_thread.isRunning(); }

// Tells the window that the run is being aborted and then forgets it, so no later message of this
// run arrives, its end report included. Unlike Reset it does not stop the thread or clear the
// result paths.
void CWebUpdate::Cancel()
{
    m_result = E_ABORT;
    std::lock_guard lock(m_lock);
    // Posted directly, as Post would take m_lock a second time.
    if (m_window) PostMessage(m_window, m_message, UPDATE_ABORTING, 0);
    m_window = nullptr;
    m_message = 0;
    m_client.Container().Cancel();
}

std::string CWebUpdate::RunAfterPath() const
{
    std::lock_guard lock(m_lock);
    return m_runAfterPath;
}

// Runs on the worker: stores the question, wakes the relay window and waits for OnRelay to fill in
// the reply. A failed post or a stop request gives 0, which AskToDownload takes as a refusal.
LRESULT CWebUpdate::Ask(HWND window, UINT message, std::uint32_t size)
{
    std::unique_lock lock(m_lock);
    m_question = Question{true, false, false, false, window, message, size, 0};
    m_asking = true;
    // The wait gives up m_lock while it sleeps, which lets OnRelay take the question and answer
    // it. It ends every 20 ms to look for a stop request, since a stop does not signal m_answered
    // by itself.
    bool posted = m_relay && PostMessage(m_relay, kRelayAsk, 0, 0);
    while (posted && !m_question.answered && !m_thread.stopRequested())
        m_answered.wait_for(lock, std::chrono::milliseconds(20));
    LRESULT reply = m_question.answered ? m_question.reply : 0;
    // Marked while the lock is still held, so an answer that comes later is dropped by OnRelay.
    if (!m_question.answered) m_question.withdrawn = true;
    m_question.pending = false;
    m_asking = false;
    return reply;
}

LRESULT CWebUpdate::OnRelay()
{
    Question q;
    {
        std::lock_guard lock(m_lock);
        // One question a run: a relay message left from an earlier run finds it taken.
        if (!m_question.pending || m_question.withdrawn || m_question.taken) return 0;
        m_question.taken = true;
        // A copy is used because m_lock is not held during SendMessage: the window may take long
        // to answer, or call Reset, which needs the lock.
        q = m_question;
    }
    // On the window's own thread: a direct call. A reset from inside the question stops the
    // worker, which then withdraws it; the answer given afterwards goes nowhere.
    LRESULT reply = SendMessage(q.window, q.message, UPDATE_AVAILABLE, static_cast<LPARAM>(q.size));
    std::lock_guard lock(m_lock);
    // Checked again, since the worker may have withdrawn the question while the window was
    // answering.
    if (m_question.pending && !m_question.withdrawn) {
        m_question.reply = reply;
        m_question.answered = true;
        m_answered.notify_all();
    }
    return 0;
}

std::string CWebUpdate::RunAfterChecksum() const
{
    std::lock_guard lock(m_lock);
    return m_runAfterChecksum;
}

std::string CWebUpdate::SavedPath() const
{
    std::lock_guard lock(m_lock);
    return m_savedPath;
}

// Holds the lock just for the start, so that Reset and Cancel can get in and stop the transfer
// during the wait. The result is the container's final code, or the start's own failure.
HRESULT CWebUpdate::Fetch(const std::string& remotePath, const std::string& localPath, std::uint32_t size)
{
    HRESULT started;
    {
        std::lock_guard lock(m_lock);
        started = m_client.DownloadFile(remotePath.c_str(), localPath.c_str(), 0, size);
    }
    if (FAILED(started)) return started;
    WaitForTransfer();
    return m_client.Container().Result();
}

void CWebUpdate::Post(WPARAM code, LPARAM lParam)
{
    std::lock_guard lock(m_lock);
    if (m_window) PostMessage(m_window, m_message, code, lParam);
}

bool CWebUpdate::WaitForTransfer()
{
    while (m_client.Container().IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(55));
    // Failure codes have the top bit set and are negative as an HRESULT, so zero or more means
    // success.
    return m_client.Container().Result() >= 0;
}

// The worker's whole run. Each step looks at Ok() first, so after a failure the rest is skipped,
// but the client's reset, the removal of the table and the end report still take place.
void CWebUpdate::UpdateThrd()
{
    Post(UPDATE_CONNECTING, 0);
    {
        std::lock_guard lock(m_lock);
        if (Ok()) m_result = m_client.SetNotifyWindow(m_window);
    }
    const std::string programDir = fs::path(m_programPath).parent_path().string();
    const std::string tocPath = (fs::path(programDir) / "NewToc.lst").string();
    UpdateTocList toc;
    FetchToc(tocPath, toc);
    std::uint32_t offered = 0, size = 0;
    const bool update = Offered(toc, &offered, &size);
    // The question needs a size to show; with a size of 0 it is skipped and the download follows
    // at once.
    if (Ok() && update && size != 0) AskToDownload(size);
    if (Ok() && update) DownloadOffer(toc, programDir, offered, size);
    {
        std::lock_guard lock(m_lock);
        m_client.Reset();
    }
    std::remove(tocPath.c_str());
    ReportEnd(update);
}

// A failed transfer and an empty table are both reported as an unavailable server, while a table
// that arrived but cannot be opened gives E_FAIL.
void CWebUpdate::FetchToc(const std::string& tocPath, UpdateTocList& toc)
{
    if (Ok()) {
        Post(UPDATE_TOC, 0);
        HRESULT started;
        {
            std::lock_guard lock(m_lock);
            started = m_client.DownloadFile(MakeReadOnlyPath("Updates/Toc.lst").c_str(), tocPath.c_str(), 0, 0);
        }
        if (FAILED(started) || !WaitForTransfer()) m_result = UPDATE_E_SERVER_UNAVAILABLE;
    }
    if (Ok()) {
        if (!toc.Load(tocPath)) m_result = E_FAIL;
        else if (toc.Count() == 0) m_result = UPDATE_E_SERVER_UNAVAILABLE;
    }
}

// Row 0 alone decides. When it is missing or short, the getters leave the caller's zeros in place,
// and a time of 0 offers no update.
bool CWebUpdate::Offered(const UpdateTocList& toc, std::uint32_t* offered, std::uint32_t* size) const
{
    struct stat st {};
    std::int64_t programTime = stat(m_programPath.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_mtime) : 0;
    toc.GetTime(0, *offered);
    // The offer must be more than a day (86400 s) newer than the program file: for a file time of
    // 1700000000, 1700086400 is not an update and 1700086401 is. The sum is made in 64 bits so it
    // cannot overflow.
    const bool update = programTime + 86400 < static_cast<std::int64_t>(*offered);
    if (update) toc.GetSize(0, *size);
    return update;
}

void CWebUpdate::AskToDownload(std::uint32_t size)
{
    HWND asked;
    UINT message;
    {
        std::lock_guard lock(m_lock);
        asked = m_window;
        message = m_message;
    }
    // A window that is gone cannot agree. A reset or a new start while the question is
    // open withdraws it: the window thread may be the one waiting for this worker.
    if (!asked || Ask(asked, message, size) == 0) m_result = WEB_E_CANCELLED;
}

// Downloads row 0's file and decides its fate: kept, saved for the user, or named as the program
// to run. Getter failures leave empty values, so a missing local name means no extension and a
// missing checksum fails the integrity check.
void CWebUpdate::DownloadOffer(const UpdateTocList& toc, const std::string& programDir, std::uint32_t offered, std::uint32_t size)
{
    std::string localName, remotePath, expected;
    std::uint32_t flags = 0;
    toc.GetLocalName(0, localName);
    toc.GetRemotePath(0, remotePath);
    toc.GetFlags(0, flags);
    toc.GetChecksum(0, expected);
    // Bit 0 of the flags marks a file meant to be run; the key is looked up just for that case.
    bool run = flags & 1;
    std::string key = run ? SigningKey(programDir) : std::string();
    // A program runs only when signed with the key this installation carries; without a
    // key it is only kept for the user. Either way it lands in the program's own folder
    // under a name of the program's: the table of contents names no local file.
    fs::path downloadDir = fs::path(programDir) / "Download";
    std::error_code ec;
    fs::create_directories(downloadDir, ec);
    std::string localPath = (downloadDir / UpdateFileName(offered, localName)).string();
    // Both temporary files vanish when this method returns, on each path out of it. The exception
    // is part once Keep has renamed it; sig is not kept at all.
    UpdateTempFile part(localPath);
    UpdateTempFile sig(localPath + ".sig");
    {
        std::lock_guard lock(m_lock);
        m_downloadedPath = localPath;
        if (m_window) PostMessage(m_window, m_message, UPDATE_DOWNLOADING, 0);
        CommentPrintf("Downloading %s\n", localPath.c_str());
    }
    HRESULT fetched = part.Made() ? Fetch(remotePath, part.Path(), size) : WEB_E_LOCAL_FILE;
    if (FAILED(fetched)) m_result = fetched;
    if (Ok() && !run && !part.Keep(localPath)) m_result = WEB_E_LOCAL_FILE;
    // A file not meant to run is already in place here and sets neither result path, so a
    // successful run ends with UPDATE_READY.
    if (!Ok() || !run) return;
    // The check reads the temporary file, and the rename comes after it, so a file that fails does
    // not reach its final name.
    if (!IntegrityHolds(part.Path(), sig.Made() ? sig.Path() : std::string(), remotePath, expected, key)) {
        CommentPrintf("The downloaded file %s failed its integrity check.\n", localPath.c_str());
        m_result = WEB_E_INTEGRITY;
    } else if (!part.Keep(localPath)) {
        m_result = WEB_E_LOCAL_FILE;
    } else {
        std::lock_guard lock(m_lock);
        if (key.empty()) {
            CommentPrintf("No update signing key: %s is saved, not run.\n", localPath.c_str());
            m_savedPath = localPath;
        } else {
            // Path and checksum are set under one lock hold, but each getter locks separately.
            m_runAfterPath = localPath;
            m_runAfterChecksum = expected;
        }
    }
}

// The checksum comes first, so the signature is not fetched for a file that is already wrong.
// Without a key the checksum alone decides. With one, the signature is the remote path plus
// ".sig", and a failed fetch counts as a failed check.
bool CWebUpdate::IntegrityHolds(const std::string& file, const std::string& sigPath, const std::string& remotePath,
                                const std::string& expected, const std::string& key)
{
    if (!SameHex(FileSha256(file), expected)) return false;
    if (key.empty()) return true;
    return !sigPath.empty() && SUCCEEDED(Fetch(remotePath + ".sig", sigPath, 0)) &&
           VerifyFileSignature(file, ReadSmallFile(sigPath, 64), key);
}

// Maps the outcome to one closing message. The specific codes are tested before FAILED, which
// would otherwise report a timeout or a refusal as a plain error. SavedPath and Post each take
// m_lock, so it is not held here.
void CWebUpdate::ReportEnd(bool update)
{
    HRESULT result = m_result;
    if (result == WEB_E_READ_TIMEOUT) Post(UPDATE_TIMEOUT, 0);
    else if (result == UPDATE_E_SERVER_UNAVAILABLE) Post(UPDATE_SERVER_UNAVAILABLE, 0);
    else if (result == WEB_E_CANCELLED) Post(UPDATE_CANCELLED, 0);
    else if (FAILED(result)) Post(UPDATE_ERROR, static_cast<LPARAM>(result));
    else if (!SavedPath().empty()) Post(UPDATE_SAVED, 0);
    else Post(update ? UPDATE_READY : UPDATE_UP_TO_DATE, 0);
}
