#include "tests/plugins/json_fake_service.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace mercaro::testing {

namespace {

void Answer(httplib::Response& res, int status, const std::string& body,
            const char* type = "application/json") {
    res.status = status;
    res.set_content(body, type);
}

}  // namespace

std::string JsonSample(const std::string& Name) {
    std::ifstream in(std::string(JSON_SAMPLES_DIR) + "/" + Name, std::ios::binary);
    if (!in) {
        throw std::runtime_error("no sample " + Name);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TJsonFakeService::TJsonFakeService(TJsonService Service) : service_(Service) {
    switch (service_) {
        case TJsonService::Searxng:
            hitsPage_ = JsonSample("searxng_results.json");
            emptyPage_ = JsonSample("searxng_empty.json");
            server_.Server().Get("/search",
                                 [this](const auto& req, auto& res) { Handle(req, res); });
            break;
        case TJsonService::Brave:
            hitsPage_ = JsonSample("brave_results.json");
            emptyPage_ = R"({"type":"search","query":{"original":"nothing"}})";
            server_.Server().Get("/res/v1/web/search",
                                 [this](const auto& req, auto& res) { Handle(req, res); });
            break;
        case TJsonService::Mojeek:
            hitsPage_ = JsonSample("mojeek_results.json");
            emptyPage_ = R"({"response":{"status":"OK","results":[]}})";
            server_.Server().Get("/search",
                                 [this](const auto& req, auto& res) { Handle(req, res); });
            break;
    }
}

TJsonFakeService::~TJsonFakeService() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    released_.notify_all();
    server_.Stop();
}

void TJsonFakeService::Start() {
    server_.Start();
}

std::vector<std::string> TJsonFakeService::Keywords() const {
    const std::lock_guard lock(mutex_);
    return keywords_;
}

bool TJsonFakeService::WaitForRequests(size_t Count, std::chrono::milliseconds Timeout) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, Timeout, [&] { return keywords_.size() >= Count; });
}

size_t TJsonFakeService::SampleHits() const {
    const nlohmann::json page = nlohmann::json::parse(hitsPage_);
    const nlohmann::json* results = nullptr;
    switch (service_) {
        case TJsonService::Searxng:
            results = &page.at("results");
            break;
        case TJsonService::Brave:
            results = &page.at("web").at("results");
            break;
        case TJsonService::Mojeek:
            results = &page.at("response").at("results");
            break;
    }
    // A result without an address is no hit.
    return static_cast<size_t>(std::count_if(results->begin(), results->end(), [](const auto& r) {
        return !r.value("url", std::string()).empty();
    }));
}

void TJsonFakeService::Hold() {
    std::unique_lock lock(mutex_);
    released_.wait_for(lock, kMaxHold, [this] { return closing_; });
}

void TJsonFakeService::Handle(const httplib::Request& req, httplib::Response& res) {
    const std::string keyword = req.get_param_value("q");
    {
        const std::lock_guard lock(mutex_);
        keywords_.push_back(keyword);
    }
    arrived_.notify_all();
    // The key refusals each service documents.
    if (service_ == TJsonService::Brave &&
        req.get_header_value("X-Subscription-Token") != kGoodKey) {
        Answer(res, 422, JsonSample("brave_error_token.json"));
        return;
    }
    if (service_ == TJsonService::Mojeek && req.get_param_value("api_key") != kGoodKey) {
        Answer(res, 401, R"({"response":{"status":"ERROR: Invalid API Key"}})");
        return;
    }
    if (service_ == TJsonService::Searxng && req.get_param_value("format") != "json") {
        Answer(res, 403, "Forbidden", "text/plain");
        return;
    }
    if (keyword == "nothing") {
        Answer(res, 200, emptyPage_);
    } else if (keyword == "busy") {
        switch (service_) {
            case TJsonService::Searxng:
                Answer(res, 429, "Too Many Requests", "text/plain");
                break;
            case TJsonService::Brave:
                Answer(res, 429, JsonSample("brave_error_rate.json"));
                break;
            case TJsonService::Mojeek:
                Answer(res, 200, JsonSample("mojeek_error.json"));
                break;
        }
    } else if (keyword == "throttled") {
        Answer(res, 429, "Too Many Requests", "text/plain");
    } else if (keyword == "forbidden") {
        Answer(res, 403, "Forbidden", "text/plain");
    } else if (keyword == "broken") {
        Answer(res, 200, "<html><body>Service unavailable</body></html>", "text/html");
    } else if (keyword == "strange") {
        Answer(res, 200, R"({"answer":[{"link":"https://a.example/"}]})");
    } else if (keyword == "slow") {
        Hold();
        Answer(res, 200, emptyPage_);
    } else {
        Answer(res, 200, hitsPage_);
    }
}

}  // namespace mercaro::testing
