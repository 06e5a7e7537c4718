// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vt::cloud {

// Connections that one request at a time borrows: a connection is not shared between threads,
// and one is made when all are busy. With a limit, no more than that many are out at once: a
// borrower waits for one to come back, at most as long as it was told. A lease gives its
// connection back when it goes.
template <class Connection>
class ConnectionPool {
public:
    using Factory = std::function<std::unique_ptr<Connection>()>;
    // `limit` 0: no limit. `idle`: how many unused connections are kept.
    explicit ConnectionPool(Factory factory, std::size_t limit = 0, std::size_t idle = 16)
        : state_(std::make_shared<State>(std::move(factory), limit, idle)) {}

    struct State;
    class Lease {
    public:
        Lease() = default;
        Lease(std::shared_ptr<State> state, std::unique_ptr<Connection> connection)
            : state_(std::move(state)), connection_(std::move(connection)) {}
        Lease(Lease&&) = default;
        Lease& operator=(Lease&& other) {
            if (this != &other) {
                release();
                state_ = std::move(other.state_);
                connection_ = std::move(other.connection_);
            }
            return *this;
        }
        ~Lease() { release(); }
        explicit operator bool() const { return connection_ != nullptr; }
        Connection& operator*() const { return *connection_; }
        Connection* operator->() const { return connection_.get(); }
        // A connection in an unknown state is dropped instead of given back.
        void discard() {
            if (state_ && connection_) state_->giveBack(nullptr);
            connection_.reset();
            state_.reset();
        }

    private:
        void release() {
            if (state_ && connection_) state_->giveBack(std::move(connection_));
            state_.reset();
        }
        std::shared_ptr<State> state_;
        std::unique_ptr<Connection> connection_;
    };

    // An empty lease when no connection could be made, or none came back within `wait`.
    Lease borrow(std::chrono::milliseconds wait = std::chrono::milliseconds::zero()) {
        {
            std::unique_lock lock(state_->mutex);
            if (state_->limit > 0 &&
                !state_->freed.wait_for(lock, wait, [&] { return !state_->idle.empty() || state_->out < state_->limit; }))
                return Lease();
            ++state_->out;
            if (!state_->idle.empty()) {
                auto connection = std::move(state_->idle.back());
                state_->idle.pop_back();
                return Lease(state_, std::move(connection));
            }
        }
        auto made = state_->factory();
        if (!made) {
            state_->giveBack(nullptr);
            return Lease();
        }
        return Lease(state_, std::move(made));
    }

    struct State {
        State(Factory f, std::size_t limit, std::size_t idle) : factory(std::move(f)), limit(limit), maximumIdle(idle) {}
        // Null for a connection that was dropped.
        void giveBack(std::unique_ptr<Connection> connection) {
            {
                std::lock_guard lock(mutex);
                --out;
                if (connection && idle.size() < maximumIdle) idle.push_back(std::move(connection));
            }
            freed.notify_one();
        }
        Factory factory;
        const std::size_t limit;
        const std::size_t maximumIdle;
        std::mutex mutex;
        std::condition_variable freed;
        std::size_t out = 0;
        std::vector<std::unique_ptr<Connection>> idle;
    };

private:
    std::shared_ptr<State> state_;
};

}  // namespace vt::cloud
