// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/OperationsLog/XMPOperation.h"
#include "Platform/Observable/Published.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vt {

// The in-memory journal of the operations done on sidecars, newest last, for the log
// panel. Writers call log() from any thread; the list changes only on the main queue, so
// observers are always told on the main thread. Only the newest maxOperations entries stay.
class XMPOperationsLogger {
public:
    using Operations = platform::Published<std::vector<XMPOperation>>;

    static constexpr std::size_t maxOperations = 500;

    static XMPOperationsLogger& shared();

    XMPOperationsLogger();
    XMPOperationsLogger(const XMPOperationsLogger&) = delete;
    XMPOperationsLogger& operator=(const XMPOperationsLogger&) = delete;

    // Makes the entry (id, timestamp) now, on the calling thread; it is appended on a later
    // turn of the main queue.
    void log(std::string operation, std::string fileName, std::string details);
    // Empties the list on a later turn of the main queue.
    void clear();

    // Read and observed on the main thread.
    Operations& operations() { return *operations_; }
    const Operations& operations() const { return *operations_; }

private:
    // Queued tasks hold it weakly, so a logger made for a test may go before they run.
    std::shared_ptr<Operations> operations_;
};

}  // namespace vt
