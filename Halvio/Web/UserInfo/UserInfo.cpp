/*
 * Moves the user's record between memory and a profile file through two tables that pair each key
 * with a pointer to a member. Load and Save walk the same tables, so they cover the same keys.
 * Load also calls Save when it has to make a new UUID.
 */
#include "Halvio/Web/UserInfo/UserInfo.h"

#include "platform/core/Folders.h"
#include "platform/os/Process.h"
#include "platform/os/Profile.h"

#include <string>

namespace {

constexpr const char* kSection = "UserInfo";

std::string ProfilePath() { return platform::ProgramDir() + "/Halvio.INI"; }

struct TextField {
    const char* key;
    std::string CUserInfo::*member;
};
// A row added here is both read and written, with no change to Load or Save.
constexpr TextField kTexts[] = {
    {"UUID", &CUserInfo::m_uuid},       {"FirstName", &CUserInfo::m_firstName}, {"LastName", &CUserInfo::m_lastName},
    {"Address1", &CUserInfo::m_address1}, {"Address2", &CUserInfo::m_address2}, {"City", &CUserInfo::m_city},
    {"State", &CUserInfo::m_state},     {"Zip", &CUserInfo::m_zip},             {"Phone", &CUserInfo::m_phone},
    {"Gender", &CUserInfo::m_gender},   {"Age", &CUserInfo::m_age},             {"EMail", &CUserInfo::m_email},
};

struct FlagField {
    const char* key;
    int CUserInfo::*member;
    // Load uses this when the profile lacks the key, whatever the member held before.
    int defaultValue;
};
constexpr FlagField kFlags[] = {
    {"NotifyUpgrade", &CUserInfo::m_notifyUpgrade, 1},
    {"NotifyEvents", &CUserInfo::m_notifyEvents, 1},
    {"CDDBServices", &CUserInfo::m_cddbServices, 0},
    {"AllowCDDBStats", &CUserInfo::m_allowCDDBStats, 0},
};

}  // namespace

void CUserInfo::Load()
{
    std::string profile = ProfilePath();
    char buffer[1024];
    for (const auto& f : kTexts) {
        GetPrivateProfileString(kSection, f.key, "", buffer, sizeof buffer, profile.c_str());
        this->*f.member = buffer;
    }
    for (const auto& f : kFlags)
        this->*f.member = static_cast<int>(GetPrivateProfileInt(kSection, f.key, f.defaultValue, profile.c_str()));
    // A UUID containing an underscore is treated like a missing one and replaced.
    if (m_uuid.find('_') != std::string::npos) m_uuid.clear();
    if (m_uuid.empty()) {
        m_uuid = platform::NewUuid();
        // Must come after both loops: Save writes the whole record, so unread fields would
        // overwrite the stored ones.
        Save();
    }
}

void CUserInfo::Save() const
{
    std::string profile = ProfilePath();
    for (const auto& f : kTexts) WritePrivateProfileString(kSection, f.key, (this->*f.member).c_str(), profile.c_str());
    for (const auto& f : kFlags)
        WritePrivateProfileString(kSection, f.key, std::to_string(this->*f.member).c_str(), profile.c_str());
}
