/*
 * Wraps the platform's CDDB control so that the rest of the program can look up a disc by its
 * table of contents and get plain text fields back. Create must succeed before lookups work,
 * because it makes the control, configures it from the CD profile and handles registration;
 * without a control, methods return a failure or empty value. LookupDisc is the full path:
 * FindDiscByToc gets a disc from the service, GetDiscInfo copies the album fields, and
 * CInterfaceCDDB fills one entry per track. Most calls to the control run through Guarded, which
 * turns exceptions into return values.
 */
#include "VidirIzo/CDDBContainer.h"

#include "Diag.h"
#include "StrUtil.h"
#include "VidirIzo/AspiBus.h"
#include "Halvio/Web/UserInfo/UserInfo.h"
#include "platform/net/Http.h"
#include "platform/os/Profile.h"

#include <algorithm>
#include <cctype>
#include <string>

using platform::net::CddbControl;
using platform::net::CddbError;

namespace {

// The values the lookup service issued for this program.
constexpr const char* kClientId = "349125";
constexpr const char* kClientTag = "6F4A19C3E05B27D8A1C64E93B0F7D250";
constexpr const char* kServerUrl = "http://gnudb.gnudb.org/~cddb/cddb.cgi";
constexpr const char* kSubmitUrl = "http://gnudb.gnudb.org/~cddb/submit.cgi";
constexpr int kTimeoutSeconds = 20;

// Reads through a fixed buffer, so a value longer than 1023 characters comes back cut. The default
// applies when the key is absent; a key that is present with nothing after it gives an empty
// string, which is how the server address can be switched off.
std::string ProfileText(const char* section, const char* key, const char* defaultValue)
{
    char buffer[1024];
    GetPrivateProfileString(section, key, defaultValue, buffer, sizeof buffer, CDProfilePath().c_str());
    return buffer;
}

int ProfileInt(const char* section, const char* key, int defaultValue)
{
    return static_cast<int>(GetPrivateProfileInt(section, key, defaultValue, CDProfilePath().c_str()));
}

// Runs one step of an operation; what the control raises becomes a trace and the failure value.
template <class R, class F>
R Guarded(const char* operation, R failure, F&& step)
{
    // The failure value also fixes the return type R, so whatever the step returns must convert to
    // it: E_FAIL makes a guarded HRESULT, std::string() a guarded string. A step that returns an
    // error code itself passes it through unchanged and without a trace.
    try {
        return step();
    } catch (const CddbError& e) {
        CommentPrintf("%s: COM Error (%x): %s\n", operation, static_cast<unsigned>(e.Code()),
                      *e.what() ? e.what() : "Unknown error");
    } catch (...) {
        CommentPrintf("Exception in %s\n", operation);
    }
    return failure;
}

}  // namespace

// Reads the profile afresh on each call, so an edited setting is picked up by the next Create or
// ConfigControl without any cached copy to refresh.
CDDBSettings CDDBSettings::Load()
{
    CDDBSettings s;
    s.clientId = ProfileText("Internet", "CDDBClientID", kClientId);
    s.clientTag = ProfileText("Internet", "CDDBClientTag", kClientTag);
    s.serverUrl = ProfileText("Internet", "CDDBServerURL", kServerUrl);
    s.submitUrl = ProfileText("Internet", "CDDBSubmitURL", kSubmitUrl);
    // Keeps the timeout between 1 and 300 seconds before it becomes milliseconds: a setting of 0
    // gives 1000 ms, 20 gives 20000 ms and 1000 gives 300000 ms.
    int seconds = std::clamp(ProfileInt("Internet", "CDDBTimeout", kTimeoutSeconds), 1, 300);
    s.timeoutMs = seconds * 1000L;
    return s;
}

HRESULT CCDDBContainer::Create(const char* programFolder, HWND owner, int useFirstMatch)
{
    // Close also zeroes m_useFirstMatch, so the new value has to be stored after it.
    Close();
    m_useFirstMatch = useFirstMatch;
    // Without a lookup server (an empty address turns the service off) there is no control.
    if (!CDDBSettings::Load().serverUrl.empty()) m_control = CddbControl::Create();
    if (!m_control) {
        CommentPrintf("CCDDBContainer::Create - Unable to create CDDB control\n");
        m_useFirstMatch = 0;
        return E_FAIL;
    }
    // The options are set before the first registration query. Stored user details are tried next,
    // and their result is ignored because the second query decides whether IsRegistered(true), the
    // call RegisterUserDialog also makes, is still needed. Ending up unregistered is not a
    // failure: Create still returns S_OK, but the owner window is not set.
    HRESULT hr = Guarded("CCDDBContainer::Create", E_FAIL, [&] {
        CDDBSettings settings = CDDBSettings::Load();
        m_control->RegisterClient(settings.clientId, settings.clientTag, "1", "regstring");
        m_control->SetCancelTest(m_cancelled);
        if (FAILED(ConfigControl(programFolder))) return E_FAIL;
        if (!m_control->IsRegistered(false)) RegisterUserInfo();
        if (!m_control->IsRegistered(false)) m_control->IsRegistered(true);
        if (m_control->IsRegistered(false)) m_control->SetOwnerWindow(owner);
        return S_OK;
    });
    // A half-configured control is dropped, so after a failed Create the other methods see no
    // control.
    if (FAILED(hr)) Close();
    return hr;
}

