/*
 * Writes a support request as one file and sends it to the server. WriteFile puts the sender's
 * details first as a head of fixed widths, then the error log, then the problem text up to the end
 * of the file. UploadTechSupport lets it fill a temporary file and starts the transfer, which
 * deletes that file afterwards; a failure before the transfer begins deletes it here.
 */
#include "Halvio/Web/TechSupportRequest.h"

#include "Halvio/Web/WebContainer.h"
#include "platform/core/Folders.h"

#include <cstdio>
#include <ctime>

namespace {

// Appends exactly width bytes: shorter text is padded with zeros, longer text is cut and then has
// no terminating zero.
void Field(std::string& out, const std::string& text, size_t width)
{
    std::string field(width, '\0');
    field.replace(0, std::min(width, text.size()), text, 0, std::min(width, text.size()));
    out += field;
}

}  // namespace

HRESULT CTechSupportRequest::WriteFile(const char* path) const { return WriteFile(path, platform::ProgramDir()); }

HRESULT CTechSupportRequest::WriteFile(const char* path, const std::string& logFolder) const
{
    std::string head;
    Field(head, m_from, 64);
    Field(head, m_email, 256);
    Field(head, m_phone, 32);
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return E_FAIL;
    bool ok = std::fwrite(head.data(), 1, head.size(), file) == head.size();
    // A log that cannot be opened is skipped, and the problem text then follows the 352-byte head
    // (64 + 256 + 32) directly.
    if (std::FILE* log = std::fopen((logFolder + "/Error.log").c_str(), "rb")) {
        char block[4096];
        size_t n;
        while (ok && (n = std::fread(block, 1, sizeof block, log)) > 0) ok = std::fwrite(block, 1, n, file) == n;
        std::fclose(log);
    }
    if (ok) ok = std::fwrite(m_problem.data(), 1, m_problem.size(), file) == m_problem.size();
    // Closing flushes buffered bytes, so its result counts; it stands before ok so that it runs
    // even after a failed write.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        std::remove(path);
        return E_FAIL;
    }
    return S_OK;
}

std::string TechSupportFileName(const std::string& from, long long now)
{
    std::string name = from + "_" + std::to_string(now) + ".tsp";
    for (char& c : name)
        if (c == ' ') c = '_';
    return SafeFileName(name);
}

HRESULT CWebContainer::UploadTechSupport(const CTechSupportRequest& support, CWebRequest request)
{
    // The server keeps the "<from>_<time>.tsp" name; the local copy is a private temporary file.
    std::string name = TechSupportFileName(support.m_from, static_cast<long long>(std::time(nullptr)));
    std::string temp = MakeUploadTempFile();
    if (temp.empty()) return E_FAIL;
    request.destinationPath = std::string(kWriteArea) + "TechSup/" + name;
    request.sourcePath = temp;
    request.isDownload = 0;
    request.deleteSourceAfter = 1;
    if (FAILED(support.WriteFile(temp.c_str()))) {
        std::remove(temp.c_str());
        return E_FAIL;
    }
    HRESULT started = Start(request);
    // A refused Start leaves no run that would delete the file.
    if (FAILED(started)) std::remove(temp.c_str());
    return started;
}
