// The program's gateway to the CD lookup control: creates it and registers the program as a
// client, passes the proxy and the user's registration, looks discs up by table of contents
// or tag id, reads album and track fields and opens the control's dialogs. Every failure the
// control raises is caught and traced here; callers see result codes and empty texts.
#pragma once

#include "VidirIzo/CDDBDiscInfo.h"
#include "platform/core/Types.h"
#include "platform/net/CddbControl.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

constexpr HRESULT CDDB_E_NOMATCH = static_cast<HRESULT>(0x8CDB0001u);
constexpr HRESULT CDDB_E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);

using CDDBDisc = platform::net::CddbDiscPtr;
using CDDBTrack = const platform::net::CddbTrack*;
using CDDBCredits = std::vector<platform::net::CddbCredit>;

// Where the lookup service is and who the program is to it (profile section "Internet").
struct CDDBSettings {
    std::string clientId;
    std::string clientTag;
    std::string serverUrl;
    std::string submitUrl;
    long timeoutMs = 0;
    static CDDBSettings Load();
};

class CCDDBContainer {
public:
    CCDDBContainer() = default;
    ~CCDDBContainer() { Close(); }
    CCDDBContainer(const CCDDBContainer&) = delete;
    CCDDBContainer& operator=(const CCDDBContainer&) = delete;

    HRESULT Create(const char* programFolder, HWND owner, int useFirstMatch);
    void Close();
    BOOL IsCreated() const { return m_control != nullptr; }
    HRESULT ConfigControl(const char* programFolder);
    HRESULT RegisterUserInfo();
    HRESULT RegisterUserDialog();
    std::string GetServiceStatus();
    BOOL IsServiceUp();

    HRESULT FindDiscByToc(const char* toc, CDDBDisc& disc);
    HRESULT FindDiscByTagId(const char* tagId, CDDBDisc& disc);
    HRESULT DisplayDiscInfo(const char* toc, BOOL lookUp);
    HRESULT ShowMusicBrowser(const char* toc, BOOL lookUp);

    std::string GetAlbumTitle(const CDDBDisc& disc);
    std::string GetAlbumArtist(const CDDBDisc& disc);
    std::string GetAlbumComposer(const CDDBDisc& disc);
    std::string GetAlbumGenre(const CDDBDisc& disc);
    int GetTrackCount(const CDDBDisc& disc);
    std::string GetTrackTitle(CDDBTrack track);
    std::string GetTrackArtist(CDDBTrack track);
    std::string GetTrackComposer(CDDBTrack track);
    std::string GetTrackGenre(CDDBTrack track);
    std::string GetTrackISRC(CDDBTrack track);
    std::string GetTrackYear(CDDBTrack track);
    std::string GetTrackTagID(const CDDBDisc& disc, int index);
    // The name of the last credit whose role is roleName (any case); empty when none.
    std::string FindRole(const CDDBCredits& credits, const char* roleName);
    HRESULT GetAlbumUrls(const CDDBDisc& disc, strargv& list);

    // Fills the record for one lookup string: status found, no match or error.
    HRESULT LookupDisc(const char* toc, CDiscInfo& info);
    HRESULT GetDiscInfo(const CDDBDisc& disc, CDiscInfo& info);

    // The control itself (nullptr when closed), for the track reader.
    platform::net::CddbControl* Control() const { return m_control.get(); }
    // Asked during every transfer of the control; true ends it.
    void SetCancelTest(std::function<bool()> cancelled);

private:
    std::string GenreText(const std::string& genreId);

    std::unique_ptr<platform::net::CddbControl> m_control;
    int m_useFirstMatch = 0;
    std::function<bool()> m_cancelled;
};

// Reads one track of a disc into a track record.
class CInterfaceCDDB {
public:
    explicit CInterfaceCDDB(CCDDBContainer& container) : m_container(container) {}
    HRESULT AssignTrackInfo(const CDDBDisc& disc, int index, CDiscTrackInfo& track);

private:
    CCDDBContainer& m_container;
};
