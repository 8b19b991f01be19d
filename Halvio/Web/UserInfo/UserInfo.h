// The user's registration record, kept in the profile section "UserInfo" of the program's
// profile; the registration dialogs edit it and the CD lookup client hands parts of it to
// the lookup service.
#pragma once

#include "platform/core/Types.h"

#include <string>

class CUserInfo {
public:
    CUserInfo() = default;

    // Reads the record (profile defaults apply); a record without a usable UUID gets a new
    // one and is saved at once.
    void Load();
    void Save() const;

    std::string m_uuid;
    std::string m_firstName;
    std::string m_lastName;
    std::string m_address1;
    std::string m_address2;
    std::string m_city;
    std::string m_state;
    std::string m_zip;
    std::string m_phone;
    std::string m_gender;
    std::string m_age;
    std::string m_email;
    int m_notifyUpgrade = 0;
    int m_notifyEvents = 0;
    int m_cddbServices = 0;
    int m_allowCDDBStats = 0;
};
