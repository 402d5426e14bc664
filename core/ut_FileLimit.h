// How many files the program may hold open. A harvest of many threads holds a connection per
// crawl and a few more descriptors besides, and the usual soft limit (1,024) is reached at a
// few hundred threads, long before the hard one; the mains raise it at start.
#pragma once

#include <cstdint>
#include <string>

namespace mercaro {

// Descriptors one crawl may hold at once (its connection, robots.txt's, a lookup's socket,
// a redirect's new connection) and those the program holds whatever the harvest.
inline constexpr uint64_t kFilesPerCrawler = 4;
inline constexpr uint64_t kFilesBesidesCrawlers = 256;

// Raises the soft limit of open files to the hard one; the soft limit in force afterwards.
uint64_t RaiseOpenFileLimit();

// What a harvest of Threads crawlers needs against Limit: empty when it fits, else the
// sentence that says so and what to do.
std::string OpenFileLimitWarning(uint64_t Limit, int64_t Threads);
// The same against the soft limit in force now (after the main raised it); empty when the
// limit cannot be read.
std::string OpenFileLimitWarning(int64_t Threads);

}  // namespace mercaro