// Leaves m_cancelled in place, so a cancel test survives closing and is handed to the next control
// by Create.
void CCDDBContainer::Close()
{
    m_control.reset();
    m_useFirstMatch = 0;
}

// May be called before or after Create: the test is stored for a later control and also given to
// the current one if there is one.
void CCDDBContainer::SetCancelTest(std::function<bool()> cancelled)
{
    m_cancelled = std::move(cancelled);
    if (m_control) m_control->SetCancelTest(m_cancelled);
}

HRESULT CCDDBContainer::ConfigControl(const char* programFolder)
{
    if (!m_control) {
        CommentPrintf("CCDDBContainer::ConfigControl - Error in GetOptions()\n");
        return E_FAIL;
    }
    return Guarded("CCDDBContainer::ConfigControl", E_FAIL, [&] {
        // Starts from the control's current options and overwrites selected fields, so the
        // settings not touched here keep their values.
        platform::net::CddbOptions options = m_control->GetOptions();
        std::string profile = CDProfilePath();
        int proxyOption = ProfileInt("Internet", "ProxyOption", 0);
        // Option 1 takes the proxy from the platform and writes it to the profile, replacing any
        // stored one; the next block then reads it back. Option 2 skips this step and uses what
        // the profile already holds. With other values the proxy fields stay as GetOptions
        // returned them.
        if (proxyOption == 1) {
            std::string host;
            std::uint16_t port = 0;
            platform::net::ProxyForScheme("ftp", host, port);
            WritePrivateProfileString("Internet", "ProxyIPAddress", host.c_str(), profile.c_str());
            WritePrivateProfileString("Internet", "ProxyPort", std::to_string(port).c_str(), profile.c_str());
        }
        if (proxyOption == 1 || proxyOption == 2) {
            options.proxyHost = ProfileText("Internet", "ProxyIPAddress", "");
            options.proxyPort = ProfileInt("Internet", "ProxyPort", 80);
        }
        CDDBSettings settings = CDDBSettings::Load();
        options.programFolder = programFolder ? programFolder : "";
        options.serverUrl = settings.serverUrl;
        options.submitUrl = settings.submitUrl;
        options.timeoutMs = settings.timeoutMs;
        // Connecting may use at most 10 seconds of the total: a 20000 ms timeout gives 10000 here,
        // while a 5000 ms timeout gives 5000.
        options.connectTimeoutMs = std::min(settings.timeoutMs, 10000L);
        m_control->SetOptions(options);
        return S_OK;
    });
}

HRESULT CCDDBContainer::RegisterUserInfo()
{
    if (!m_control) return E_FAIL;
    return Guarded("CCDDBContainer::RegisterUserInfo", E_FAIL, [&] {
        CUserInfo info;
        info.Load();
        // Either a uuid or a ZIP code is enough to go on; registration is refused when both are
        // empty.
        if (info.m_uuid.empty() && info.m_zip.empty()) return CDDB_E_ACCESSDENIED;
        platform::net::CddbUserInfo user;
        if (!info.m_email.empty()) user.email = info.m_email;
        user.userName = ProfileText("General", "CDDBUserName", "");
        user.password = ProfileText("General", "CDDBPassword", "");
        user.regionPrompt = "Your ZIP code";
        user.regionKind = "1";
        if (!info.m_zip.empty()) user.zip = info.m_zip;
        // Sends one lower-case letter, so "Male" becomes "m". The cast to unsigned char is needed
        // because std::tolower is undefined for negative char values.
        if (!info.m_gender.empty())
            user.gender = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(info.m_gender[0]))));
        if (!info.m_age.empty()) user.age = info.m_age;
        user.services = info.m_cddbServices != 0;
        user.allowStats = info.m_allowCDDBStats != 0;
        m_control->SetUserInfo(user);
        return S_OK;
    });
}

HRESULT CCDDBContainer::RegisterUserDialog()
{
    if (!m_control) return E_FAIL;
    return Guarded("CCDDBContainer::RegisterUserDialog", E_FAIL, [&] {
        m_control->IsRegistered(true);
        return S_OK;
    });
}

std::string CCDDBContainer::GetServiceStatus()
{
    if (!m_control) return {};
    return Guarded("CCDDBContainer::GetServiceStatus", std::string(), [&] { return m_control->ServiceStatus(); });
}

