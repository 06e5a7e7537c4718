// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <utility>

namespace vt::platform {

// A two-way link to a value a parent view owns: the child reads it and writes it back.
// An unset side reads as the default value and drops writes.
//
// Writing may re-enter the child, which then replaces the state that holds this binding;
// value() and assign() therefore call a copy of the function, so the closure that runs
// outlives its own replacement. Call through them, never through get or set directly.
template <class T>
struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;

    T value() const {
        if (!get) return T{};
        const auto running = get;
        return running();
    }
    void assign(T value) const {
        if (!set) return;
        const auto running = set;
        running(std::move(value));
    }

    // A binding onto a variable that outlives it (tests, simple parents).
    static Binding to(T& variable) {
        return {[&variable] { return variable; }, [&variable](T value) { variable = std::move(value); }};
    }
};

}  // namespace vt::platform
