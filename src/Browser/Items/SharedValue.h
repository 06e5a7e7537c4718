// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace vt {

// An optional value that copies share until one of them is edited. Large values carried by
// the browser's item lists (a parsed sidecar per image) are copied with every list; this
// keeps those copies to a pointer while keeping value semantics.
template <class T>
class SharedValue {
public:
    SharedValue() = default;
    SharedValue(std::nullopt_t) {}
    SharedValue(T value) : value_(std::make_shared<T>(std::move(value))) {}
    SharedValue(std::optional<T> value) {
        if (value) value_ = std::make_shared<T>(std::move(*value));
    }

    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }
    const T& value() const { return *value_; }
    void reset() { value_.reset(); }

    // The value, to change in place; this copy stops sharing it. Requires a value.
    T& edit() {
        if (value_.use_count() != 1) value_ = std::make_shared<T>(*value_);
        return *value_;
    }

    friend bool operator==(const SharedValue& a, const SharedValue& b) {
        if (a.value_ == b.value_) return true;
        if (!a.value_ || !b.value_) return false;
        return *a.value_ == *b.value_;
    }

private:
    std::shared_ptr<T> value_;
};

}  // namespace vt
