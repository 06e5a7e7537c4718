// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace vt {

// Runs the operations of one key one after another, in the order they were asked for;
// operations of different keys do not wait for each other. An operation gets a callback to
// call once, on the main thread, when it has finished. Main thread only.
class KeyedOperationChain : public std::enable_shared_from_this<KeyedOperationChain> {
public:
    using Finished = std::function<void()>;
    using Operation = std::function<void(Finished)>;

    void enqueue(const std::string& key, Operation operation);
    // Operations of the key that have not finished, the running one included.
    std::size_t pending(const std::string& key) const;

private:
    void runFront(const std::string& key);
    void finished(const std::string& key);

    std::map<std::string, std::deque<Operation>> chains_;  // the front one runs
};

}  // namespace vt
