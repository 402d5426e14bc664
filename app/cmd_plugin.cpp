// plugin-urls and plugin-decode: a search-engine plug-in driven from the command line,
// loaded by path exactly as the search host loads it.
#include <memory>
#include <string>
#include <vector>

#include "app/cli_io.h"
#include "app/commands.h"
#include "core/ut_PluginAbi.h"
#include "core/ut_PluginExtras.h"
#include "core/ut_PluginLibrary.h"
#include "core/ut_Text.h"
#include "mercaro/plugin_abi.h"
#include "search/ut_SearchSettings.h"

namespace mercaro::app {

namespace {

// The record range as a search job takes it, without the settings file.
constexpr RSearchSettings kSearchDefaults;

std::unique_ptr<TPluginLibrary> LoadPlugin(const std::string& file) {
    // dlopen looks a bare file name up on the library path; the user means the file here.
    const std::string path = file.find('/') == std::string::npos ? "./" + file : file;
    std::string reason;
    auto library = TPluginLibrary::Load(path, &reason);
    if (library == nullptr) {
        throw ECommandError("cannot load plug-in '" + file + "': " + reason);
    }
    return library;
}

template <class Fn>
Fn RequireExport(const TPluginLibrary& library, const std::string& file, const char* name) {
    const Fn fn = library.Export<Fn>(name);
    if (fn == nullptr) {
        throw ECommandError("'" + file + "' is not a search-engine plug-in: it does not export " +
                            name);
    }
    return fn;
}

int RunPluginUrls(const TCliArgs& args) {
    const std::string file = args.Required("plugin");
    const std::u16string keyword = Utf8ToText(args.Required("keyword"));
    const RSearchNumber& first = kSearchDefaults.StartRecord;
    const RSearchNumber& last = kSearchDefaults.EndRecord;
    const int32_t start = args.Int("start", first.Default, first.Low, first.High);
    const int32_t end = args.Int("end", last.Default, last.Low, last.High);

    const auto library = LoadPlugin(file);
    const auto getSearchHttps =
        RequireExport<MrcGetSearchHttpsFn>(*library, file, "GetSearchHttps");
    THostStringList urls;
    const TBStr keywordText(keyword);
    getSearchHttps(urls.Variable(), start, end, keywordText.Get());

    // An engine that takes its key in the address must not have it printed, under whatever
    // name it puts it there.
    const TPluginExtras extras(*library);
    const std::vector<std::u16string> secrets =
        SecretSettingValues(extras.EngineCode().value_or(std::u16string()),
                            extras.Settings().value_or(std::vector<RPluginSetting>()));
    std::string out;
    for (const std::u16string& url : urls.Items) {
        out += TextToUtf8(HideUrlKeys(url, secrets));
        out.push_back('\n');
    }
    WriteOutput(out);
    return 0;
}

int RunPluginDecode(const TCliArgs& args) {
    const std::string file = args.Required("plugin");
    const std::string pagePath = args.Positionals().empty() ? "-" : args.Positionals().front();

    const auto library = LoadPlugin(file);
    const auto decodeSearchPage =
        RequireExport<MrcDecodeSearchPageFn>(*library, file, "DecodeSearchPage");
    std::string bytes = ReadInput(pagePath);
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.erase(0, 3);
    }
    const TBStr page(Utf8ToText(bytes));
    // The records are the plug-in's allocations: take them before the library goes.
    const auto hits = TakeSearchRecords(decodeSearchPage(page.Get()));

    std::string out;
    for (const RSearchRecord& hit : hits) {
        out += TsvLine({hit.Title, hit.Url, hit.CompanyName, hit.CompanyRemark});
    }
    WriteOutput(out);
    return 0;
}

}  // namespace

TCommand PluginUrlsCommand() {
    return {
        .Name = "plugin-urls",
        .Summary = "print the result-page addresses a plug-in builds for a keyword",
        .Usage =
            "usage: mercaro plugin-urls --plugin FILE --keyword TEXT [--start N] [--end N]\n"
            "  --plugin FILE   the plug-in library to load\n"
            "  --keyword TEXT  the query text, passed as it stands\n"
            "  --start N       first result record (default 0, at most 1000000)\n"
            "  --end N         end of the record range (default 100, at most 1000000)\n",
        .Syntax = {.Options = {"plugin", "keyword", "start", "end"}},
        .Run = RunPluginUrls,
    };
}

TCommand PluginDecodeCommand() {
    return {
        .Name = "plugin-decode",
        .Summary = "print the hits a plug-in decodes from a result page",
        .Usage =
            "usage: mercaro plugin-decode --plugin FILE [PAGE|-]\n"
            "  --plugin FILE   the plug-in library to load\n"
            "  PAGE            the result page in UTF-8; standard input when '-' or absent\n"
            "Prints one hit a line: Title, Url, CompanyName, CompanyRemark separated by\n"
            "tabs, with \\, tab, CR and LF inside a field written as \\\\, \\t, \\r, \\n.\n",
        .Syntax = {.Options = {"plugin"}, .MaxPositionals = 1},
        .Run = RunPluginDecode,
    };
}

}  // namespace mercaro::app
