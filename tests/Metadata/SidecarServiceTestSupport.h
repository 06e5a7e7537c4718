// SPDX-License-Identifier: GPL-3.0-or-later
// Observers of what the sidecar services announce: notifications, operations-log entries and
// undo reports.
#pragma once

#include "Metadata/OperationsLog/XMPOperationsLogger.h"
#include "Metadata/Undo/SidecarUndoHook.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Notifications/NotificationCenter.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace vt::test {

// The user info of every notification of one name posted while it lives.
class NotificationRecorder {
public:
    explicit NotificationRecorder(const std::string& name)
        : observation_(platform::NotificationCenter::defaultCenter(),
                       platform::NotificationCenter::defaultCenter().addObserver(
                           name, nullptr, [this](const platform::Notification& n) {
                               std::lock_guard guard(lock_);
                               posts_.push_back(n.userInfo);
                           })) {}

    std::vector<ValueMap> posts() const {
        std::lock_guard guard(lock_);
        return posts_;
    }

private:
    mutable std::mutex lock_;
    std::vector<ValueMap> posts_;
    platform::ScopedObservation observation_;
};

// Empties the shared operations log before and after the test.
class OperationsLogScope {
public:
    OperationsLogScope() { reset(); }
    ~OperationsLogScope() { reset(); }
    OperationsLogScope(const OperationsLogScope&) = delete;
    OperationsLogScope& operator=(const OperationsLogScope&) = delete;

    // The entries once the main queue has run the queued appends.
    std::vector<XMPOperation> entries() const {
        platform::MainQueue::drain();
        return XMPOperationsLogger::shared().operations().get();
    }

private:
    static void reset() {
        XMPOperationsLogger::shared().clear();
        platform::MainQueue::drain();
    }
};

// A transaction that remembers its reports and counts its finishes.
class RecordingTransaction : public SidecarUndoTransaction {
public:
    explicit RecordingTransaction(std::string name = {}) : name(std::move(name)) {}
    void record(const std::filesystem::path& imageURL) override {
        std::lock_guard guard(lock_);
        recorded_.push_back(imageURL);
    }
    void finish() override {
        std::lock_guard guard(lock_);
        ++finishes_;
    }
    std::vector<std::filesystem::path> recorded() const {
        std::lock_guard guard(lock_);
        return recorded_;
    }
    int finishes() const {
        std::lock_guard guard(lock_);
        return finishes_;
    }

    const std::string name;

private:
    mutable std::mutex lock_;
    std::vector<std::filesystem::path> recorded_;
    int finishes_ = 0;
};

// Reports made outside any transaction, gathered by the installed closure; both closures are
// removed again at the end.
class UndoHookScope {
public:
    UndoHookScope() {
        SidecarUndoHook::setRecordOutsideTransaction([this](const std::filesystem::path& url) {
            std::lock_guard guard(lock_);
            outside_.push_back(url);
        });
    }
    ~UndoHookScope() {
        SidecarUndoHook::setBeginTransaction({});
        SidecarUndoHook::setRecordOutsideTransaction({});
    }
    UndoHookScope(const UndoHookScope&) = delete;
    UndoHookScope& operator=(const UndoHookScope&) = delete;

    std::vector<std::filesystem::path> outside() const {
        std::lock_guard guard(lock_);
        return outside_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::filesystem::path> outside_;
};

}  // namespace vt::test
