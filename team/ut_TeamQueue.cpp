/*
 * Hands out websites to crawl to several workers through a Redis stream and one consumer group, so
 * that each site stays pending until a worker acknowledges it. A queue address is parsed and its
 * password read first; the queue object then sends everything through Command, which opens the
 * connection when there is none and retries over outages. Producers call Add; a worker calls Take,
 * Hold while it is still crawling, and Ack when done, and Take creates the group itself if the
 * server has none. The connection is shared by the calls of one object without a lock, so an
 * object serves one thread at a time.
 */
#include "team/ut_TeamQueue.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/ut_FileMode.h"
#include "core/ut_Resolve.h"
#include "core/ut_Text.h"

namespace mercaro::team {

namespace {

constexpr std::string_view kScheme = "redis://";
// Longer than any BLOCK the queue sends, so that a blocked read is never taken for a lost
// server.
constexpr timeval kIoTimeOut{15, 0};
// Bounds only the opening of the connection; Connect then sets kIoTimeOut for the reads and writes
// that follow.
constexpr timeval kConnectTimeOut{5, 0};

const char kPasswordHint[] =
    "; give the password in the environment variable REDISCLI_AUTH or with "
    "--redis-password-file FILE";

bool IsNameChar(char C) {
    // The cast matters: isalnum is undefined for a negative char, which a byte of a UTF-8 letter
    // can be.
    return std::isalnum(static_cast<unsigned char>(C)) != 0 || C == '.' || C == '-' || C == '_' ||
           C == ':';
}

// The view points into the reply and is valid only as long as the reply lives, so callers that
// keep the text copy it. Its length comes from the reply, so bytes after a NUL are kept. Nil,
// integer and array replies give an empty view.
std::string_view ReplyText(const redisReply* Reply) {
    if (Reply == nullptr ||
        (Reply->type != REDIS_REPLY_STRING && Reply->type != REDIS_REPLY_STATUS &&
         Reply->type != REDIS_REPLY_ERROR)) {
        return {};
    }
    return {Reply->str, Reply->len};
}

// Accepts null and replies that are no array, so that lookups can be nested and a missing level
// simply yields null at the end, as in Element(Element(read, 0), 1).
const redisReply* Element(const redisReply* Reply, size_t Index) {
    if (Reply == nullptr || Reply->type != REDIS_REPLY_ARRAY || Index >= Reply->elements) {
        return nullptr;
    }
    return Reply->element[Index];
}

// For replies of an unexpected shape; error replies do not get this far, because Command throws
// them. It returns the exception so that the throw stays visible at the caller.
ETeamError BadReply(std::string_view Command) {
    return ETeamError("queue: the server's answer to " + std::string(Command) +
                      " is not a stream reply");
}

// One stream entry, [id, [field, value, ...]], as XRANGE, XREADGROUP and XAUTOCLAIM give it.
// A nil field list (an entry deleted while pending, before 7.0) yields nothing.
std::optional<RQueueSite> EntrySite(const redisReply* Entry) {
    const redisReply* id = Element(Entry, 0);
    const redisReply* fields = Element(Entry, 1);
    if (id == nullptr || fields == nullptr || fields->type != REDIS_REPLY_ARRAY) {
        return std::nullopt;
    }
    RQueueSite site;
    site.Id = std::string(ReplyText(id));
    // Names and values alternate in one flat list: i = 0 reads the name at 0 and its value at 1, i
    // = 2 the next pair. A last name without a value is passed over, and names not listed here are
    // ignored.
    for (size_t i = 0; i + 1 < fields->elements; i += 2) {
        const std::string_view name = ReplyText(fields->element[i]);
        const std::string_view value = ReplyText(fields->element[i + 1]);
        if (name == "site") {
            site.Site = Utf8ToText(value);
        } else if (name == "website") {
            site.Website = Utf8ToText(value);
        } else if (name == "company") {
            site.Company = Utf8ToText(value);
        } else if (name == "position") {
            // A value that is no number, or one too large for the field, leaves Position at its
            // default instead of failing the entry.
            std::from_chars(value.data(), value.data() + value.size(), site.Position);
        }
    }
    // Other programs can write to the stream too, so the checks Add makes are made again on
    // reading. An entry that fails them is still returned, with the reason in Refusal, so that the
    // worker can see it and acknowledge it; dropped here, it would stay pending.
    site.Refusal = QueueSiteProblem(site).value_or("");
    return site;
}

// Answers that mean "not now" rather than "never": a server still reading its append-only
// file after a restart, or one that is a replica being synchronised.
bool IsTransientError(std::string_view Text) {
    return Text.starts_with("LOADING") || Text.starts_with("MASTERDOWN") ||
           Text.starts_with("TRYAGAIN");
}

}  // namespace

// Shared by Add, which throws on a problem, and by EntrySite, which notes it in the entry. The
// result is a sentence part starting with "its", to be put after a colon; nothing means the site
// can be queued.
std::optional<std::string> QueueSiteProblem(const RQueueSite& Site) {
    // The limit counts UTF-8 bytes, not UTF-16 units: a key of ten "ü" counts as 20.
    if (TextToUtf8(Site.Site).size() > kMaxSiteKeyBytes) {
        return "its site key is longer than " + std::to_string(kMaxSiteKeyBytes) + " bytes";
    }
    const std::pair<const char*, const std::u16string*> fields[] = {
        {"site key", &Site.Site}, {"website", &Site.Website}, {"company", &Site.Company}};
    for (const auto& [name, text] : fields) {
        if (text->find(u'\0') != std::u16string::npos) {
            return std::string("its ") + name + " holds a NUL character";
        }
    }
    return std::nullopt;
}

// Null, nil and anything else that is no array give an empty list, which Take relies on for
// answers without entries. Entries without a field list are skipped, so the result can be shorter
// than the reply.
std::vector<RQueueSite> StreamEntrySites(const redisReply* Entries) {
    std::vector<RQueueSite> sites;
    if (Entries == nullptr || Entries->type != REDIS_REPLY_ARRAY) {
        return sites;
    }
    for (size_t i = 0; i < Entries->elements; ++i) {
        if (std::optional<RQueueSite> site = EntrySite(Entries->element[i])) {
            sites.push_back(std::move(*site));
        }
    }
    return sites;
}

RQueueAddress ParseQueueUrl(std::string_view Url) {
    const std::string shown(Url);
    if (!Url.starts_with(kScheme)) {
        throw ETeamError("queue: '" + shown + "' is not a redis://HOST:PORT/NAME address");
    }
    std::string_view rest = Url.substr(kScheme.size());
    const size_t slash = rest.find('/');
    // Without a slash the authority is all of the rest; the missing name is reported further down,
    // after host and port have been checked.
    const std::string_view authority = rest.substr(0, slash);
    // Checked before the host is split, and the message leaves the address out, since what stands
    // before the '@' may be a password.
    if (authority.find('@') != std::string_view::npos) {
        throw ETeamError("queue: the address must not carry a user or password" +
                         std::string(kPasswordHint));
    }
    RQueueAddress address;
    std::string_view port;
    if (authority.starts_with('[')) {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            throw ETeamError("queue: '" + shown + "' has an unclosed '[' in its host");
        }
        // For "[::1]:6379" the closing bracket is at 4, so the host is the three characters "::1"
        // and the text after it ":6379", which gives the port "6379".
        address.Host = std::string(authority.substr(1, close - 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) {
            throw ETeamError("queue: '" + shown + "' has text after its host");
        }
        port = after.empty() ? after : after.substr(1);
    } else {
        // Splits at the last colon, so an IPv6 host without brackets leaves a colon in the host
        // part: "fe80::1:6379" gives "fe80::1" and is refused below rather than guessed at.
        const size_t colon = authority.rfind(':');
        address.Host = std::string(authority.substr(0, colon));
        port = colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1);
        if (address.Host.find(':') != std::string::npos) {
            throw ETeamError("queue: write an IPv6 host in brackets: redis://[::1]:6379/NAME");
        }
    }
    if (address.Host.empty()) {
        throw ETeamError("queue: '" + shown + "' names no host");
    }
    // No port at all keeps the default of RQueueAddress, but a bare colon, as in "host:", is an
    // error. The number must use up the whole text: "63x" stops early and "70000" is out of range,
    // so both are refused.
    if (!port.empty() || authority.ends_with(':')) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (port.empty() || error != std::errc() || end != port.data() + port.size() ||
            value == 0 || value > 65535) {
            throw ETeamError("queue: the port of '" + shown + "' is not a number from 1 to 65535");
        }
        address.Port = static_cast<uint16_t>(value);
    }
    if (slash == std::string_view::npos || slash + 1 == rest.size()) {
        throw ETeamError("queue: '" + shown +
                         "' names no queue; add it as the path: redis://HOST:PORT/NAME");
    }
    const std::string_view name = rest.substr(slash + 1);
    // A second slash or a query part is refused here as well, because '/' and '?' are no name
    // characters.
    if (!std::all_of(name.begin(), name.end(), IsNameChar)) {
        throw ETeamError("queue: the name '" + std::string(name) +
                         "' may hold only letters, digits and . - _ :");
    }
    address.Name = std::string(name);
    return address;
}