// The service counts as up when CheckService returns without raising; an exception becomes 0
// through Guarded.
BOOL CCDDBContainer::IsServiceUp()
{
    if (!m_control) return 0;
    return Guarded("CCDDBContainer::IsServiceUp", 0, [&] {
        m_control->CheckService();
        return 1;
    });
}

// The disc is reset first, so a caller that ignores the result, as DisplayDiscInfo does, can test
// the disc instead. CDDB_E_NOMATCH means the service answered without a match, while E_FAIL covers
// a missing control, an empty toc or an exception.
HRESULT CCDDBContainer::FindDiscByToc(const char* toc, CDDBDisc& disc)
{
    disc.reset();
    if (!m_control || !toc || !*toc) return E_FAIL;
    return Guarded("CCDDBContainer::FindDiscByToc", E_FAIL, [&] {
        int code = m_control->LookupToc(toc);
        if (code == platform::net::kCddbNoMatch) return CDDB_E_NOMATCH;
        std::vector<CDDBDisc> matches = m_control->LastMatches();
        CDDBDisc match;
        if (code == platform::net::kCddbSeveralMatches) {
            // The user is asked to choose only when there are at least two matches and
            // m_useFirstMatch is off. A list of one is taken as it stands, and an empty list
            // leaves a null match.
            if (matches.size() < 2 || m_useFirstMatch) match = matches.empty() ? nullptr : matches.front();
            else match = m_control->ChooseMatch(matches);
        } else if (!matches.empty()) {
            match = matches.front();
        }
        disc = m_control->ReadDisc(match);
        return S_OK;
    });
}

HRESULT CCDDBContainer::FindDiscByTagId(const char* tagId, CDDBDisc& disc)
{
    disc.reset();
    if (!m_control || !tagId) return E_FAIL;
    return Guarded("CCDDBContainer::FindDiscByTagId", E_FAIL, [&] {
        disc = m_control->DiscByTagId(tagId);
        return disc ? S_OK : CDDB_E_NOMATCH;
    });
}

HRESULT CCDDBContainer::DisplayDiscInfo(const char* toc, BOOL lookUp)
{
    if (!m_control) return E_FAIL;
    CDDBDisc disc;
    int flags = 0;
    // The result is not needed: a failed or skipped lookup leaves disc null, which leads to a new
    // entry for this toc below.
    if (lookUp && toc && *toc) FindDiscByToc(toc, disc);
    return Guarded("CCDDBContainer::DisplayDiscInfo", E_FAIL, [&] {
        if (!disc) {
            disc = m_control->NewDisc(toc ? toc : "");
            flags = platform::net::kCddbDiscNew;
        }
        int result = m_control->ShowDiscDialog(disc, flags);
        // An unconfirmed dialog ends with E_ABORT before anything is submitted. A confirmed one
        // submits only a disc created here, not one that the lookup found.
        if (!(result & platform::net::kCddbDiscConfirmed)) return E_ABORT;
        if (flags & platform::net::kCddbDiscNew) m_control->SubmitDisc(disc);
        return S_OK;
    });
}

// Showing the browser is treated as optional, so a missing control or an exception still gives
// S_OK. When nothing was looked up or found, the browser is opened with a null disc.
HRESULT CCDDBContainer::ShowMusicBrowser(const char* toc, BOOL lookUp)
{
    if (!m_control) return S_OK;
    CDDBDisc disc;
    if (lookUp && toc && *toc) FindDiscByToc(toc, disc);
    return Guarded("CCDDBContainer::ShowMusicBrowser", S_OK, [&] {
        m_control->ShowMusicBrowser(disc);
        return S_OK;
    });
}

std::string CCDDBContainer::GenreText(const std::string& genreId)
{
    if (genreId.empty() || !m_control) return {};
    return m_control->GenreName(genreId);
}

std::string CCDDBContainer::GetAlbumTitle(const CDDBDisc& disc) { return disc ? disc->title : std::string(); }

std::string CCDDBContainer::GetAlbumArtist(const CDDBDisc& disc) { return disc ? disc->artist : std::string(); }

std::string CCDDBContainer::GetAlbumComposer(const CDDBDisc& disc)
{
    return disc ? FindRole(disc->credits, "Composer") : std::string();
}

std::string CCDDBContainer::GetAlbumGenre(const CDDBDisc& disc) { return disc ? GenreText(disc->genreId) : std::string(); }

int CCDDBContainer::GetTrackCount(const CDDBDisc& disc) { return disc ? static_cast<int>(disc->tracks.size()) : 0; }

std::string CCDDBContainer::GetTrackTitle(CDDBTrack track) { return track ? track->title : std::string(); }

