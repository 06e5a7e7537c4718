// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/FileSystem/FileSystemSource.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace vt::cloud::embedded {

// Tells the other processes of an account folder that the store changed: every commit
// rewrites the "changes" file in place, and every process watches that file.
class ChangeSignal {
public:
    static constexpr const char* fileName = "changes";

    explicit ChangeSignal(std::filesystem::path accountFolder);
    ~ChangeSignal();

    void notify();
    // Starts watching; the handler runs on a queue of the signal's own.
    void watch(std::function<void()> handler);

private:
    std::filesystem::path file_;
    std::shared_ptr<platform::FileSystemSource> source_;
};

}  // namespace vt::cloud::embedded