std::optional<std::string> PlainQueueWarning(const RQueueAddress& Address) {
    // Held in a local so that the override outlives the raw pointer passed on the next line.
    const std::shared_ptr<const TResolveOverride> resolve = ActiveResolveOverride();
    if (IsLoopbackHost(Address.Host, resolve.get())) {
        return std::nullopt;
    }
    return "queue: " + Address.Host +
           " is not this machine, and the queue's protocol is "
           "unencrypted: its password and the sites travel in clear; reach the server through an "
           "encrypted tunnel or a private network";
}

// A password file given explicitly wins over the environment, and a problem with it throws instead
// of falling back. Nothing means that Connect sends no AUTH.
std::optional<std::string> QueuePassword(const std::optional<std::string>& PasswordFile) {
    if (PasswordFile) {
        if (const std::optional<std::string> open = OpenToOthers(*PasswordFile)) {
            throw ETeamError("queue: the password file '" + *PasswordFile + "' " + *open +
                             ": run \"chmod 600\" on it");
        }
        std::ifstream in(*PasswordFile);
        std::string line;
        // Only the first line counts. A file without any content fails here, while an empty first
        // line is returned as an empty password.
        if (!in || !std::getline(in, line)) {
            throw ETeamError("queue: cannot read the password file '" + *PasswordFile + "'");
        }
        // getline takes off the line feed only; a file with CRLF line ends would otherwise add a
        // carriage return to the password.
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        return line;
    }
    if (const char* value = std::getenv("REDISCLI_AUTH"); value != nullptr && *value != '\0') {
        return std::string(value);
    }
    return std::nullopt;
}

