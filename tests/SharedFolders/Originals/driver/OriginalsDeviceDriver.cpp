// SPDX-License-Identifier: GPL-3.0-or-later
// One device of the originals tests as a process of its own: its folders come from the
// XDG variables, its account folder and user name from its cloud.json. Reads one command a
// line, prints the exchange's log lines as "log <line>" and ends each command with
// "done <answer>":
//   library <zone> <file name> <bytes>   a photo of this device's library → its asset ID
//   copy <asset ID> <file name>          a local copy of another device's folder holding the
//                                        photo's preview → the preview's path
//   request <path>                       asks for the photo's original
//   deliver <2|3> <zone>                 hands the zone's changes since the last call over,
//                                        as library sync's router does, and waits
//   read <path>                          → the file's bytes, or "-" when there is none
//   payload <zone> <asset ID>            → "yes" when the payload record exists
//   quit
#include "Cloud/Client/Container.h"
#include "SharedFolders/Originals/OriginalExchangeService.h"
#include "SharedFolders/Originals/OriginalRequestInbox.h"
#include "SharedFolders/Participant/SharedFolderParticipantService.h"
#include "Sync/Store/SyncStore.h"
#include "VTLibraryKit/VTAssetID.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>

using namespace vt;
namespace fs = std::filesystem;

namespace {
std::mutex outputLock;
void say(const std::string& line) {
    std::lock_guard guard(outputLock);
    std::cout << line << std::endl;
}
}  // namespace

int main() {
    auto container = cloud::Container::withSettings(cloud::Container::libraryContainerIdentifier,
                                                    cloud::Environment::development);
    if (!container) return 2;
    auto& store = SyncStore::shared();
    auto& participants = SharedFolderParticipantService::shared();
    OriginalExchangeContext context;
    context.container = [container] { return container; };
    context.inbox = std::make_shared<OriginalRequestInbox>();
    context.main = platform::DispatchQueue::serial("driver main");
    context.log = [](const std::string& line) { say("log " + line); };
    context.hostName = [] { return std::string("Laptop"); };
    auto exchange = OriginalExchangeService::make(std::move(context));
    std::map<std::string, cloud::ChangeToken> tokens;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "quit") break;
        std::string answer = "ok";
        if (command == "library") {
            std::string zone, name, bytes;
            in >> zone >> name >> bytes;
            const fs::path dir = SyncStore::syncDirectory().parent_path() / "Library" / "Trip";
            fs::create_directories(dir);
            std::ofstream(dir / name, std::ios::binary) << bytes;
            SyncStore::FolderRow row{UUID::random(), dir.string(), "/Trip", "Trip", zone};
            SyncStore::AssetRow asset;
            asset.assetID = UUID::random();
            asset.folderID = row.folderID;
            asset.rootPath = dir.string();
            asset.relativePath = name;
            auto done = store.withOpenStore([&](VTSyncStoreLite& lite) -> StoreResult<void> {
                if (auto folder = lite.upsertFolder(row); !folder) return folder;
                return lite.upsertAsset(asset);
            });
            answer = done ? asset.assetID.string() : "failed";
        } else if (command == "copy") {
            std::string id, name;
            in >> id >> name;
            SharedFolderEntry entry;
            entry.folderID = UUID::random();
            entry.zoneName = "VantrelLibrary";
            entry.ownerName = cloud::defaultOwnerName;
            entry.directoryName = "Trip";
            entry.displayName = "Trip";
            entry.displayPath = "/Trip";
            entry.rootName = "Trip";
            entry.canEdit = true;
            entry.deviceID = "DEV1";
            entry.deviceName = "Studio";
            SharedFolderAssetEntry asset;
            asset.fileName = name;
            asset.localName = fs::path(name).stem().string() + ".heic";
            entry.assets[UUID::parse(id) ? UUID::parse(id)->string() : id] = asset;
            const fs::path preview = entry.localDirectory(participants.roots()) / asset.localName;
            fs::create_directories(preview.parent_path());
            std::ofstream(preview) << "preview";
            participants.work()->sync([&] {
                participants.loadCatalog();
                participants.catalog().folders.push_back(entry);
                participants.saveCatalog();
            });
            answer = preview.string();
        } else if (command == "request") {
            std::string path;
            std::getline(in >> std::ws, path);
            exchange->requestOriginals({fs::path(path)});
            exchange->waitUntilIdle();
        } else if (command == "deliver") {
            int scope = 2;
            std::string zone;
            in >> scope >> zone;
            auto database = container->database(static_cast<cloud::DatabaseScope>(scope));
            const std::string key = std::to_string(scope) + "/" + zone;
            std::optional<cloud::ChangeToken> token;
            if (tokens.count(key)) token = tokens[key];
            auto changes = database->fetchZoneChangesBlocking(cloud::ZoneID(zone), token);
            if (changes) {
                tokens[key] = changes->token;
                std::vector<cloud::RecordID> deleted;
                for (const auto& [id, type] : changes->deleted) deleted.push_back(id);
                if (!changes->changed.empty()) exchange->receive(changes->changed, scope);
                if (!deleted.empty()) exchange->handleDeletedRequests(deleted);
                exchange->waitUntilIdle();
                exchange->waitUntilIdle();
                answer = "ok " + std::to_string(changes->changed.size()) + " " + std::to_string(deleted.size());
            } else {
                answer = "failed " + changes.error().text();
            }
        } else if (command == "read") {
            std::string path;
            std::getline(in >> std::ws, path);
            std::ifstream file(path, std::ios::binary);
            answer = file ? std::string(std::istreambuf_iterator<char>(file), {}) : "-";
        } else if (command == "payload") {
            std::string zone, id;
            in >> zone >> id;
            auto found = container->privateCloudDatabase()->fetchRecordsBlocking(
                {cloud::RecordID(VTAssetID::originalPayloadRecordName(*UUID::parse(id)), cloud::ZoneID(zone))});
            answer = !found.empty() && found.front().result ? "yes" : "no";
        } else {
            answer = "unknown";
        }
        say("done " + answer);
    }
    return 0;
}
