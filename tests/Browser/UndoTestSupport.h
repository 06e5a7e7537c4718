// SPDX-License-Identifier: GPL-3.0-or-later
// A browser undo of its own over a snapshot store and photos in a temporary folder, with a
// window undo manager, recorded service calls and the log lines it writes.
#pragma once

#include "Browser/Undo/BrowserUndo.h"
#include "Metadata/SidecarServiceTestSupport.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/SHA256.h"
#include "Platform/Undo/UndoManager.h"
#include "Utils/Logging/BufferedLogger.h"
#include "support/BufferedLogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace vt::test {


// The distinct lines that contain the text (the buffered log and the file logger both echo
// each line to standard output).
inline std::vector<std::string> linesWith(const std::vector<std::string>& lines, const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos && std::find(found.begin(), found.end(), line) == found.end())
            found.push_back(line);
    return found;
}

inline std::string digestOf(const std::filesystem::path& file) { return platform::SHA256::hexHash(readFile(file)); }

class UndoFixture : public testing::Test {
protected:
    void SetUp() override {
        XMPSidecarManager::clearCaches();
        services.recordResetTombstone = [this](const std::filesystem::path& image) { note("record", image); };
        services.clearResetTombstone = [this](const std::filesystem::path& image) { note("clear", image); };
        services.currentDirectory = [this] { return std::optional<std::filesystem::path>(photos.path()); };
        services.refreshCurrentDirectory = [this] { ++rescans; };
        undo = std::make_shared<BrowserUndo>(store, services);
        undo->install();
        undo->setUndoManagerProvider([this] { return manager; });
    }
    void TearDown() override {
        platform::MainQueue::drain();
        undo.reset();
        XMPSidecarManager::clearCaches();
    }

    void note(const std::string& what, const std::filesystem::path& image) {
        std::lock_guard guard(lock);
        tombstones.push_back(what + " " + image.filename().string());
    }
    std::vector<std::string> tombstoneCalls() {
        std::lock_guard guard(lock);
        return tombstones;
    }

    // An image file beside which the sidecar writer puts "<stem>.xmp".
    std::filesystem::path image(const std::string& name) {
        const std::filesystem::path path = photos / name;
        if (!std::filesystem::exists(path)) writeFile(path, "not really an image");
        return path;
    }
    static std::filesystem::path sidecarOf(const std::filesystem::path& image) {
        return std::filesystem::path(image).replace_extension("xmp");
    }

    TempDir photos;
    TempDir support;
    // Installed first, so that the hook's closures are taken away again after the test.
    UndoHookScope hooks;
    OperationsLogScope operations;
    std::shared_ptr<UndoSnapshotStore> store = std::make_shared<UndoSnapshotStore>(support.path());
    std::shared_ptr<platform::UndoManager> manager = std::make_shared<platform::UndoManager>();
    BrowserUndoServices services;
    std::shared_ptr<BrowserUndo> undo;
    int rescans = 0;
    std::mutex lock;
    std::vector<std::string> tombstones;
};

}  // namespace vt::test
