// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vt::platform {

class Subscription;

// An observable value: the stand-in for a model's published property. Set it on the main
// thread; subscribers are called synchronously, in subscription order, with the new value.
template <class T>
class Published {
public:
    using Subscriber = std::function<void(const T&)>;

    Published() = default;
    explicit Published(T initial) : value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }

    // Stores the value and tells every subscriber, even when it did not change.
    void set(T value) {
        value_ = std::move(value);
        notify();
    }
    // Stores and tells only when the value differs.
    void setIfChanged(T value) {
        if (value_ == value) return;
        set(std::move(value));
    }
    // Mutates in place, then tells.
    template <class F>
    void modify(F&& f) {
        f(value_);
        notify();
    }

    [[nodiscard]] Subscription subscribe(Subscriber subscriber);

private:
    // A subscriber may end its own or any other subscription while it is called (a view that
    // closes another view, say): one ended before its turn is not called, and the running one
    // is a copy, so that ending it does not destroy the closure under its own feet.
    void notify() {
        std::vector<std::uint64_t> ids;
        ids.reserve(subscribers_->size());
        for (const auto& entry : *subscribers_) ids.push_back(entry.first);
        const auto live = subscribers_;
        for (const auto id : ids) {
            const auto found = live->find(id);
            if (found == live->end() || !found->second) continue;
            const Subscriber subscriber = found->second;
            subscriber(value_);
        }
    }

    T value_{};
    std::shared_ptr<std::map<std::uint64_t, Subscriber>> subscribers_ =
        std::make_shared<std::map<std::uint64_t, Subscriber>>();
    std::uint64_t nextID_ = 1;
};

// Ends a subscription when destroyed or reset.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& o) noexcept : cancel_(std::move(o.cancel_)) { o.cancel_ = nullptr; }
    Subscription& operator=(Subscription&& o) noexcept {
        if (this != &o) {
            reset();
            cancel_ = std::move(o.cancel_);
            o.cancel_ = nullptr;
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }
    void reset() {
        if (cancel_) {
            auto c = std::move(cancel_);
            cancel_ = nullptr;
            c();
        }
    }

private:
    std::function<void()> cancel_;
};

template <class T>
Subscription Published<T>::subscribe(Subscriber subscriber) {
    const auto id = nextID_++;
    (*subscribers_)[id] = std::move(subscriber);
    std::weak_ptr<std::map<std::uint64_t, Subscriber>> weak = subscribers_;
    return Subscription([weak, id] {
        if (auto subs = weak.lock()) subs->erase(id);
    });
}

}  // namespace vt::platform
