// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <utility>

namespace vt {

// A two-way link to a value the parent view owns: the viewer reads it and writes it back.
// An unset side reads as the default value and drops writes.
template <class T>
struct ViewerBinding {
    std::function<T()> get;
    std::function<void(T)> set;

    T value() const { return get ? get() : T{}; }
    void assign(T value) const {
        if (set) set(std::move(value));
    }

    // A binding onto a variable that outlives it (tests, simple parents).
    static ViewerBinding to(T& variable) {
        return {[&variable] { return variable; }, [&variable](T value) { variable = std::move(value); }};
    }
};

}  // namespace vt
