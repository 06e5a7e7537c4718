// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LibrarySyncCoreFixture.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Sync/Manager/LibrarySyncManager.h"

#include <memory>
#include <string>
#include <vector>

namespace vt::test {

// A sync manager over the core fixture's store, scanner, pipeline, controller and hold, with
// defaults of its own and a log it keeps.
class LibrarySyncManagerTest : public LibrarySyncCoreTest {
protected:
    using Status = LibrarySyncStatus;

    void SetUp() override {
        LibrarySyncCoreTest::SetUp();
        // Hooks are static and outlive a test, so they are emptied before and after each one.
        LibrarySyncManager::updateHooks([](LibrarySyncManager::Hooks& h) { h = {}; });
    }
    void TearDown() override {
        // The order matters: main queue blocks and core work may still use the manager, so both
        // are run out before it is released. The base fixture, which owns the store and defaults
        // it was given, goes last.
        platform::MainQueue::drain();
        if (manager) manager->core()->work()->sync([] {});
        manager.reset();
        LibrarySyncManager::updateHooks([](LibrarySyncManager::Hooks& h) { h = {}; });
        LibrarySyncCoreTest::TearDown();
    }

    // Call setEnabled() first when a test needs sync on from the start, since the manager's first
    // status already follows the stored setting. The defaults are passed as a plain pointer and
    // must outlive the manager.
    void makeManager() {
        LibrarySyncManager::Services services;
        services.store = store;
        services.scanner = scanner;
        services.pipeline = pipeline;
        services.controller = controller;
        services.bootstrap = bootstrap;
        services.defaults = &defaults;
        services.log = [this](std::string line) {
            std::lock_guard guard(mutex);
            logLines.push_back(std::move(line));
        };
        services.refreshFavouritePreview = [](const std::filesystem::path&) {};
        manager = LibrarySyncManager::create(std::move(services));
    }
    // No value removes the key, which is not the same as storing false: the manager gives a
    // different reason for each.
    void setEnabled(std::optional<Value> value) {
        if (value) defaults.set(LibrarySyncSettings::enabledKey, *value);
        else defaults.remove(LibrarySyncSettings::enabledKey);
        platform::MainQueue::drain();
    }
    void drain() {
        // The main queue is drained on both sides of the core, because a main queue block can
        // start core work and that work can post its result back.
        platform::MainQueue::drain();
        drainCore();
        platform::MainQueue::drain();
    }

    std::shared_ptr<LibrarySyncManager> manager;
};

}  // namespace vt::test
