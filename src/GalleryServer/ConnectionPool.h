// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vt::gallery {

// Connections that one request at a time borrows: a connection is not shared between
// threads, and one is made when all are busy. A lease gives it back when it goes.
template <class Connection>
class ConnectionPool {
public:
    using Factory = std::function<std::unique_ptr<Connection>()>;
    explicit ConnectionPool(Factory factory) : state_(std::make_shared<State>(std::move(factory))) {}

    class Lease {
    public:
        Lease() = default;
        Lease(std::shared_ptr<typename ConnectionPool::State> state, std::unique_ptr<Connection> connection)
            : state_(std::move(state)), connection_(std::move(connection)) {}
        Lease(Lease&&) = default;
        Lease& operator=(Lease&&) = default;
        ~Lease() {
            if (state_ && connection_) state_->giveBack(std::move(connection_));
        }
        explicit operator bool() const { return connection_ != nullptr; }
        Connection& operator*() const { return *connection_; }
        Connection* operator->() const { return connection_.get(); }
        // A connection in an unknown state is dropped instead of given back.
        void discard() { connection_.reset(); }

    private:
        std::shared_ptr<typename ConnectionPool::State> state_;
        std::unique_ptr<Connection> connection_;
    };

    // An empty lease when no connection could be made.
    Lease borrow() {
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->idle.empty()) {
                auto connection = std::move(state_->idle.back());
                state_->idle.pop_back();
                return Lease(state_, std::move(connection));
            }
        }
        auto made = state_->factory();
        if (!made) return Lease();
        return Lease(state_, std::move(made));
    }

    struct State {
        explicit State(Factory f) : factory(std::move(f)) {}
        void giveBack(std::unique_ptr<Connection> connection) {
            std::lock_guard lock(mutex);
            if (idle.size() < maximumIdle) idle.push_back(std::move(connection));
        }
        static constexpr std::size_t maximumIdle = 16;
        Factory factory;
        std::mutex mutex;
        std::vector<std::unique_ptr<Connection>> idle;
    };

private:
    std::shared_ptr<State> state_;
};

}  // namespace vt::gallery
