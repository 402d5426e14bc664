#include "screens/ut_EngineTest.h"

#include <QTimer>

#include <algorithm>
#include <utility>

#include "core/ut_Text.h"
#include "search/ut_SearchKeyword.h"
#include "shell/ut_QtMessageTarget.h"

namespace mercaro {

TEngineTest::TEngineTest(QObject* Context, TPreparePlugin Prepare, TEngineSettingLookup Files,
                         TEnded Ended)
    : files_(std::move(Files)), ended_(std::move(Ended)) {
    target_ = std::make_shared<TQtMessageTarget>(
        Context, [this](TMessage& Msg) { run_->HandleMessage(Msg); });
    RSearchRunEvents events;
    events.EngineSetting = [this](std::u16string_view Engine, std::u16string_view Name) {
        return Setting(Engine, Name);
    };
    // At the run's end rather than the job's: the run is idle then, and the next test may
    // start from the handler.
    events.RunFinished = [this] {
        if (ended_ && !run_->Jobs().empty()) {
            ended_(run_->Jobs().back());
        }
    };
    events.Later = [Context](std::function<void()> Work) {
        QTimer::singleShot(0, Context, std::move(Work));
    };
    run_ = std::make_unique<TSearchRun>(target_, std::move(Prepare), std::move(events));
}

TEngineTest::~TEngineTest() {
    target_->Close();
    run_.reset();
}

bool TEngineTest::Start(RSearchEngineInfo Engine, std::u16string EngineCode,
                        std::vector<RIniValue> Values, std::u16string Keyword) {
    if (run_->IsBusy()) {
        return false;
    }
    engineCode_ = std::move(EngineCode);
    values_ = std::move(Values);
    Engine.SearchStartRecord = 0;
    Engine.SearchEndRecord = kEngineTestEndRecord;
    Engine.ThreadCount = 1;
    RKeywordTexts texts;
    texts.Keyword = std::move(Keyword);
    return run_->Start({Engine}, {ApplyKeywordTexts({}, texts)});
}

bool TEngineTest::IsRunning() const {
    return run_->IsBusy();
}

std::optional<std::u16string> TEngineTest::Setting(std::u16string_view Engine,
                                                   std::u16string_view Name) const {
    if (Engine == engineCode_) {
        const auto typed = std::find_if(values_.begin(), values_.end(),
                                        [&](const RIniValue& Value) { return Value.Key == Name; });
        if (typed != values_.end()) {
            const std::u16string_view value = TrimText(typed->Value);
            return value.empty() ? std::nullopt : std::optional<std::u16string>(value);
        }
    }
    return files_ ? files_(Engine, Name) : std::nullopt;
}

}  // namespace mercaro
