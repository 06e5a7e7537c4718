// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Observable/Published.h"

#include <cstdint>
#include <functional>

namespace vt {

// The change signal of an observable model object: sent with every change of one of its
// published properties, and explicitly where the model says so. Main thread only.
class ChangeSignal {
public:
    [[nodiscard]] platform::Subscription subscribe(std::function<void()> observer) {
        return sends_.subscribe([observer = std::move(observer)](const std::uint64_t&) { observer(); });
    }
    void send() { sends_.set(sends_.get() + 1); }
    // How many times it was sent.
    std::uint64_t count() const { return sends_.get(); }

private:
    platform::Published<std::uint64_t> sends_{0};
};

}  // namespace vt
