// A small HTTP server for tests: listens on 127.0.0.1 on a free port, serves the handlers
// registered before Start() and stops when the object goes.
#pragma once

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace mercaro::testing {

class TLoopbackServer {
public:
    TLoopbackServer();
    ~TLoopbackServer();
    TLoopbackServer(const TLoopbackServer&) = delete;
    TLoopbackServer& operator=(const TLoopbackServer&) = delete;

    // Register handlers here before Start().
    httplib::Server& Server() { return server_; }
    void Start();
    void Stop();

    [[nodiscard]] int Port() const { return port_; }
    // "http://127.0.0.1:PORT"
    [[nodiscard]] std::string BaseUrl() const;

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

// Runs a server configured elsewhere (an SSLServer, another loopback address) on a free
// port of Host until the object goes.
class TRunningServer {
public:
    TRunningServer(httplib::Server& Server, const char* Host);
    ~TRunningServer();
    TRunningServer(const TRunningServer&) = delete;
    TRunningServer& operator=(const TRunningServer&) = delete;
    [[nodiscard]] int Port() const { return port_; }

private:
    httplib::Server& server_;
    int port_ = 0;
    std::thread thread_;
};

// Waits until Server, listening on Thread, runs its accept loop (a stop before that is
// ignored, so a later stop could hang). When it does not within a few seconds, as when
// listening failed, stops it, joins Thread and throws std::runtime_error.
void WaitUntilRunning(httplib::Server& Server, std::thread& Thread);

}  // namespace mercaro::testing
