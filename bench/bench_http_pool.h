// One pool of worker threads for many httplib servers: each server's own queue only forwards
// to it, so that a thousand sites cost no more threads than one. Include after <httplib.h>
// (and its configuration macros).
#pragma once

#include <functional>
#include <utility>

namespace mercaro::bench {

class TSharedQueue final : public httplib::TaskQueue {
public:
    explicit TSharedQueue(httplib::ThreadPool& pool) : pool_(pool) {}
    void enqueue(std::function<void()> fn) override { pool_.enqueue(std::move(fn)); }
    void shutdown() override {}

private:
    httplib::ThreadPool& pool_;
};

}  // namespace mercaro::bench