// Frees the nested elements along with the reply, so pointers from Element and views from
// ReplyText end with the TReply they came from.
void TSiteQueue::TReplyFree::operator()(redisReply* Reply) const {
    freeReplyObject(Reply);
}

void TSiteQueue::TContextFree::operator()(redisContext* Context) const {
    redisFree(Context);
}

// Does not connect; the first Command does, so an unreachable server shows up there.
TSiteQueue::TSiteQueue(RQueueSettings Settings) : settings_(std::move(Settings)) {}

TSiteQueue::~TSiteQueue() = default;

// Returns false with Error filled for failures worth another try, and throws when the server
// refuses the password. On both ways out context_ is empty, which is how Command knows that it
// must connect again.
bool TSiteQueue::Connect(std::string& Error) {
    context_.reset(redisConnectWithTimeout(settings_.Address.Host.c_str(), settings_.Address.Port,
                                           kConnectTimeOut));
    if (!context_ || context_->err != 0) {
        // The text lives inside the context, so it is copied before the reset.
        Error = context_ ? context_->errstr : "out of memory";
        context_.reset();
        return false;
    }
    redisSetTimeout(context_.get(), kIoTimeOut);
    if (settings_.Password) {
        const char* argv[] = {"AUTH", settings_.Password->c_str()};
        const size_t lengths[] = {4, settings_.Password->size()};
        TReply reply(static_cast<redisReply*>(redisCommandArgv(context_.get(), 2, argv, lengths)));
        if (!reply) {
            Error = context_->errstr;
            context_.reset();
            return false;
        }
        if (reply->type == REDIS_REPLY_ERROR) {
            // A wrong password does not mend itself by waiting.
            const std::string text(ReplyText(reply.get()));
            // Dropped before the throw so that a later Command cannot go on with a connection that
            // is not logged in.
            context_.reset();
            throw ETeamError("queue: the server refused the password: " + text);
        }
    }
    return true;
}

