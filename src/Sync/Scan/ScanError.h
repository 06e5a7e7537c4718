// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <string>

namespace vt {

// Why a scan gave no delta: a newer request cancelled it, or a store read failed.
struct ScanError {
    enum class Kind { cancelled, store };
    Kind kind = Kind::cancelled;
    Error storeError;

    static ScanError cancelled() { return {}; }
    static ScanError store(Error error) { return {Kind::store, std::move(error)}; }
    bool isCancelled() const { return kind == Kind::cancelled; }
    std::string description() const {
        return kind == Kind::cancelled ? "LibraryScanner: scan cancelled" : storeError.message;
    }
};

}  // namespace vt
