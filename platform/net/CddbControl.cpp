/*
 * Looks discs up on a CDDB server over HTTP and turns each failed step into a CddbError. A lookup
 * runs from LookupToc through ChooseMatch to ReadDisc; a disc the server does not have goes from
 * NewDisc through ShowDiscDialog to SubmitDisc. Lookups, entry reads and status checks share one
 * command path, while a submission is a separate POST. Options, user and client names are read
 * afresh for each request, so changes take effect with the next one.
 */
#include "platform/net/CddbControl.h"

#include "platform/net/Http.h"

#include <cctype>
#include <charconv>
#include <mutex>

namespace platform::net {

namespace {

std::mutex g_dialogsMutex;
// Guarded by the mutex above. Each control takes its own share in Create, so replacing the
// provider neither reaches existing controls nor destroys a provider they still hold.
std::shared_ptr<CddbDialogs> g_dialogs;

// One word of the hello line: no blanks, nothing a server could take for syntax.
std::string HelloWord(const std::string& text, const char* fallback)
{
    std::string out;
    for (char ch : text) {
        if (out.size() >= 64) break;
        // The cast matters: isalnum is undefined for negative values, which bytes above 127 have
        // where char is signed.
        out += std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-' || ch == '_' ? ch : '_';
    }
    return out.empty() ? fallback : out;
}

// Being noreturn lets LookupToc end its default case without returning a value.
[[noreturn]] void Raise(HRESULT code, const std::string& text) { throw CddbError(code, text); }

void RequireDisc(const CddbDiscPtr& disc)
{
    if (!disc) Raise(E_POINTER, "no disc");
}

}  // namespace

void SetCddbDialogs(std::shared_ptr<CddbDialogs> dialogs)
{
    std::lock_guard lock(g_dialogsMutex);
    g_dialogs = std::move(dialogs);
}

std::unique_ptr<CddbControl> CddbControl::Create()
{
    if (!HttpAvailable()) return nullptr;
    // The constructor is private, which rules out make_unique.
    std::unique_ptr<CddbControl> control(new CddbControl());
    std::lock_guard lock(g_dialogsMutex);
    control->dialogs_ = g_dialogs;
    return control;
}

void CddbControl::RegisterClient(const std::string& clientId, const std::string& clientTag, const std::string& version,
                                 const std::string&)
{
    clientId_ = clientId;
    clientTag_ = clientTag;
    version_ = version;
}

bool CddbControl::IsRegistered(bool showDialog)
{
    if (showDialog && dialogs_) {
        // The dialog works on a copy, so giving up leaves an earlier registration as it was.
        CddbUserInfo user = user_.value_or(CddbUserInfo{});
        if (dialogs_->Register(owner_, user)) user_ = user;
    }
    return user_.has_value();
}

void CddbControl::SetUserInfo(const CddbUserInfo& user) { user_ = user; }

CddbOptions CddbControl::GetOptions() const { return options_; }

void CddbControl::SetOptions(const CddbOptions& options) { options_ = options; }

void CddbControl::SetOwnerWindow(HWND owner) { owner_ = owner; }

void CddbControl::SetCancelTest(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }

std::string CddbControl::Hello() const
{
    std::string user = user_ ? user_->userName : std::string();
    return HelloWord(user, "anonymous") + " localhost " + HelloWord(clientId_, "Halvio") + " " +
           HelloWord(version_, "1");
}

HttpResult CddbControl::Perform(HttpRequest& request, std::size_t maxBodyBytes) const
{
    // A proxy port of zero or less becomes 80.
    if (!options_.proxyHost.empty())
        request.proxy = options_.proxyHost + ":" + std::to_string(options_.proxyPort > 0 ? options_.proxyPort : 80);
    request.connectTimeoutMs = options_.connectTimeoutMs;
    request.timeoutMs = options_.timeoutMs;
    request.maxBodyBytes = maxBodyBytes;
    request.cancelled = cancelled_;
    return HttpPerform(request);
}

CddbAnswer CddbControl::Command(const std::string& command)
{
    if (options_.serverUrl.empty()) Raise(CDDB_E_TRANSFER, "no lookup server is set");
    HttpRequest request;
    // An address that already carries a query is continued with "&" instead of opening a second
    // one.
    std::string separator = options_.serverUrl.find('?') == std::string::npos ? "?" : "&";
    request.url = options_.serverUrl + separator + "cmd=" + FormEncode(command) + "&hello=" + FormEncode(Hello()) +
                  "&proto=6";
    HttpResult result = Perform(request, kCddbMaxAnswer);
    // Tested ahead of the general failure so that callers can tell the user's cancel from a dead
    // server.
    if (result.outcome == HttpOutcome::Cancelled) Raise(CDDB_E_CANCELLED, "the lookup was cancelled");
    if (!result.Ok()) Raise(CDDB_E_TRANSFER, "no answer from the lookup server: " + result.error);
    if (result.status != 200)
        Raise(CDDB_E_TRANSFER, "the lookup server answered HTTP " + std::to_string(result.status));
    CddbAnswer answer;
    if (!ParseCddbAnswer(result.body, answer)) Raise(CDDB_E_ANSWER, "the lookup server's answer could not be read");
    return answer;
}

// Needs category and discId set beforehand. Code 401 means no such entry and is the one refusal
// returned as false; 210 announces the entry's lines, and other codes raise.
bool CddbControl::ReadEntry(CddbDisc& disc)
{
    CddbAnswer answer = Command("cddb read " + disc.category + " " + disc.discId);
    if (answer.code == 401) return false;
    if (answer.code != 210) Raise(CDDB_E_SERVER, std::to_string(answer.code) + " " + answer.status);
    if (!ParseXmcd(answer.lines, disc)) Raise(CDDB_E_ANSWER, "the disc entry holds no title");
    return true;
}

int CddbControl::LookupToc(const std::string& toc)
{
    // Cleared before anything can raise, so a failed lookup never leaves the previous disc's
    // matches behind.
    matches_.clear();
    CddbToc parsed;
    if (!ParseCddbToc(toc, parsed)) Raise(CDDB_E_ARGUMENT, "not a table of contents");
    CddbAnswer answer = Command("cddb query " + CddbQueryArguments(parsed));
    auto keep = [&](const std::string& line) {
        auto disc = std::make_shared<CddbDisc>();
        if (!ParseCddbMatch(line, *disc)) Raise(CDDB_E_ANSWER, "a match the lookup server named could not be read");
        disc->toc = toc;
        matches_.push_back(std::move(disc));
    };
    switch (answer.code) {
    case 200:
        // With code 200 the single match stands in the status line itself, not in data lines.
        keep(answer.status);
        return kCddbOneMatch;
    case 202:
        return kCddbNoMatch;
    // 210 lists exact matches, 211 close ones. Even a list of one line returns
    // kCddbSeveralMatches, leaving the decision to ChooseMatch. Lines after the hundredth match
    // are ignored.
    case 210:
    case 211:
        for (const auto& line : answer.lines)
            if (matches_.size() < 100) keep(line);
        if (matches_.empty()) return kCddbNoMatch;
        return kCddbSeveralMatches;
    default:
        Raise(CDDB_E_SERVER, std::to_string(answer.code) + " " + answer.status);
    }
}

CddbDiscPtr CddbControl::ChooseMatch(const std::vector<CddbDiscPtr>& matches)
{
    if (matches.empty()) return nullptr;
    if (!dialogs_) return matches.front();
    std::vector<CddbDisc> copies;
    // A null entry becomes an empty disc instead of being skipped, which keeps the dialog's index
    // in step with the caller's list.
    for (const auto& m : matches) copies.push_back(m ? *m : CddbDisc{});
    int choice = dialogs_->ChooseMatch(owner_, copies);
    if (choice < 0 || choice >= static_cast<int>(matches.size())) return nullptr;
    return matches[static_cast<size_t>(choice)];
}

CddbDiscPtr CddbControl::ReadDisc(const CddbDiscPtr& disc)
{
    RequireDisc(disc);
    if (disc->complete) return disc;
    // Reads into a fresh disc, so the match in the list stays unchanged if the read raises.
    auto full = std::make_shared<CddbDisc>();
    full->toc = disc->toc;
    full->category = disc->category;
    full->discId = disc->discId;
    if (!ReadEntry(*full)) Raise(CDDB_E_SERVER, "the lookup server lost the entry it named");
    return full;
}

CddbDiscPtr CddbControl::NewDisc(const std::string& toc)
{
    CddbToc parsed;
    if (!ParseCddbToc(toc, parsed)) Raise(CDDB_E_ARGUMENT, "not a table of contents");
    auto disc = std::make_shared<CddbDisc>();
    disc->toc = toc;
    disc->discId = CddbDiscId(parsed);
    disc->isNew = true;
    // Marked complete so that ReadDisc hands it back without asking the server for an entry.
    disc->complete = true;
    // One track per start: "150 18150 38150" gives two, as the last number is the lead-out.
    disc->tracks.resize(parsed.offsets.size());
    return disc;
}

int CddbControl::ShowDiscDialog(const CddbDiscPtr& disc, int flags)
{
    RequireDisc(disc);
    if (!dialogs_) return flags & ~kCddbDiscConfirmed;
    // The dialog edits the caller's disc itself. Other flags pass through: 8 becomes 0x108 when
    // confirmed, and 0x108 drops to 8 otherwise.
    return dialogs_->EditDisc(owner_, *disc) ? flags | kCddbDiscConfirmed : flags & ~kCddbDiscConfirmed;
}

void CddbControl::SubmitDisc(const CddbDiscPtr& disc)
{
    RequireDisc(disc);
    if (options_.submitUrl.empty()) Raise(CDDB_E_TRANSFER, "no submission address is set");
    if (!IsCddbDiscId(disc->discId)) Raise(CDDB_E_ARGUMENT, "the disc has no id");
    std::string email = user_ ? user_->email : std::string();
    // The address becomes a header line, which a line break inside it would split in two.
    if (email.empty() || email.find_first_of("\r\n") != std::string::npos)
        Raise(CDDB_E_ARGUMENT, "a submission needs the user's e-mail address");
    // The submission must name a category, so a disc without a valid one goes under "misc".
    std::string category = IsCddbCategory(disc->category) ? disc->category : "misc";
    HttpRequest request;
    request.url = options_.submitUrl;
    request.method = "POST";
    request.headers = {"Category: " + category, "Discid: " + disc->discId, "User-Email: " + email,
                       "Submit-Mode: submit", "Charset: UTF-8", "X-Cddbd-Note: " + HelloWord(clientId_, "Halvio"),
                       "Content-Type: text/plain; charset=UTF-8"};
    request.body = WriteXmcd(*disc, "Halvio " + HelloWord(version_, "1"));
    HttpResult result = Perform(request, 64 * 1024);
    if (result.outcome == HttpOutcome::Cancelled) Raise(CDDB_E_CANCELLED, "the submission was cancelled");
    if (!result.Ok() || result.status != 200) Raise(CDDB_E_TRANSFER, "the submission was not taken: " + result.error);
    CddbAnswer answer;
    if (!ParseCddbAnswer(result.body, answer)) Raise(CDDB_E_ANSWER, "the submission's answer could not be read");
    // Both layers must agree: HTTP 200 says the request was handled, the CDDB code 200 in the body
    // that the entry was accepted.
    if (answer.code != 200) Raise(CDDB_E_SERVER, std::to_string(answer.code) + " " + answer.status);
    // Changed only after acceptance, so a failed submission can be repeated with the same disc.
    // Holders of the same pointer see the change.
    disc->isNew = false;
    disc->category = category;
}

void CddbControl::ShowMusicBrowser(const CddbDiscPtr& disc)
{
    if (dialogs_) dialogs_->MusicBrowser(owner_, disc.get());
}

const CddbTrack& CddbControl::Track(const CddbDiscPtr& disc, int number) const
{
    RequireDisc(disc);
    if (number < 1 || number > static_cast<int>(disc->tracks.size())) Raise(CDDB_E_ARGUMENT, "no such track");
    // The reference points into the disc and lasts only while the disc lives and its track list is
    // not resized.
    return disc->tracks[static_cast<size_t>(number - 1)];
}

std::string CddbControl::TrackTagId(const CddbDiscPtr& disc, int number) const
{
    // Called for its checks alone: it raises on a null disc or a number out of range.
    Track(disc, number);
    // A new disc has no category until it is submitted, and so gets an empty id.
    if (disc->category.empty() || disc->discId.empty()) return {};
    return disc->category + "/" + disc->discId + "/" + std::to_string(number);
}

CddbDiscPtr CddbControl::DiscByTagId(const std::string& tagId)
{
    // "category/discid/track"
    auto a = tagId.find('/');
    // Without a first slash the search is skipped, since npos + 1 would wrap to 0 and start over.
    auto b = a == std::string::npos ? a : tagId.find('/', a + 1);
    if (b == std::string::npos) Raise(CDDB_E_ARGUMENT, "not a tag id");
    std::string category = tagId.substr(0, a), id = tagId.substr(a + 1, b - a - 1), track = tagId.substr(b + 1);
    int number = 0;
    // The end must be reached as well: "3x" parses as 3 but stops early and is refused, as is
    // "3/4".
    auto [end, ec] = std::from_chars(track.data(), track.data() + track.size(), number);
    if (!IsCddbCategory(category) || !IsCddbDiscId(id) || ec != std::errc() || end != track.data() + track.size() ||
        number < 1 || number > kCddbMaxTracks)
        Raise(CDDB_E_ARGUMENT, "not a tag id");
    auto match = std::make_shared<CddbDisc>();
    match->category = category;
    match->discId = id;
    // An unknown entry is an ordinary result here, unlike in ReadDisc, where the server itself had
    // named it.
    return ReadEntry(*match) ? match : nullptr;
}

std::string CddbControl::ServiceStatus()
{
    CddbAnswer answer = Command("stat");
    return std::to_string(answer.code) + " " + answer.status;
}

void CddbControl::CheckService()
{
    CddbAnswer answer = Command("stat");
    // Integer division keeps the first digit: 210 gives 2 and passes, 401 gives 4 and raises.
    // ServiceStatus returns either as text.
    if (answer.code / 100 != 2) Raise(CDDB_E_SERVER, std::to_string(answer.code) + " " + answer.status);
}

}  // namespace platform::net
