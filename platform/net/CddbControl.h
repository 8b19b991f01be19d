// The CD lookup control: looks discs up in a CDDB server over HTTP (cddb.cgi with cmd=...),
// reads their entries, submits new ones and asks whether the service is up. Like the
// component it stands in for it raises its failures (CddbError) and leaves its dialogs to a
// provider the window layer installs; without one it decides as a headless control would.
#pragma once

#include "platform/core/Types.h"
#include "platform/net/Cddb.h"
#include "platform/net/Http.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::net {

// Failures of the control, in the facility of the lookup results.
constexpr HRESULT CDDB_E_TRANSFER = static_cast<HRESULT>(0x8CDB0101u);  // no answer from the server
constexpr HRESULT CDDB_E_SERVER = static_cast<HRESULT>(0x8CDB0102u);    // the server refused
constexpr HRESULT CDDB_E_ANSWER = static_cast<HRESULT>(0x8CDB0103u);    // an answer that makes no sense
constexpr HRESULT CDDB_E_ARGUMENT = static_cast<HRESULT>(0x8CDB0104u);  // bad toc, tag id or index
constexpr HRESULT CDDB_E_CANCELLED = static_cast<HRESULT>(0x8CDB0105u);

class CddbError : public std::runtime_error {
public:
    CddbError(HRESULT code, const std::string& description) : std::runtime_error(description), code_(code) {}
    HRESULT Code() const { return code_; }

private:
    HRESULT code_;
};

// The user's registration as the control takes it. The password is held for servers that
// ask for one and never written anywhere.
struct CddbUserInfo {
    std::string email;
    std::string userName;
    std::string password;
    std::string regionPrompt;
    std::string regionKind;
    std::string zip;
    std::string age;
    std::string gender;
    bool services = false;
    bool allowStats = false;
};

struct CddbOptions {
    std::string programFolder;
    std::string serverUrl;  // the cddb.cgi address
    std::string submitUrl;  // where new entries are posted; empty: submitting is refused
    std::string proxyHost;  // empty: direct connection
    int proxyPort = 0;
    long connectTimeoutMs = 10000;
    long timeoutMs = 20000;
};

// The control's dialogs; the window layer installs the real ones.
class CddbDialogs {
public:
    virtual ~CddbDialogs() = default;
    // The registration dialog; true when the user registered (user filled in).
    virtual bool Register(HWND owner, CddbUserInfo& user) = 0;
    // The user's choice among several matches: an index, or -1 when the user gave up.
    virtual int ChooseMatch(HWND owner, const std::vector<CddbDisc>& matches) = 0;
    // The disc dialog: the user edits the disc; true when confirmed.
    virtual bool EditDisc(HWND owner, CddbDisc& disc) = 0;
    virtual void MusicBrowser(HWND owner, const CddbDisc* disc) = 0;
};
// Process-wide; controls made afterwards use it. nullptr removes it.
void SetCddbDialogs(std::shared_ptr<CddbDialogs> dialogs);

using CddbDiscPtr = std::shared_ptr<CddbDisc>;

// Match codes of LookupToc.
constexpr int kCddbNoMatch = 1;
constexpr int kCddbSeveralMatches = 2;
constexpr int kCddbOneMatch = 3;
// Flags of ShowDiscDialog.
constexpr int kCddbDiscNew = 8;
constexpr int kCddbDiscConfirmed = 0x100;

class CddbControl {
public:
    // nullptr when the HTTP layer cannot be had on this machine.
    static std::unique_ptr<CddbControl> Create();

    void RegisterClient(const std::string& clientId, const std::string& clientTag, const std::string& version,
                        const std::string& registration);
    // Whether the user is registered; with showDialog the registration dialog runs first
    // (when a dialog provider is installed).
    bool IsRegistered(bool showDialog);
    void SetUserInfo(const CddbUserInfo& user);
    CddbOptions GetOptions() const;
    void SetOptions(const CddbOptions& options);
    void SetOwnerWindow(HWND owner);
    // Asked during every transfer; true ends it with CDDB_E_CANCELLED.
    void SetCancelTest(std::function<bool()> cancelled);

    // Queries the server: kCddbNoMatch, kCddbSeveralMatches or kCddbOneMatch; the matches
    // are kept for LastMatches.
    int LookupToc(const std::string& toc);
    const std::vector<CddbDiscPtr>& LastMatches() const { return matches_; }
    // The user's choice (the first match without a dialog provider); nullptr when none.
    CddbDiscPtr ChooseMatch(const std::vector<CddbDiscPtr>& matches);
    // The whole entry of a match.
    CddbDiscPtr ReadDisc(const CddbDiscPtr& disc);
    CddbDiscPtr NewDisc(const std::string& toc);
    // The disc dialog; kCddbDiscConfirmed in the result when the user confirmed.
    int ShowDiscDialog(const CddbDiscPtr& disc, int flags);
    void SubmitDisc(const CddbDiscPtr& disc);
    void ShowMusicBrowser(const CddbDiscPtr& disc);

    std::string GenreName(const std::string& genreId) const { return CddbGenreName(genreId); }
    std::string RoleName(const std::string& roleId) const { return roleId; }
    // 1-based track of a disc.
    const CddbTrack& Track(const CddbDiscPtr& disc, int number) const;
    std::string TrackTagId(const CddbDiscPtr& disc, int number) const;
    // The disc a tag id names; nullptr when the server does not know it.
    CddbDiscPtr DiscByTagId(const std::string& tagId);

    // The server's status line; raises when it does not answer.
    std::string ServiceStatus();
    void CheckService();

private:
    CddbControl() = default;
    CddbAnswer Command(const std::string& command);
    HttpResult Perform(HttpRequest& request, std::size_t maxBodyBytes) const;
    // Reads the entry of disc.category and disc.discId into disc; false when the server has none.
    bool ReadEntry(CddbDisc& disc);
    std::string Hello() const;

    std::string clientId_, clientTag_, version_;
    std::optional<CddbUserInfo> user_;
    CddbOptions options_;
    HWND owner_ = nullptr;
    std::function<bool()> cancelled_;
    std::shared_ptr<CddbDialogs> dialogs_;
    std::vector<CddbDiscPtr> matches_;
};

}  // namespace platform::net
