// The "Test" of the engine settings dialog: one query through the path of a search (the
// plug-in prepared as a search prepares it, one job of a TSearchRun), with the values typed in
// the dialog in place of the saved ones, so that a key is tried before it is kept. The run's
// threads (the preparation and the engine's workers) report to the GUI thread of Context, and
// the end comes there through Ended. GUI thread only.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/ut_TrawlixService.h"
#include "core/ut_DataType.h"
#include "search/ut_SearchRun.h"
#include "shell/ut_SettingsFile.h"

namespace mercaro {

class TQtMessageTarget;

// The first results page of one query; a test needs no more to show the engine answers.
inline constexpr int32_t kEngineTestEndRecord = 10;

class TEngineTest {
public:
    using TEnded = std::function<void(const RSearchJobState& Job)>;

    // Prepare: the search's plug-in preparation; Files: the saved settings, asked for what the
    // values given to Start leave out (another engine's section, the host's own settings).
    TEngineTest(QObject* Context, TPreparePlugin Prepare, TEngineSettingLookup Files, TEnded Ended);
    // Closes the target first, so that no thread of the run waits for the GUI thread while
    // the run waits for its threads.
    ~TEngineTest();
    TEngineTest(const TEngineTest&) = delete;
    TEngineTest& operator=(const TEngineTest&) = delete;

    // Searches Keyword on Engine's first results page with Values for the section EngineCode
    // (a value left empty counts as none, as the saved file would hold it). False, doing
    // nothing, while a test runs.
    bool Start(RSearchEngineInfo Engine, std::u16string EngineCode, std::vector<RIniValue> Values,
               std::u16string Keyword);
    [[nodiscard]] bool IsRunning() const;

private:
    [[nodiscard]] std::optional<std::u16string> Setting(std::u16string_view Engine,
                                                        std::u16string_view Name) const;

    TEngineSettingLookup files_;
    TEnded ended_;
    std::u16string engineCode_;
    std::vector<RIniValue> values_;
    std::shared_ptr<TQtMessageTarget> target_;
    std::unique_ptr<TSearchRun> run_;
};

}  // namespace mercaro