std::string CCDDBContainer::GetTrackArtist(CDDBTrack track) { return track ? track->artist : std::string(); }

std::string CCDDBContainer::GetTrackComposer(CDDBTrack track)
{
    return track ? FindRole(track->credits, "Composer") : std::string();
}

std::string CCDDBContainer::GetTrackGenre(CDDBTrack track) { return track ? GenreText(track->genreId) : std::string(); }

std::string CCDDBContainer::GetTrackISRC(CDDBTrack track) { return track ? track->isrc : std::string(); }

std::string CCDDBContainer::GetTrackYear(CDDBTrack track) { return track ? track->year : std::string(); }

// The index counts from 0 but the control counts tracks from 1, so index 0 asks for track 1.
std::string CCDDBContainer::GetTrackTagID(const CDDBDisc& disc, int index)
{
    if (!m_control) return {};
    return Guarded("CCDDBContainer::GetTrackTagID", std::string(),
                   [&] { return m_control->TrackTagId(disc, index + 1); });
}

// Credits store a role id, so each id is turned into its name by the control and compared without
// regard to case. The loop runs to the end, so when several credits have the role the last one is
// returned; none gives an empty string.
std::string CCDDBContainer::FindRole(const CDDBCredits& credits, const char* roleName)
{
    std::string found;
    if (!m_control || !roleName) return found;
    for (const auto& credit : credits)
        if (StrCmpNoCase(m_control->RoleName(credit.roleId).c_str(), roleName) == 0) found = credit.name;
    return found;
}

// Flattens the groups into one list in their order, dropping the grouping. The list is emptied
// even when there is no disc.
HRESULT CCDDBContainer::GetAlbumUrls(const CDDBDisc& disc, strargv& list)
{
    list.clear();
    if (!disc) return E_FAIL;
    for (const auto& group : disc->urlGroups)
        for (const auto& url : group) list.add(url);
    return S_OK;
}

HRESULT CCDDBContainer::LookupDisc(const char* toc, CDiscInfo& info)
{
    info.Clear();
    info.m_lookupString = toc ? toc : "";
    info.m_status = CDDB_STATUS_ERROR;
    CDDBDisc disc;
    HRESULT hr = FindDiscByToc(toc, disc);
    if (SUCCEEDED(hr)) hr = GetDiscInfo(disc, info);
    // No match is kept apart from other failures so that the caller can tell an unknown disc from
    // a failed lookup. The status is assigned after Clear in both branches, so clearing cannot
    // undo it.
    if (hr == CDDB_E_NOMATCH) {
        info.Clear();
        info.m_status = CDDB_STATUS_NOMATCH;
    } else if (FAILED(hr)) {
        info.Clear();
        info.m_status = CDDB_STATUS_ERROR;
    } else {
        info.m_status = CDDB_STATUS_FOUND;
    }
    disc.reset();
    return hr;
}

// Tracks are appended, so info should arrive cleared, as LookupDisc passes it. A null disc gives
// empty fields and no tracks, still with S_OK.
HRESULT CCDDBContainer::GetDiscInfo(const CDDBDisc& disc, CDiscInfo& info)
{
    info.m_albumTitle = GetAlbumTitle(disc);
    info.m_albumArtist = GetAlbumArtist(disc);
    info.m_albumComposer = GetAlbumComposer(disc);
    info.m_albumGenre = GetAlbumGenre(disc);
    CInterfaceCDDB reader(*this);
    int count = GetTrackCount(disc);
    for (int i = 0; i < count; ++i) {
        CDiscTrackInfo track;
        reader.AssignTrackInfo(disc, i, track);
        // The entry is added even if AssignTrackInfo failed, which keeps m_tracks[i] in step with
        // track i + 1 on the disc.
        info.m_tracks.push_back(track);
    }
    GetAlbumUrls(disc, info.m_urls);
    return S_OK;
}

// Fields are filled in order, so if the control raises midway, the ones already assigned stay in
// track and E_FAIL is returned.
HRESULT CInterfaceCDDB::AssignTrackInfo(const CDDBDisc& disc, int index, CDiscTrackInfo& track)
{
    CddbControl* control = m_container.Control();
    if (!control) return E_FAIL;
    return Guarded("CInterfaceCDDB::AssignTrackInfo", E_FAIL, [&] {
        CDDBTrack t = &control->Track(disc, index + 1);
        track.m_title = m_container.GetTrackTitle(t);
        track.m_artist = m_container.GetTrackArtist(t);
        track.m_composer = m_container.GetTrackComposer(t);
        track.m_genre = m_container.GetTrackGenre(t);
        track.m_isrc = m_container.GetTrackISRC(t);
        track.m_year = m_container.GetTrackYear(t);
        track.m_tagId = m_container.GetTrackTagID(disc, index);
        return S_OK;
    });
}
