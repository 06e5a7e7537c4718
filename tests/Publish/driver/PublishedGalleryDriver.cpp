// SPDX-License-Identifier: GPL-3.0-or-later
// One installation of the program, as far as the published-gallery list goes, driven over
// standard input by the two-process tests. Its list and sync state live under its own
// XDG_DATA_HOME, its cloud settings under its own XDG_CONFIG_HOME, and the entitlements file
// beside it lists the library container. Every command is answered by one line that starts
// with "= "; the log lines it writes meanwhile come before it.
//   start              starts the mirror, as library sync does when it becomes active
//   publish <id> <t>   lists a public web gallery titled <t>, as a successful publish does
//   forget <id>        takes the gallery off the list only ("Remove from List Only")
//   fetch              fetches the private database's changes with a sync engine and hands
//                      them to the mirror, as the library sync engine's applier does
//   list               "= <id> <id> ..." of the list, newest first
//   records            "= <record name>:<publisher device> ..." of the server's gallery records
//   device             "= <this installation's device UUID>"
#include "Cloud/Sync/SyncEngine.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/ISO8601.h"
#include "Publish/Mirror/PublishedGallerySync.h"
#include "Sync/Store/SyncStore.h"
#include "Utils/Logging/BufferedLogger.h"
#include "VTLibraryKit/VTSchema.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>

using namespace vt;

namespace {

// Hands what a fetch brings to the mirror: every record, every deleted record ID.
class MirrorApplier final : public cloud::SyncEngineDelegate {
public:
    void handleEvent(const cloud::SyncEngineEvent& event, cloud::SyncEngine&) override {
        const auto* fetched = std::get_if<cloud::sync_event::FetchedRecordZoneChanges>(&event);
        if (!fetched) return;
        PublishedGallerySync::shared().applyFetchedRecords(fetched->modifications);
        std::vector<cloud::RecordID> deleted;
        for (const auto& deletion : fetched->deletions) deleted.push_back(deletion.recordID);
        PublishedGallerySync::shared().applyDeletedRecordIDs(deleted);
    }
    std::optional<cloud::RecordZoneChangeBatch> nextRecordZoneChangeBatch(const cloud::SendChangesContext&, cloud::SyncEngine&) override {
        return std::nullopt;
    }
};

void settle() {
    platform::MainQueue::drain();
    BufferedLogger::shared().flushNow();
}

std::string recordsText() {
    auto database = PublishedGallerySync::entitledContainer();
    if (!database) return "no-container";
    cloud::Query query;
    query.recordType = VTSchema::RecordType::publishedGallery;
    query.zoneID = PublishedGallerySync::libraryZoneID();
    auto page = database->queryBlocking(query);
    if (!page) return page.error().is(cloud::ErrorCode::zoneNotFound) ? "" : "error " + page.error().text();
    std::string out;
    for (const auto& record : page->records) {
        auto gallery = VTPublishedGalleryRecord::initFromRecord(record);
        out += (out.empty() ? "" : " ") + record.recordID().recordName + ":" + (gallery ? gallery->publisherDeviceID : "?");
    }
    return out;
}

}  // namespace

int main() {
    platform::MainQueue::adoptCurrentThreadAsMain();
    // A test that dies leaves no driver behind for long.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::minutes(2));
        std::_Exit(5);
    }).detach();

    auto& store = PublishedGalleryStore::shared();
    auto delegate = std::make_shared<MirrorApplier>();
    std::shared_ptr<cloud::SyncEngine> engine;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command, id;
        words >> command >> id;
        std::string answer;
        if (command == "start") {
            PublishedGallerySync::shared().start();
            answer = PublishedGallerySync::shared().started() ? "started" : "not-started";
        } else if (command == "publish") {
            std::string title;
            std::getline(words >> std::ws, title);
            PublishedGalleryEntry entry;
            entry.id = id;
            entry.title = title;
            entry.createdAt = *platform::parseISO8601("2025-03-01T10:00:00Z");
            entry.link = "https://galleries.test/gallery/?g=" + id;
            entry.kind = PublishedGalleryKind::publicWeb;
            entry.photoRecordNames = {"photo-1"};
            entry.photoCount = 1;
            store.upsert(entry);
            answer = "published";
        } else if (command == "forget") {
            store.remove(id, PublishedGalleryStore::RemovalReason::forgottenLocally);
            answer = "forgotten";
        } else if (command == "fetch") {
            if (!engine) {
                cloud::SyncEngine::Configuration configuration;
                configuration.database = PublishedGallerySync::entitledContainer();
                configuration.delegate = delegate;
                configuration.automaticallySync = false;
                if (configuration.database) engine = cloud::SyncEngine::create(configuration);
            }
            auto fetched = engine ? engine->fetchChanges() : cloud::SyncResult(cloud::CloudError(cloud::ErrorCode::internalError, "no container"));
            answer = fetched ? "fetched" : "fetch-failed " + fetched.error().text();
        } else if (command == "list") {
            settle();
            for (const auto& entry : store.entries.get()) answer += (answer.empty() ? "" : " ") + entry.id;
        } else if (command == "records") {
            settle();
            answer = recordsText();
        } else if (command == "device") {
            auto device = SyncStore::shared().deviceUUID();
            answer = device ? device->string() : "none";
        } else {
            answer = "unknown " + command;
        }
        settle();
        std::cout << "= " << answer << std::endl;
    }
    settle();
    return 0;
}
