// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/OperationsLog/XMPOperationsLogger.h"

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/NoDestructor.h"

namespace vt {

// Keeps a bounded list of sidecar operations that is changed only by tasks on the main queue.
// Callers build an entry on their own thread and queue it; the task then appends it and trims the
// list. Because both appending and clearing are queued, they take effect in queue order.
XMPOperationsLogger& XMPOperationsLogger::shared() {
    static platform::detail::NoDestructor<XMPOperationsLogger> instance;
    return *instance;
}

XMPOperationsLogger::XMPOperationsLogger() : operations_(std::make_shared<Operations>()) {}

void XMPOperationsLogger::log(std::string operation, std::string fileName, std::string details) {
    XMPOperation entry{UUID::random(), platform::Clock::current().now(), std::move(operation), std::move(fileName),
                       std::move(details)};
    std::weak_ptr<Operations> weak = operations_;
    platform::DispatchQueue::main()->async([weak, entry = std::move(entry)]() mutable {
        const auto operations = weak.lock();
        if (!operations) return;
        operations->modify([&](std::vector<XMPOperation>& list) { list.push_back(std::move(entry)); });
        // The size test also keeps the iterator arithmetic valid, since stepping back 500 needs at
        // least 500 elements. With 501 entries exactly one, the oldest, is erased from the front.
        if (operations->get().size() > maxOperations) {
            operations->modify([](std::vector<XMPOperation>& list) {
                list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(maxOperations));
            });
        }
    });
}

void XMPOperationsLogger::clear() {
    std::weak_ptr<Operations> weak = operations_;
    platform::DispatchQueue::main()->async([weak] {
        if (const auto operations = weak.lock()) operations->set({});
    });
}

}  // namespace vt
