// A client of the browser's DevTools protocol over its WebSocket (Boost.Beast), for the
// page renderer (render/ut_Browser.h). One connection carries the browser's own commands and
// every tab's session ("flatten" mode): each message that names a session lands in that
// session's inbox, answers and events alike, so a tab is driven by the one thread that
// reads its inbox; the browser's own answers go to whoever waits for them.
//
// One thread of the client's own reads and writes the socket; Send and the waits are safe
// from any thread. Every wait has a deadline. Once the connection is gone every wait returns
// at once with nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace mercaro::render {

using TRenderClock = std::chrono::steady_clock;

// The browser could not be started or spoken to; the text is a sentence for the user.
class ERenderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TDevToolsClient {
public:
    // Connects to ws://127.0.0.1:Port + Path; ERenderError when that fails.
    TDevToolsClient(uint16_t Port, const std::string& Path);
    ~TDevToolsClient();
    TDevToolsClient(const TDevToolsClient&) = delete;
    TDevToolsClient& operator=(const TDevToolsClient&) = delete;

    // Queues a command (of the browser, or of Session when it is not empty) and returns
    // its id; the answer comes to Answer (browser) or to the session's inbox.
    int64_t Send(const std::string& Method, nlohmann::json Params, const std::string& Session = {});
    // A browser command and its answer's "result"; nothing when the answer did not come by
    // Deadline, and ERenderError when the browser answered with an error.
    std::optional<nlohmann::json> Call(const std::string& Method, nlohmann::json Params,
                                       TRenderClock::time_point Deadline);
    // The next message of Session (an event, or the answer to a command sent with it);
    // nothing at Deadline or once the connection is gone.
    std::optional<nlohmann::json> Next(const std::string& Session,
                                       TRenderClock::time_point Deadline);
    // Messages of Session are kept from now on, until Forget; those of a session not open
    // are dropped (a session sends nothing before its domains are enabled).
    void Open(const std::string& Session);
    void Forget(const std::string& Session);
    [[nodiscard]] bool Connected() const;

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

}  // namespace mercaro::render
