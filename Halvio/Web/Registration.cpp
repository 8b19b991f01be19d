/*
 * Writes a user's registration data as key=value text lines closed by a row of asterisks, and
 * starts its upload into the server's RegFiles folder. UploadRegistration has
 * WriteRegistrationFile fill a temporary file, then hands the request to Start. The e-mail check
 * stands apart: neither step calls it.
 */
#include "Halvio/Web/Registration.h"

#include "Halvio/Web/WebContainer.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void Line(std::string& out, const char* key, const std::string& value)
{
    // A longer line is cut to 255 bytes, so "City=" leaves 250 for the value; the line end is
    // appended separately and survives the cut.
    char line[256];
    std::snprintf(line, sizeof line, "%s=%s", key, value.c_str());
    out += line;
    out += "\r\n";
}

}  // namespace

HRESULT WriteRegistrationFile(const CUserInfo& info, const char* path) { return WriteRegistrationFile(info, path, std::time(nullptr)); }

HRESULT WriteRegistrationFile(const CUserInfo& info, const char* path, std::time_t now)
{
    std::tm utc {};
    gmtime_r(&now, &utc);
    // mktime reads the UTC fields as local time, with -1 letting it decide on daylight saving.
    // GMTTime minus LocalTime thus gives the zone offset: at UTC-5 without daylight saving,
    // 1000000 becomes 1018000.
    utc.tm_isdst = -1;
    std::time_t gmtAsLocal = std::mktime(&utc);
    std::string out;
    Line(out, "LocalTime", std::to_string(static_cast<long long>(now)));
    Line(out, "GMTTime", std::to_string(static_cast<long long>(gmtAsLocal)));
    Line(out, "GUID", info.m_uuid);
    Line(out, "FirstName", info.m_firstName);
    Line(out, "LastName", info.m_lastName);
    Line(out, "Address1", info.m_address1);
    Line(out, "Address2", info.m_address2);
    Line(out, "City", info.m_city);
    Line(out, "State", info.m_state);
    Line(out, "Zip", info.m_zip);
    Line(out, "Phone", info.m_phone);
    Line(out, "Gender", info.m_gender);
    Line(out, "Age", info.m_age);
    Line(out, "EMail", info.m_email);
    Line(out, "NotifyUpgrade", std::to_string(info.m_notifyUpgrade));
    Line(out, "NotifyEvents", std::to_string(info.m_notifyEvents));
    Line(out, "CDDBServices", std::to_string(info.m_cddbServices));
    Line(out, "AllowCDDBStats", std::to_string(info.m_allowCDDBStats));
    out += "**********\r\n";
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return E_FAIL;
    bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // Buffered bytes may reach the disk only at fclose, so its failure counts too; standing first,
    // it runs even after a short write.
    ok = std::fclose(file) == 0 && ok;
    return ok ? S_OK : E_FAIL;
}

BOOL IsValidEmailAddress(const char* text)
{
    // '@' and '.' never occur inside a multibyte character, so a byte search is exact.
    if (!text || !*text || *text == '@') return FALSE;
    const char* at = std::strchr(text, '@');
    if (!at || at[1] == '.') return FALSE;
    const char* point = std::strchr(at + 1, '.');
    return point && point[1] != '\0' ? TRUE : FALSE;
}

HRESULT CWebContainer::UploadRegistration(const CUserInfo& info, CWebRequest request)
{
    // The server keeps the "<uuid>_<time>.usr" name; the local copy is a private temporary file.
    std::string name = SafeFileName(info.m_uuid + "_" + std::to_string(static_cast<long long>(std::time(nullptr))) + ".usr");
    std::string temp = MakeUploadTempFile();
    if (temp.empty()) return E_FAIL;
    request.sourcePath = temp;
    request.destinationPath = std::string(kWriteArea) + "RegFiles/" + name;
    request.isDownload = 0;
    request.deleteSourceAfter = 1;
    // A file that could not be written is not sent half-made: the transfer then ends with the
    // local-file error.
    if (FAILED(WriteRegistrationFile(info, temp.c_str()))) std::remove(temp.c_str());
    HRESULT started = Start(request);
    // After a successful start the file is left to the transfer, as deleteSourceAfter requests.
    if (FAILED(started)) std::remove(temp.c_str());
    return started;
}
