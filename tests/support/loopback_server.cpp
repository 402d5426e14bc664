/*
 * Runs cpp-httplib servers on a background thread for the length of a test. Both classes bind
 * first, so that the port is known, then listen on the thread and return only once
 * WaitUntilRunning has seen the accept loop; stopping ends that loop and joins the thread.
 */
#include "tests/support/loopback_server.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace mercaro::testing {

TLoopbackServer::TLoopbackServer() {
    // Keep-alive connections must not hold the server open after a test ends.
    server_.set_keep_alive_max_count(100);
    server_.set_keep_alive_timeout(1);
    server_.set_read_timeout(10, 0);
    server_.set_write_timeout(10, 0);
}

TLoopbackServer::~TLoopbackServer() {
    Stop();
}

void TLoopbackServer::Start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("cannot bind a loopback port");
    }
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    WaitUntilRunning(server_, thread_);
}

void WaitUntilRunning(httplib::Server& Server, std::thread& Thread) {
    // (The packaged cpp-httplib has no wait_until_ready.)
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Server.is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            // A std::thread destroyed while joinable ends the process, and a constructor that
            // throws runs no destructor of its own to join it, so the join comes before the throw.
            Server.stop();
            Thread.join();
            throw std::runtime_error("the loopback server did not start listening");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TLoopbackServer::Stop() {
    // False before Start and after a first Stop, so Stop may be called twice, as when the
    // destructor follows an explicit call.
    if (thread_.joinable()) {
        server_.stop();
        thread_.join();
    }
}

std::string TLoopbackServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

TRunningServer::TRunningServer(httplib::Server& Server, const char* Host) : server_(Server) {
    port_ = server_.bind_to_any_port(Host);
    if (port_ <= 0) {
        throw std::runtime_error("cannot bind a loopback port");
    }
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    WaitUntilRunning(server_, thread_);
}

TRunningServer::~TRunningServer() {
    server_.stop();
    thread_.join();
}

}  // namespace mercaro::testing
