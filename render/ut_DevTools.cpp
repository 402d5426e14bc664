#include "render/ut_DevTools.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace mercaro::render {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using nlohmann::json;

namespace {

// A browser that has not answered the handshake by then is not going to.
constexpr auto kConnectTimeOut = std::chrono::seconds(10);
// A rendered page is at most a few megabytes; a message far larger is a fault.
constexpr size_t kMaxMessageBytes = size_t{64} * 1024 * 1024;

}  // namespace

struct TDevToolsClient::TState {
    asio::io_context io;
    websocket::stream<beast::tcp_stream> socket{io};
    beast::flat_buffer buffer;
    std::deque<std::string> outbox;  // on the io thread only
    std::thread thread;

    std::mutex mutex;
    std::condition_variable changed;
    bool connected = true;
    int64_t nextId = 1;
    std::map<int64_t, json> answers;  // browser answers not yet taken
    std::map<std::string, std::deque<json>> inboxes;

    void ReadNext() {
        socket.async_read(buffer, [this](beast::error_code Error, size_t) {
            if (Error) {
                Close();
                return;
            }
            Dispatch(beast::buffers_to_string(buffer.data()));
            buffer.consume(buffer.size());
            ReadNext();
        });
    }

    void Dispatch(const std::string& Text) {
        json message = json::parse(Text, nullptr, false);
        if (message.is_discarded() || !message.is_object()) {
            return;
        }
        std::lock_guard lock(mutex);
        if (const auto session = message.find("sessionId"); session != message.end()) {
            if (!session->is_string()) {
                return;
            }
            const auto inbox = inboxes.find(session->get<std::string>());
            if (inbox != inboxes.end()) {
                inbox->second.push_back(std::move(message));
                changed.notify_all();
            }
            return;
        }
        if (const auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
            const auto key = id->get<int64_t>();
            answers[key] = std::move(message);
            changed.notify_all();
        }
    }

    void WriteNext() {
        socket.async_write(asio::buffer(outbox.front()), [this](beast::error_code Error, size_t) {
            if (Error) {
                Close();
                return;
            }
            outbox.pop_front();
            if (!outbox.empty()) {
                WriteNext();
            }
        });
    }

    void Close() {
        {
            std::lock_guard lock(mutex);
            connected = false;
        }
        changed.notify_all();
    }
};

TDevToolsClient::TDevToolsClient(uint16_t Port, const std::string& Path)
    : state_(std::make_unique<TState>()) {
    try {
        TState& s = *state_;
        beast::get_lowest_layer(s.socket).expires_after(kConnectTimeOut);
        beast::get_lowest_layer(s.socket).connect(
            asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), Port));
        s.socket.read_message_max(kMaxMessageBytes);
        s.socket.handshake("127.0.0.1:" + std::to_string(Port), Path);
        beast::get_lowest_layer(s.socket).expires_never();
        s.socket.text(true);
    } catch (const std::exception& error) {
        throw ERenderError(std::string("the browser's DevTools socket did not answer: ") +
                           error.what());
    }
    state_->ReadNext();
    state_->thread = std::thread([this] { state_->io.run(); });
}

TDevToolsClient::~TDevToolsClient() {
    asio::post(state_->io, [this] {
        beast::error_code ignored;
        beast::get_lowest_layer(state_->socket).socket().close(ignored);
    });
    // The browser is usually gone by now; the io thread ends with the closed socket.
    state_->thread.join();
}

int64_t TDevToolsClient::Send(const std::string& Method, json Params, const std::string& Session) {
    int64_t id = 0;
    {
        std::lock_guard lock(state_->mutex);
        id = state_->nextId++;
    }
    json message = {{"id", id}, {"method", Method}, {"params", std::move(Params)}};
    if (!Session.empty()) {
        message["sessionId"] = Session;
    }
    asio::post(state_->io, [this, text = message.dump()]() mutable {
        state_->outbox.push_back(std::move(text));
        if (state_->outbox.size() == 1) {
            state_->WriteNext();
        }
    });
    return id;
}

std::optional<json> TDevToolsClient::Call(const std::string& Method, json Params,
                                          TRenderClock::time_point Deadline) {
    const int64_t id = Send(Method, std::move(Params));
    std::unique_lock lock(state_->mutex);
    const bool answered = state_->changed.wait_until(
        lock, Deadline, [&] { return state_->answers.contains(id) || !state_->connected; });
    const auto found = state_->answers.find(id);
    if (!answered || found == state_->answers.end()) {
        return std::nullopt;
    }
    json answer = std::move(found->second);
    state_->answers.erase(found);
    if (const auto error = answer.find("error"); error != answer.end()) {
        throw ERenderError(Method + ": " + error->value("message", std::string("failed")));
    }
    return answer.value("result", json::object());
}

void TDevToolsClient::Open(const std::string& Session) {
    std::lock_guard lock(state_->mutex);
    state_->inboxes.try_emplace(Session);
}

std::optional<json> TDevToolsClient::Next(const std::string& Session,
                                          TRenderClock::time_point Deadline) {
    std::unique_lock lock(state_->mutex);
    const auto inbox = state_->inboxes.find(Session);
    if (inbox == state_->inboxes.end()) {
        return std::nullopt;
    }
    state_->changed.wait_until(lock, Deadline,
                               [&] { return !inbox->second.empty() || !state_->connected; });
    if (inbox->second.empty()) {
        return std::nullopt;
    }
    json message = std::move(inbox->second.front());
    inbox->second.pop_front();
    return message;
}

void TDevToolsClient::Forget(const std::string& Session) {
    std::lock_guard lock(state_->mutex);
    state_->inboxes.erase(Session);
}

bool TDevToolsClient::Connected() const {
    std::lock_guard lock(state_->mutex);
    return state_->connected;
}

}  // namespace mercaro::render
