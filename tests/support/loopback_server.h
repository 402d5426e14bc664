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

}  // namespace mercaro::testing