// Sends one command and returns its reply, which is never null and never an error reply. Arguments
// go with their lengths, so spaces and other bytes in them need no quoting. Without GiveUpAfter it
// tries until the server answers.
TSiteQueue::TReply TSiteQueue::Command(const std::vector<std::string>& Args) {
    std::vector<const char*> argv;
    std::vector<size_t> lengths;
    argv.reserve(Args.size());
    lengths.reserve(Args.size());
    for (const std::string& arg : Args) {
        argv.push_back(arg.data());
        lengths.push_back(arg.size());
    }
    auto pause = settings_.FirstRetry;
    const auto outageStart = std::chrono::steady_clock::now();
    for (;;) {
        std::string error;
        if (context_ || Connect(error)) {
            TReply reply(static_cast<redisReply*>(redisCommandArgv(
                context_.get(), static_cast<int>(argv.size()), argv.data(), lengths.data())));
            if (reply && reply->type == REDIS_REPLY_ERROR &&
                IsTransientError(ReplyText(reply.get()))) {
                // The server did answer, so the connection is kept and only the command is sent
                // again after the pause.
                error = std::string(ReplyText(reply.get()));
            } else if (reply) {
                if (reply->type == REDIS_REPLY_ERROR) {
                    // The server's own words must stay in the message: JoinGroup, Take and
                    // PendingCount search it for BUSYGROUP or NOGROUP to tell expected errors from
                    // real ones.
                    throw ETeamError("queue: " + Args.front() + ": " +
                                     std::string(ReplyText(reply.get())));
                }
                return reply;
            } else {
                // The connection is unusable after an I/O error: made anew on the next try.
                error = context_->errstr;
                context_.reset();
            }
        }
        // Looked at only after a failed try, so there is always at least one, even with a limit of
        // zero. The time runs from the start of this call and includes the waiting inside the
        // tries.
        if (settings_.GiveUpAfter &&
            std::chrono::steady_clock::now() - outageStart >= *settings_.GiveUpAfter) {
            throw ETeamError("queue: cannot reach " + settings_.Address.Host + ":" +
                             std::to_string(settings_.Address.Port) + ": " + error);
        }
        if (settings_.Log) {
            settings_.Log("queue: " + settings_.Address.Host + ":" +
                          std::to_string(settings_.Address.Port) + " not reachable (" + error +
                          "), trying again in " + std::to_string(pause.count()) + " ms");
        }
        std::this_thread::sleep_for(pause);
        // Doubles up to the cap: a FirstRetry of 500 ms and a MaxRetry of 3000 ms give pauses of
        // 500, 1000, 2000, 3000, 3000 ms.
        pause = std::min(pause * 2, settings_.MaxRetry);
    }
}

size_t TSiteQueue::Add(std::vector<RQueueSite> Sites) {
    const std::string& key = settings_.Address.Name;
    // All sites are checked before the first XADD, which is what makes "nothing was queued" true.
    for (size_t i = 0; i < Sites.size(); ++i) {
        if (const std::optional<std::string> problem = QueueSiteProblem(Sites[i])) {
            throw ETeamError("queue: site " + std::to_string(i + 1) + " of the input cannot be " +
                             "queued: " + *problem + "; nothing was queued");
        }
    }
    const TReply length = Command({"XLEN", key});
    // Numbering goes on after what the stream holds: with 10 entries in it, the first new site
    // gets position 11. A stream that does not exist yet has length 0, so its first site gets 1.
    int64_t position = length->type == REDIS_REPLY_INTEGER ? length->integer : 0;
    for (RQueueSite& site : Sites) {
        site.Position = static_cast<int32_t>(++position);
        const TReply reply = Command({"XADD", key, "*", "site", TextToUtf8(site.Site), "website",
                                      TextToUtf8(site.Website), "company", TextToUtf8(site.Company),
                                      "position", std::to_string(site.Position)});
        site.Id = std::string(ReplyText(reply.get()));
    }
    return Sites.size();
}

void TSiteQueue::JoinGroup() {
    try {
        // Starting at "0" hands the group the sites queued before it was made as well, and
        // MKSTREAM lets a worker join before anything has been queued.
        Command({"XGROUP", "CREATE", settings_.Address.Name, kWorkerGroup, "0", "MKSTREAM"});
    } catch (const ETeamError& e) {
        // Another worker made it first.
        if (std::string_view(e.what()).find("BUSYGROUP") == std::string_view::npos) {
            throw;
        }
    }
}

