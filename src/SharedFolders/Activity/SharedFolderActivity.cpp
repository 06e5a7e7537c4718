// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Activity/SharedFolderActivity.h"

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"

namespace vt {

// Builds events about shared-folder edits, words them for display and files them in one
// process-wide log. An event made here goes to post(), which moves it to the main queue, where
// add() puts it at the front of the list and raises the unseen count. The text is not stored:
// title() and detail() derive it from kind, person and inHistory on each call.
SharedFolderActivity::Event SharedFolderActivity::Event::make(Kind kind, std::string fileName,
                                                              std::optional<std::string> person, std::string folderName,
                                                              std::optional<std::filesystem::path> revealURL,
                                                              bool inHistory) {
    Event event;
    event.id = UUID::random();
    event.date = platform::Clock::current().now();
    event.kind = kind;
    event.fileName = std::move(fileName);
    event.person = std::move(person);
    event.folderName = std::move(folderName);
    event.revealURL = std::move(revealURL);
    event.inHistory = inHistory;
    return event;
}

// Without a person the name reads "Someone", as in "Someone's edit to a.jpg was set aside".
std::string SharedFolderActivity::Event::title() const {
    const std::string who = person ? *person : "Someone";
    switch (kind) {
        case Kind::applied: return who + " edited " + fileName;
        case Kind::setAside: return who + "'s edit to " + fileName + " was set aside";
        case Kind::superseded: return "Your edit to " + fileName + " was superseded";
        case Kind::refused: return fileName + ": edit not sent";
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return {};
}

// inHistory picks the wording that points to History; for a refused edit neither it nor the person
// matters.
std::string SharedFolderActivity::Event::detail() const {
    const std::string who = person ? *person : "Someone";
    switch (kind) {
        case Kind::applied:
            return inHistory ? "Applied to your file. Your previous develop is in History." : "Applied to your file.";
        case Kind::setAside:
            return inHistory ? "The more recent develop won. To adopt this one: right-click ▸ History."
                             : "The more recent develop won; the losing document is kept beside the photo.";
        case Kind::superseded:
            return inHistory ? who + " wrote after you. Your develop is in History."
                             : who + " wrote after you; your document is kept beside the photo.";
        case Kind::refused: return "That shared folder is read-only.";
    }
    return {};
}

SharedFolderActivity& SharedFolderActivity::shared() {
    // Never deleted, so a closure queued by post() still finds a live object during static
    // destruction.
    static SharedFolderActivity* activity = new SharedFolderActivity;
    return *activity;
}

SharedFolderActivity::SharedFolderActivity() = default;

void SharedFolderActivity::post(Event event) {
    // The lambda is mutable because a captured event is const otherwise and could not be moved on.
    platform::onMain([event = std::move(event)]() mutable { shared().add(std::move(event)); });
}

void SharedFolderActivity::add(Event event) {
    events.modify([&](std::vector<Event>& list) {
        list.insert(list.begin(), std::move(event));
        // The newest is at the front, so shrinking drops the oldest: a 41st event pushes out the
        // first.
        if (list.size() > maxEvents) list.resize(maxEvents);
    });
    // Not capped like the list: 45 additions without a reset leave 40 events and a count of 45.
    unseen.set(unseen.get() + 1);
}

}  // namespace vt
