// The team's queue entries as its key-value server answers them (RESP, read by the client
// library's own reader): whatever another party put into the stream, each site read is one
// of the answer's entries, in their order, with that entry's id, and its texts come from
// that entry's values.
#include <hiredis/hiredis.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ut_Text.h"
#include "fuzz/fuzz_support.h"
#include "team/ut_TeamQueue.h"

namespace {

struct RReaderFree {
    void operator()(redisReader* Reader) const { redisReaderFree(Reader); }
};
struct RReplyFree {
    void operator()(redisReply* Reply) const { freeReplyObject(Reply); }
};
using TReply = std::unique_ptr<redisReply, RReplyFree>;

std::string_view Text(const redisReply* Reply) {
    return Reply->type == REDIS_REPLY_STRING || Reply->type == REDIS_REPLY_STATUS ||
                   Reply->type == REDIS_REPLY_ERROR
               ? std::string_view(Reply->str, Reply->len)
               : std::string_view();
}

// Text is empty or begins one of the entry's values (a reader may cut what is too long).
bool FromValues(std::u16string_view Value, const redisReply* Fields) {
    if (Value.empty()) {
        return true;
    }
    for (size_t i = 0; i < Fields->elements; ++i) {
        if (mercaro::Utf8ToText(Text(Fields->element[i])).starts_with(Value)) {
            return true;
        }
    }
    return false;
}

bool IsEntryOf(const mercaro::team::RQueueSite& Site, const redisReply* Entry) {
    if (Entry->type != REDIS_REPLY_ARRAY || Entry->elements < 2 ||
        Entry->element[1]->type != REDIS_REPLY_ARRAY) {
        return false;
    }
    const redisReply* fields = Entry->element[1];
    return Site.Id == Text(Entry->element[0]) && FromValues(Site.Site, fields) &&
           FromValues(Site.Website, fields) && FromValues(Site.Company, fields);
}

void Check(const redisReply* Entries) {
    using namespace mercaro;
    const std::vector<team::RQueueSite> sites = team::StreamEntrySites(Entries);
    if (Entries->type != REDIS_REPLY_ARRAY) {
        fuzz::Require(sites.empty(), "no sites but from a list of entries");
        return;
    }
    size_t matched = 0;
    for (size_t i = 0; i < Entries->elements && matched < sites.size(); ++i) {
        if (IsEntryOf(sites[matched], Entries->element[i])) {
            ++matched;
        }
    }
    fuzz::Require(matched == sites.size(), "each site is one of the entries, in their order");
}

// Whether a list header of the input ("*N") declares more elements than the input holds
// bytes. The client library (0.14) allocates a list's slots by its header before any element
// comes, which is its own affair and no decoding of ours: such inputs are left out.
bool DeclaresMoreThanItHolds(std::string_view Input) {
    for (size_t star = Input.find('*'); star != std::string_view::npos;
         star = Input.find('*', star + 1)) {
        uint64_t count = 0;
        for (size_t i = star + 1; i < Input.size() && Input[i] >= '0' && Input[i] <= '9'; ++i) {
            count = count * 10 + static_cast<uint64_t>(Input[i] - '0');
            if (count > Input.size()) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (DeclaresMoreThanItHolds(mercaro::fuzz::Bytes(Data, Size))) {
        return 0;
    }
    const std::unique_ptr<redisReader, RReaderFree> reader(redisReaderCreate());
    if (reader == nullptr ||
        redisReaderFeed(reader.get(), reinterpret_cast<const char*>(Data), Size) != REDIS_OK) {
        return 0;
    }
    for (;;) {
        void* raw = nullptr;
        if (redisReaderGetReply(reader.get(), &raw) != REDIS_OK || raw == nullptr) {
            return 0;
        }
        const TReply reply(static_cast<redisReply*>(raw));
        Check(reply.get());
    }
}
