// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Observable/Published.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vt {

// What the progress sheet shows while a folder's records move; written on the main thread.
struct FolderShareProgressModel {
    platform::Published<std::string> title{std::string()};
    platform::Published<std::int64_t> done{0};
    // 0 until the service reports a count.
    platform::Published<std::int64_t> total{0};

    // "Preparing…" before a count is known, else "done / total".
    std::string subtitle() const;
    bool determinate() const { return total.get() >= 1; }
};

// The window-modal sheet in front of a long move; closes when the move ends, whatever its
// outcome. The views install a factory; a sheet that finds no parent window shows nothing.
class FolderShareProgressSheet {
public:
    virtual ~FolderShareProgressSheet() = default;
    virtual void show() = 0;
    // A second call does nothing.
    virtual void close() = 0;
};

}  // namespace vt
