// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/UUID.h"
#include "Platform/Observable/Published.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// What happened to edits of photos in shared folders during this run, newest first. Kept in
// memory only; changed and read on the main thread.
class SharedFolderActivity {
public:
    static constexpr std::size_t maxEvents = 40;

    enum class Kind { applied, setAside, superseded, refused };

    struct Event {
        UUID id;
        std::chrono::system_clock::time_point date;
        Kind kind = Kind::applied;
        std::string fileName;
        std::optional<std::string> person;
        std::string folderName;
        std::optional<std::filesystem::path> revealURL;
        bool inHistory = false;

        // With a new id and the process clock's date.
        static Event make(Kind kind, std::string fileName, std::optional<std::string> person, std::string folderName,
                          std::optional<std::filesystem::path> revealURL = std::nullopt, bool inHistory = false);
        std::string title() const;
        std::string detail() const;
    };

    static SharedFolderActivity& shared();
    SharedFolderActivity();

    // Any thread: hands the event to the shared log on the main queue, without waiting.
    static void post(Event event);
    // Main thread.
    void add(Event event);

    platform::Published<std::vector<Event>> events;
    // Events added since the user interface last set it to 0.
    platform::Published<int> unseen{0};
};

}  // namespace vt
