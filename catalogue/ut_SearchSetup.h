// What a website search takes from the settings file and the catalogue before its jobs run,
// for the website search screen and `mercaro search` alike: the defaults of section "[Search]"
// and the plug-in of a job's engine. Above search/: it fills the search run's records.
#pragma once

#include <filesystem>
#include <functional>
#include <stop_token>

#include "core/ut_AppPaths.h"
#include "core/ut_DataType.h"
#include "search/ut_SearchResultRows.h"
#include "search/ut_SearchRun.h"
#include "search/ut_SearchSettings.h"

namespace mercaro {

inline constexpr char kSearchIniSection[] = "Search";

// The search defaults of IniFileName's section "[Search]": StartRecord, EndRecord, TimeOut and
// Threads (a whole number within the record's bounds), PageMaxSize (ParsePageMaxSize). A key
// that is absent or holds anything else keeps the record's default, and so do both ends of
// the range when StartRecord would come after EndRecord. The bounds are the record's own.
RSearchSettings ReadSearchSettings(const std::filesystem::path& IniFileName);

// The company list's rules of a search (TSearchResultRows::SetCompanyRules): rows of one
// registrable domain merge, and the web engines' hits are held against the shipped list of
// sites that are no company's (kNonCompanySitesFileName in DataFolder) and the user's own
// file that "[Search] NonCompanyList=" names, unless KeepAllSites or "[Search]
// KeepAllSites=1" keeps every site.
TSearchResultRows::RCompanyRules ReadCompanyRules(const std::filesystem::path& IniFileName,
                                                  const std::filesystem::path& DataFolder,
                                                  bool KeepAllSites = false);

// The one plug-in preparation of a search job's engine. An engine of the local catalogue loads
// the program's own plug-in, or a signed one of the user's plug-in folder checked into
// Paths.SearchEngineFile (PrepareLocalPlugin); any other engine's plug-in is downloaded from
// the catalogue server of IniFileName and checked into that file (PrepareSearchEngineFile),
// reporting UpdatingSearchEngine through OnStatus when the download begins. Within one
// process the preparations take turns, so that one job's fetch never overwrites another's.
// Safe on any thread; a failure is the result's reason, never an exception.
RPluginPreparation PrepareEnginePlugin(const RAppPaths& Paths,
                                       const std::filesystem::path& IniFileName,
                                       const RSearchEngineInfo& Engine,
                                       const std::function<void(TSearchRunStatus)>& OnStatus = {},
                                       std::stop_token Stop = {});

}  // namespace mercaro
