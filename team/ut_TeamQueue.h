// The team's work queue: the sites of one harvest as entries of a stream on a shared key-value
// server, read by the team's workers through one consumer group, so that each site goes to one
// worker and stays pending until that worker has stored its results. The sites of a worker that
// went away are taken over by another once they have been idle for the claim time.
//
// A queue object is one connection, used from one thread. A lost connection is made again with
// a growing pause, and the command that met it is sent again: a server restart costs time, not
// work.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct redisContext;
struct redisReply;

namespace mercaro::team {

// A team queue or store that cannot be used: a bad address, a refused password, an answer the
// program does not understand. The message is a sentence for the user.
class ETeamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "redis://HOST:PORT/NAME": NAME names the stream and the harvest. The port defaults to 6379.
struct RQueueAddress {
    std::string Host;
    uint16_t Port = 6379;
    std::string Name;

    bool operator==(const RQueueAddress&) const = default;
};

// Throws ETeamError for anything else, and for a URL that carries a user or a password: those
// would show in process lists and shell histories.
RQueueAddress ParseQueueUrl(std::string_view Url);

// The sentence a user is warned with when the queue's server is off this machine: the protocol
// has no encryption, so its password and the sites travel in clear. Nothing for a server on
// this machine (as the name-lookup override in force sees it).
std::optional<std::string> PlainQueueWarning(const RQueueAddress& Address);

// The password for the queue's server: the first line of PasswordFile when one is named, else
// the environment variable REDISCLI_AUTH, else none. Throws ETeamError when the file cannot be
// read, or when users other than its owner may read or change it.
std::optional<std::string> QueuePassword(const std::optional<std::string>& PasswordFile);

// The longest site key the queue takes, in UTF-8 bytes: far above any real address, and small
// enough for every statement of the store.
inline constexpr size_t kMaxSiteKeyBytes = 2048;

// One site of the queue.
struct RQueueSite {
    std::string Id;          // the stream entry's id; empty before it was added
    std::u16string Site;     // the merged site key (SiteKey)
    std::u16string Website;  // as the input wrote it
    std::u16string Company;
    int32_t Position = 0;  // the order of the input, over every enqueue of the harvest
    // Read from the stream: why no worker can crawl the entry (QueueSiteProblem); empty for
    // every entry enqueue wrote.
    std::string Refusal;

    bool operator==(const RQueueSite&) const = default;
};

// Why the site cannot go on the queue: a key longer than kMaxSiteKeyBytes, or a NUL in a field
// (the store's text would end there); nothing when it can.
std::optional<std::string> QueueSiteProblem(const RQueueSite& Site);

struct RQueueSettings {
    RQueueAddress Address;
    std::optional<std::string> Password;
    // Pauses between attempts to reach the server: from First, doubled each time up to Max.
    std::chrono::milliseconds FirstRetry{200};
    std::chrono::milliseconds MaxRetry{5000};
    // Gives up (ETeamError) once the server has been out of reach this long; nothing: never.
    std::optional<std::chrono::milliseconds> GiveUpAfter;
    // One line per lost connection and attempt; nothing: silent.
    std::function<void(const std::string&)> Log;
};

// The sites of stream entries, [[id, [field, value, ...]], ...] as XRANGE, XREADGROUP and
// XAUTOCLAIM answer them, in their order; an entry of another shape (a nil field list: one
// deleted while pending) gives none, a field of another name or type is left out. What the
// server answers is read through this alone.
std::vector<RQueueSite> StreamEntrySites(const redisReply* Entries);

// The consumer group every worker reads through.
inline constexpr char kWorkerGroup[] = "mercaro-workers";

class TSiteQueue {
public:
    explicit TSiteQueue(RQueueSettings Settings);
    ~TSiteQueue();
    TSiteQueue(const TSiteQueue&) = delete;
    TSiteQueue& operator=(const TSiteQueue&) = delete;

    // Appends the sites in order; Position is counted on from the entries already there.
    // Returns how many were added. Throws ETeamError, before adding any, when a site has a
    // QueueSiteProblem.
    size_t Add(std::vector<RQueueSite> Sites);

    // Creates the consumer group (and the stream) unless it exists.
    void JoinGroup();

    // Up to Count sites for Consumer: first those idle longer than ClaimIdle at any worker,
    // then sites never handed out, waiting up to Block for one. Empty when there is none.
    // An entry with a QueueSiteProblem (written by another program) comes with its Refusal.
    std::vector<RQueueSite> Take(const std::string& Consumer, size_t Count,
                                 std::chrono::milliseconds ClaimIdle,
                                 std::chrono::milliseconds Block);
    // Tells the group that Consumer is still at these sites, so that no one claims them.
    void Hold(const std::string& Consumer, const std::vector<std::string>& Ids);
    // The site is done: stored, never handed out again.
    void Ack(const std::string& Id);
    // Sites handed out and not acknowledged yet (none before the group exists).
    int64_t PendingCount();
    // Entries of the stream (acknowledged ones included).
    int64_t Length();

private:
    struct TReplyFree {
        void operator()(redisReply* Reply) const;
    };
    struct TContextFree {
        void operator()(redisContext* Context) const;
    };
    using TReply = std::unique_ptr<redisReply, TReplyFree>;

    // The reply to the command; a lost connection is made again and the command sent again.
    // Throws ETeamError for an error reply.
    TReply Command(const std::vector<std::string>& Args);
    bool Connect(std::string& Error);

    RQueueSettings settings_;
    std::unique_ptr<redisContext, TContextFree> context_;
};

}  // namespace mercaro::team
