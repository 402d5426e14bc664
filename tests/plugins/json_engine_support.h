// The JSON-service plug-ins as the host sees them in tests: loaded by path from the build
// tree, their exports called through TPluginLibrary and TPluginExtras, the recorded answer
// samples read from tests/plugins/samples, and environment variables set for one scope.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/ut_PluginAbi.h"
#include "core/ut_PluginExtras.h"
#include "core/ut_PluginLibrary.h"
#include "core/ut_Text.h"

namespace mercaro::testing {

// Sets an environment variable for one scope; the tests run on one thread.
class TEnvGuard {
public:
    TEnvGuard(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        setenv(name, value, 1);
    }
    ~TEnvGuard() {
        if (old_) {
            setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    TEnvGuard(const TEnvGuard&) = delete;
    TEnvGuard& operator=(const TEnvGuard&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// One loaded plug-in with its exports. Settings from a previous test are replaced by each
// SetSettings; the environment variables of its engine are cleared for the object's life.
class TLoadedEngine {
public:
    explicit TLoadedEngine(const char* path, const char* code) {
        std::string error;
        library_ = TPluginLibrary::Load(path, &error);
        EXPECT_NE(library_, nullptr) << error;
        for (const char* setting :
             {"ENDPOINT", "APIKEY", "COUNTRY", "TAGS", "CONTACT", "LANGUAGE"}) {
            env_.push_back(std::make_unique<TEnvGuard>(
                ("MERCARO_ENGINE_" + std::string(code) + "_" + setting).c_str(), ""));
        }
    }
    [[nodiscard]] bool Loaded() const { return library_ != nullptr; }
    [[nodiscard]] TPluginExtras Extras() const { return TPluginExtras(*library_); }

    void SetSettings(const std::map<std::u16string, std::u16string>& values) const {
        EXPECT_TRUE(Extras().SetSettings(values));
    }

    [[nodiscard]] TStringList Urls(int32_t start, int32_t end, std::u16string_view keyword) const {
        const auto fn = library_->Export<MrcGetSearchHttpsFn>("GetSearchHttps");
        THostStringList list;
        const TBStr text(keyword);
        EXPECT_EQ(fn(list.Variable(), start, end, text.Get()), 0);
        return list.Items;
    }

    [[nodiscard]] std::vector<RSearchRecord> Decode(std::u16string_view page) const {
        const auto fn = library_->Export<MrcDecodeSearchPageFn>("DecodeSearchPage");
        const TBStr text(page);
        MrcPointerList* list = fn(text.Get());
        EXPECT_NE(list, nullptr);
        return TakeSearchRecords(list);
    }

private:
    std::unique_ptr<TPluginLibrary> library_;
    std::vector<std::unique_ptr<TEnvGuard>> env_;
};

inline std::u16string Sample(const std::string& name) {
    std::ifstream in(std::string(JSON_SAMPLES_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return Utf8ToText(text.str());
}

inline RSearchRecord Hit(std::u16string title, std::u16string url, std::u16string description) {
    RSearchRecord hit;
    hit.Title = std::move(title);
    hit.Url = std::move(url);
    hit.CompanyRemark = std::move(description);
    return hit;
}

}  // namespace mercaro::testing