// Sites that were handed out but have been idle for at least ClaimIdle, as after a worker died,
// come before new ones. An empty result means that nothing came within Block. Block must stay
// below kIoTimeOut, or the wait would end as a read error and Command would reconnect.
std::vector<RQueueSite> TSiteQueue::Take(const std::string& Consumer, size_t Count,
                                         std::chrono::milliseconds ClaimIdle,
                                         std::chrono::milliseconds Block) {
    const std::string& key = settings_.Address.Name;
    // A Count of 0 asks for one site, so that COUNT 0 is not sent.
    const std::string count = std::to_string(std::max<size_t>(Count, 1));
    std::vector<RQueueSite> sites;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            // XAUTOCLAIM answers [next start id, [[id, [field, value, ...]], ...], [deleted
            // ids]] (redis.io, XAUTOCLAIM "Return"); entries deleted meanwhile are listed in the
            // third element, not claimed.
            const TReply claimed =
                Command({"XAUTOCLAIM", key, kWorkerGroup, Consumer,
                         std::to_string(ClaimIdle.count()), "0-0", "COUNT", count});
            if (claimed->type != REDIS_REPLY_ARRAY) {
                throw BadReply("XAUTOCLAIM");
            }
            sites = StreamEntrySites(Element(claimed.get(), 1));
            if (!sites.empty()) {
                return sites;
            }
            // XREADGROUP answers nil when BLOCK ran out, else [[key, [[id, [field, value, ...]],
            // ...]]], one element per stream read (redis.io, XREADGROUP "Return").
            const TReply read =
                Command({"XREADGROUP", "GROUP", kWorkerGroup, Consumer, "COUNT", count, "BLOCK",
                         std::to_string(Block.count()), "STREAMS", key, ">"});
            if (read->type == REDIS_REPLY_NIL) {
                return sites;
            }
            return StreamEntrySites(Element(Element(read.get(), 0), 1));
        } catch (const ETeamError& e) {
            // A server that came back without its data lost the group with it.
            if (attempt != 0 ||
                std::string_view(e.what()).find("NOGROUP") == std::string_view::npos) {
                throw;
            }
            // Makes the group again and goes round once more; a second NOGROUP is thrown.
            JoinGroup();
        }
    }
    return sites;
}

// A worker must call this for the sites it is crawling more often than the ClaimIdle the workers
// pass to Take, or another worker will claim them.
void TSiteQueue::Hold(const std::string& Consumer, const std::vector<std::string>& Ids) {
    // XCLAIM without an id is an error, so an empty list sends nothing.
    if (Ids.empty()) {
        return;
    }
    // XCLAIM with no least idle time resets each entry's idle time; JUSTID keeps the delivery
    // count as it is (redis.io, XCLAIM).
    std::vector<std::string> args = {"XCLAIM", settings_.Address.Name, kWorkerGroup, Consumer, "0"};
    args.insert(args.end(), Ids.begin(), Ids.end());
    args.emplace_back("JUSTID");
    Command(args);
}

// Takes the site off the group's pending list, so it is not claimed again. The entry itself stays
// in the stream and still counts in Length.
void TSiteQueue::Ack(const std::string& Id) {
    // XACK answers the number of entries acknowledged (redis.io, XACK "Return"): 0 when another
    // worker acknowledged the site first, which is no failure.
    Command({"XACK", settings_.Address.Name, kWorkerGroup, Id});
}

// Counts the sites handed out and not yet acknowledged; those no worker has taken are not among
// them.
int64_t TSiteQueue::PendingCount() {
    // The summary form answers [count, smallest id, greatest id, [[consumer, count], ...]]
    // (redis.io, XPENDING "Return").
    TReply reply;
    try {
        reply = Command({"XPENDING", settings_.Address.Name, kWorkerGroup});
    } catch (const ETeamError& e) {
        // No worker has joined yet: nothing was handed out.
        if (std::string_view(e.what()).find("NOGROUP") != std::string_view::npos) {
            return 0;
        }
        throw;
    }
    const redisReply* count = Element(reply.get(), 0);
    if (count == nullptr || count->type != REDIS_REPLY_INTEGER) {
        throw BadReply("XPENDING");
    }
    return count->integer;
}

// Counts every entry in the stream, whether waiting, handed out or acknowledged, so it does not
// tell how much work is left. A queue that does not exist yet gives 0.
int64_t TSiteQueue::Length() {
    const TReply reply = Command({"XLEN", settings_.Address.Name});
    if (reply->type != REDIS_REPLY_INTEGER) {
        throw BadReply("XLEN");
    }
    return reply->integer;
}

}  // namespace mercaro::team
