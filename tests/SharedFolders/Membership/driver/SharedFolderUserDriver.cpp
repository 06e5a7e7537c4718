// SPDX-License-Identifier: GPL-3.0-or-later
// One user of the shared-folder tests as a process of its own: its folders come from the XDG
// variables, its account folder (or server) and user name from its cloud.json. The owner's
// commands drive folder sharing, the participant's the participant service through library
// sync's router. Reads one command a line, prints the services' log lines as "log <line>"
// and ends each command with "done <answer>".
//
//   hello                                   opens the account → this user's record name
// Owner:
//   folder <display path> <photos>          a synced folder below "Photos" with its photos in
//                                           the library zone → "<folder ID> <asset ID>…"
//   enrol <directory>                       the same for a folder of real photos, where it is
//                                           (the photos in name order)
//   share <folder ID> <readonly|readwrite> <e-mail>
//                                           shares it and invites the user → the link
//   unshare <folder ID>
//   delete-photo <asset ID> | delete-folder <folder ID>
//                                           deletes the records where the folder's now live
//   owner-edit <asset ID> <modify date> <rating> <exposure>
//                                           saves a text of the owner's own in the photo's record
//   owner-history <asset ID> <saved at>     saves one version of the owner's in its history record
//   dump-record <asset ID>                  the photo record's pushed fields → "rating=… label=…
//                                           modifiedAt=… writer=… tag=…"
//   dump-history <asset ID>                 → "versions=<count> tag=<change tag>" or "none"
// Attacker (a participant who knows another owner's IDs):
//   look-alike <folder ID|-> <e-mail> <asset ID>…
//                                           a zone of the folder's zone name in this user's own
//                                           database, with a folder record of that ID and photo
//                                           records of those IDs (other thumbnail, rating 5
//                                           sidecar, one history version each), shared
//                                           read-write with the user → the link ("-": a new
//                                           folder ID, so a zone of a name of its own)
//   attacker-delete <folder ID> <asset ID>  deletes the photo's record in that zone → "ok"
//   attacker-drop <folder ID>               deletes that zone → "ok"
// Participant:
//   accept <link>                           accepts, as the app does, and waits for the re-read
//   sync-once                               lists the shared zones, then hands the shared
//                                           database's changes since the last call to the router
//   inject-deletion <scope> <zone> <owner> <record name>
//                                           a deletion as the router would hand it over
//   inject-zone-gone <zone> <owner>         a note that the shared zone went, as the router
//                                           would hand it over
//   device                                  this device's ID (the writer of its pushes)
//   request <asset ID>                      asks the owner for the original of the copy's photo
//                                           → "ok" or why it cannot be asked for
//   original <asset ID>                     where the photo's original lies in the copy once it
//                                           arrived (handed over by sync-once), or "-"
// Either:
//   inbox                                   the requests for originals that wait for this user's
//                                           approval, as the activity tab lists them, newest
//                                           first → "<asset ID> <file name> <requester>"… joined
//                                           by ", ", or "-"
//   edit-sidecar <asset ID> <modify date> <label> <exposure> <rating…>
//                                           writes the local copy's sidecar as the user's tool
//                                           would (the rating is the rest of the line, spaces
//                                           kept), notes the change, waits for the push
//   push-history <asset ID>                 notes the photo's history changed, waits for the push
//   history-count <asset ID>                the local copy's edit-history versions
//   events                                  one "event <kind> file=… inHistory=…" line per
//                                           shared-folder activity event, newest first
//   force-write <asset ID>                  saves the owner's photo record past the service →
//                                           "ok" or "error <code>"
//   leave <folder ID>                       → "ok" or the error's text
//   tamper <folder ID> <directory name>     rewrites the entry's directory name in the catalogue
//   dump-catalogue                          one "folder …" line per entry, "asset …" per photo
//   quit
#include "Cloud/Client/Container.h"
#include "Cloud/Client/Database.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "Metadata/DevelopXMP/PayloadXMPConversion.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/ISO8601.h"
#include "Platform/System/ProcessEnd.h"
#include "Presets/EditHistory/RawEditHistory.h"
#include "PushBack/PushBackScenario.h"
#include "SharedFolders/Activity/SharedFolderActivity.h"
#include "SharedFolders/Originals/OriginalExchangeService.h"
#include "SharedFolders/Originals/OriginalRequestInbox.h"
#include "SharedFolders/Originals/PendingOriginalRequestFile.h"
#include "Platform/Image/ImageDestination.h"
#include "SharedFolders/Owner/FolderShareService.h"
#include "SharedFolders/Participant/SharedFolderParticipantService.h"
#include "Sync/Downstream/XMPSyncApplier.h"
#include "Sync/Store/SyncStore.h"
#include "VTLibraryKit/FolderShare/VTFolderShareCore.h"
#include "VTLibraryKit/Records/VTAssetRecord.h"
#include "VTLibraryKit/Records/VTFileAsset.h"
#include "VTLibraryKit/Records/VTFolderRecord.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace vt;
namespace fs = std::filesystem;
namespace Core = VTFolderShareCore;
namespace pushback = test::pushback;

namespace {

std::mutex outputLock;
void say(const std::string& line) {
    std::lock_guard guard(outputLock);
    std::cout << line << std::endl;
}

// The service's log lines, printed and kept so a command can wait for one.
class LogBook {
public:
    void add(const std::string& line) {
        say("log " + line);
        std::lock_guard guard(lock_);
        lines_.push_back(line);
        changed_.notify_all();
    }
    std::size_t mark() {
        std::lock_guard guard(lock_);
        return lines_.size();
    }
    // Whether a line holding one of the texts came after the mark within the time.
    bool waitFor(std::size_t mark, const std::vector<std::string>& texts, std::chrono::seconds limit) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, limit, [&] {
            for (std::size_t i = mark; i < lines_.size(); ++i)
                for (const auto& text : texts)
                    if (lines_[i].find(text) != std::string::npos) return true;
            return false;
        });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

fs::path greyHEIC() {
    const fs::path file = fs::temp_directory_path() / "vt-driver-grey.heic";
    if (fs::exists(file)) return file;
    auto buffer = platform::PictureBuffer::allocate(64, 48, platform::PixelFormat::rgb8()).value();
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64 * 3; ++x) buffer.row(y)[x] = static_cast<std::uint8_t>((x / 3 + y) & 0xff);
    const platform::Picture picture = std::move(buffer).freeze(platform::ColorSpace::sRGB());
    (void)platform::ImageDestination::write(picture, file, platform::ImageFormat::heic);
    return file;
}

// Another picture than greyHEIC's, so a preview taken from it shows in its bytes.
fs::path otherHEIC() {
    const fs::path file = fs::temp_directory_path() / "vt-driver-other.heic";
    if (fs::exists(file)) return file;
    auto buffer = platform::PictureBuffer::allocate(80, 60, platform::PixelFormat::rgb8()).value();
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80 * 3; ++x) buffer.row(y)[x] = static_cast<std::uint8_t>(x % 3 == 0 ? 230 : (y * 4) & 0xff);
    const platform::Picture picture = std::move(buffer).freeze(platform::ColorSpace::sRGB());
    (void)platform::ImageDestination::write(picture, file, platform::ImageFormat::heic);
    return file;
}

std::string sidecarText(int rating) {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"" +
           std::to_string(rating) + "\" xmp:ModifyDate=\"2030-01-01T10:00:00Z\"/></rdf:RDF></x:xmpmeta>\n";
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : " ") + part;
    return out;
}

class Driver {
public:
    Driver() {
        container_ = cloud::Container::withSettings(cloud::Container::libraryContainerIdentifier,
                                                    cloud::Environment::development);
        store_ = SyncStore::shared().shared_from_this();
        base_ = SyncStore::syncDirectory().parent_path();

        SharedFolderContext participant{SharedFolderRoots(base_)};
        participant.store = store_;
        participant.cloud = container_;
        participant.main = platform::DispatchQueue::serial("driver main");
        participant.log = [this](const std::string& line) { book_.add(line); };
        participant.isLibrarySyncEnabled = [] { return true; };
        participant.setReadOnlyRoots = [](const std::vector<std::string>&) {};
        service_ = SharedFolderParticipantService::make(std::move(participant));
        service_->connectToLibrarySync();
        // The copies' previews resolve to the owner's photos, as library sync's resolver does.
        RawEditHistory::setAssetIDResolver([service = service_](const fs::path& image) {
            return service->assetIDForMirroredFile(image);
        });
        router_ = std::make_shared<XMPSyncApplier>(store_);

        OriginalExchangeContext originals;
        originals.store = store_;
        originals.container = [container = container_] { return container; };
        originals.participants = service_;
        inbox_ = std::make_shared<OriginalRequestInbox>();
        originals.inbox = inbox_;
        originalsMain_ = platform::DispatchQueue::serial("driver originals main");
        originals.main = originalsMain_;
        // Kept where the program keeps them, so what an earlier run left waiting is listed.
        originals.pendingRequestsFile = PendingOriginalRequestFile::standardLocation();
        originals.log = [this](const std::string& line) { book_.add(line); };
        exchange_ = OriginalExchangeService::make(std::move(originals));
        // What the router fetches for originals reaches this user's exchange, as in the app.
        XMPSyncApplier::updateHooks([exchange = exchange_](XMPSyncApplierHooks& hooks) {
            hooks.receiveOriginals = [exchange](const XMPSyncApplierHooks::Records& records, cloud::DatabaseScope scope) {
                exchange->receive(records, static_cast<int>(scope));
            };
            hooks.handleDeletedOriginalRequests = [exchange](const XMPSyncApplierHooks::RecordIDs& ids) {
                exchange->handleDeletedRequests(ids);
            };
        });

        FolderShareContext owner;
        owner.store = store_;
        owner.database = [container = container_] { return container->privateCloudDatabase(); };
        owner.isInsideSharedMirror = [service = service_](const fs::path& url) { return service->isInsideSharedMirror(url); };
        owner.devicesRoot = service_->roots().devices();
        owner.log = [this](const std::string& line) { book_.add(line); };
        owner.main = platform::DispatchQueue::serial("driver owner main");
        // No library sync runs here: its brackets and the badges have nothing to do.
        owner.beginZoneMigration = [](const std::set<cloud::ZoneID>&) {};
        owner.endZoneMigration = [] {};
        owner.startEngine = [] {};
        owner.refreshBadges = [] {};
        owner.learnNames = [](const cloud::Share&, const std::string&) {};
        sharing_ = FolderShareService::make(std::move(owner));
    }

    bool ready() const { return container_ != nullptr; }

    std::string run(const std::string& command, std::istringstream& in) {
        if (command == "hello") return hello();
        if (command == "folder") return folder(in);
        if (command == "enrol") return enrol(in);
        if (command == "share") return share(in);
        if (command == "unshare") return unshare(in);
        if (command == "delete-photo" || command == "delete-folder") return deleteRecords(command, in);
        if (command == "accept") return accept(in);
        if (command == "sync-once") return syncOnce();
        if (command == "inject-deletion") return injectDeletion(in);
        if (command == "inject-zone-gone") return injectZoneGone(in);
        if (command == "owner-edit") return ownerEdit(in);
        if (command == "owner-history") return ownerHistory(in);
        if (command == "dump-record") return dumpRecord(in);
        if (command == "dump-history") return dumpHistory(in);
        if (command == "look-alike") return lookAlike(in);
        if (command == "attacker-delete") return attackerDelete(in);
        if (command == "attacker-drop") return attackerDrop(in);
        if (command == "device") return device();
        if (command == "request") return request(in);
        if (command == "original") return original(in);
        if (command == "edit-sidecar") return editSidecar(in);
        if (command == "push-history") return pushHistory(in);
        if (command == "history-count") return historyCount(in);
        if (command == "events") return events();
        if (command == "force-write") return forceWrite(in);
        if (command == "leave") return leave(in);
        if (command == "tamper") return tamper(in);
        if (command == "dump-catalogue") return dumpCatalogue();
        if (command == "inbox") return inbox();
        return "unknown";
    }

private:
    // Opens the account, so the directory knows this user before anyone looks them up.
    std::string hello() {
        auto me = container_->userRecordID();
        return me ? me->recordName : "failed " + me.error().text();
    }

    // ---- Owner

    std::string folder(std::istringstream& in) {
        std::string displayPath;
        int photos = 0;
        in >> displayPath >> photos;
        std::vector<std::string> names;
        for (int i = 0; i < photos; ++i) names.push_back("IMG_" + std::to_string(i) + ".CR3");
        const fs::path macPath = base_ / "Photos" / displayPath.substr(1);
        fs::create_directories(macPath);
        return syncedFolder(macPath, displayPath, names);
    }

    std::string enrol(std::istringstream& in) {
        std::string directory;
        std::getline(in >> std::ws, directory);
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(directory, error))
            if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
        if (error) return "failed " + error.message();
        std::sort(names.begin(), names.end());
        return syncedFolder(directory, "/" + fs::path(directory).filename().string(), names);
    }

    // A folder of the library zone with one photo per name, in the store and on the server.
    std::string syncedFolder(const fs::path& macPath, const std::string& displayPath, const std::vector<std::string>& names) {
        auto database = container_->privateCloudDatabase();
        const cloud::ZoneID library(VTSchema::libraryZoneName);
        for (const auto& zone : {library, Core::proxyZoneID(library)}) (void)Core::createZoneBlocking(zone, *database);

        VTSyncStoreLite::FolderRow row;
        row.folderID = UUID::random();
        row.macPath = macPath.string();
        row.displayPath = displayPath;
        row.rootName = "Photos";
        row.zoneName = VTSchema::libraryZoneName;
        if (!store_->withOpenStore([&](VTSyncStoreLite& lite) { return lite.upsertFolder(row); })) return "failed";

        VTFolderRecord value;
        value.id = row.folderID;
        value.displayName = platform::lastPathComponent(row.macPath);
        value.displayPath = displayPath;
        value.macPath = row.macPath;
        value.rootName = "Photos";
        cloud::Record folderRecord(VTSchema::RecordType::folder, {VTAssetID::folderRecordName(row.folderID), library});
        value.apply(folderRecord);
        std::vector<cloud::Record> records{folderRecord};
        std::vector<std::string> answer{row.folderID.string()};
        for (const std::string& name : names) {
            VTSyncStoreLite::AssetRow asset;
            asset.assetID = UUID::random();
            asset.folderID = row.folderID;
            asset.rootPath = row.macPath;
            asset.relativePath = name;
            if (!store_->withOpenStore([&](VTSyncStoreLite& lite) { return lite.upsertAsset(asset); })) return "failed";
            VTAssetRecord photo;
            photo.id = asset.assetID;
            photo.folderID = row.folderID;
            photo.fileName = asset.relativePath;
            photo.relativePath = asset.relativePath;
            photo.macRootPath = row.macPath;
            photo.xmpContent = sidecarText(1);
            photo.thumb = makeFileAsset(greyHEIC());
            cloud::Record record(VTSchema::RecordType::asset, {VTAssetID::assetRecordName(asset.assetID), library});
            photo.apply(record);
            records.push_back(record);
            answer.push_back(asset.assetID.string());
        }
        cloud::ModifyRequest request;
        request.recordsToSave = std::move(records);
        request.savePolicy = cloud::SavePolicy::allKeys;
        auto saved = database->modifyRecordsBlocking(request);
        if (saved.error) return "failed " + saved.error->text();
        return joined(answer);
    }

    std::optional<VTSyncStoreLite::FolderRow> row(const std::string& folderID) {
        auto id = UUID::parse(folderID);
        if (!id) return std::nullopt;
        auto found = store_->folder(*id);
        if (!found || !*found) return std::nullopt;
        return **found;
    }

    std::string share(std::istringstream& in) {
        std::string folderID, permission, email;
        in >> folderID >> permission >> email;
        auto folder = row(folderID);
        if (!folder) return "no folder";
        auto shared = sharing_->shareBlocking(folder->macPath);
        if (!shared) return "failed " + describe(shared.error());
        auto database = container_->privateCloudDatabase();
        auto identity = container_->userIdentityBlocking(email);
        if (!identity) return "failed " + identity.error().text();
        auto stored = database->fetchShareBlocking(shared->recordID.zoneID);
        if (!stored) return "failed " + stored.error().text();
        cloud::ShareParticipant invitee;
        invitee.userIdentity = *identity;
        invitee.role = cloud::ShareParticipant::Role::privateUser;
        invitee.permission = permission == "readwrite" ? cloud::ShareParticipant::Permission::readWrite
                                                       : cloud::ShareParticipant::Permission::readOnly;
        stored->participants.push_back(invitee);
        auto invited = database->saveShareBlocking(*stored);
        if (!invited) return "failed " + invited.error().text();
        return invited->url;
    }

    std::string unshare(std::istringstream& in) {
        std::string folderID;
        in >> folderID;
        auto folder = row(folderID);
        if (!folder) return "no folder";
        auto done = sharing_->unshareBlocking(folder->macPath);
        return done ? "ok" : "failed " + describe(done.error());
    }

    std::string deleteRecords(const std::string& command, std::istringstream& in) {
        std::string id;
        in >> id;
        std::vector<cloud::RecordID> doomed;
        if (command == "delete-photo") {
            auto assetID = UUID::parse(id);
            if (!assetID) return "no photo";
            auto asset = store_->asset(*assetID);
            if (!asset || !*asset) return "no photo";
            auto folder = row((*asset)->folderID.string());
            if (!folder) return "no folder";
            doomed.emplace_back(VTAssetID::assetRecordName(*assetID), cloud::ZoneID(folder->zoneName));
        } else {
            auto folder = row(id);
            if (!folder) return "no folder";
            auto subfolders = store_->subfolders(*folder, true);
            if (!subfolders) return "failed";
            for (const auto& sub : *subfolders) {
                doomed.emplace_back(VTAssetID::folderRecordName(sub.folderID), cloud::ZoneID(sub.zoneName));
                if (auto assets = store_->assetsInFolder(sub.folderID))
                    for (const auto& asset : *assets)
                        doomed.emplace_back(VTAssetID::assetRecordName(asset.assetID), cloud::ZoneID(sub.zoneName));
            }
        }
        cloud::ModifyRequest request;
        request.recordIDsToDelete = doomed;
        auto deleted = container_->privateCloudDatabase()->modifyRecordsBlocking(request);
        return deleted.error ? "failed " + deleted.error->text() : "ok " + std::to_string(doomed.size());
    }

    // The photo where the owner's folder lives now, for the push-back steps.
    std::optional<pushback::OwnerFolder> ownerPhoto(const std::string& assetID) {
        auto id = UUID::parse(assetID);
        if (!id) return std::nullopt;
        auto asset = store_->asset(*id);
        if (!asset || !*asset) return std::nullopt;
        auto folder = row((*asset)->folderID.string());
        if (!folder) return std::nullopt;
        pushback::OwnerFolder out;
        out.folderID = folder->folderID;
        out.assetID = *id;
        out.fileName = (*asset)->relativePath;
        out.zone = cloud::ZoneID(folder->zoneName);
        return out;
    }

    std::string ownerEdit(std::istringstream& in) {
        std::string assetID, date, rating, exposure;
        in >> assetID >> date >> rating >> exposure;
        auto photo = ownerPhoto(assetID);
        if (!photo) return "no photo";
        auto database = container_->privateCloudDatabase();
        return pushback::ownerEdits(*database, *photo, pushback::sidecarText(date, rating, "", exposure)) ? "ok" : "failed";
    }

    std::string ownerHistory(std::istringstream& in) {
        std::string assetID, savedAt;
        in >> assetID >> savedAt;
        auto photo = ownerPhoto(assetID);
        auto date = platform::parseISO8601(savedAt);
        if (!photo || !date) return "no photo";
        const std::string payload = RawDevelopClipboard::payloadFromXMP(std::nullopt).sortedJSONData().value_or("{}");
        auto database = container_->privateCloudDatabase();
        return pushback::ownerSavesHistory(*database, *photo, {VTHistoryVersion{*date, "Anna", payload}}) ? "ok" : "failed";
    }

    std::string dumpRecord(std::istringstream& in) {
        std::string assetID;
        in >> assetID;
        auto photo = ownerPhoto(assetID);
        if (!photo) return "no photo";
        auto record = pushback::ownerAssetRecord(*container_->privateCloudDatabase(), *photo);
        if (!record) return "none";
        namespace F = VTSchema::AssetField;
        const auto* rating = record->get<std::int64_t>(F::rating);
        const auto* label = record->get<std::string>(F::label);
        const auto* modified = record->get<Date>(F::xmpModifiedAt);
        const auto* writer = record->get<std::string>(F::xmpWriterDevice);
        return "rating=" + (rating ? std::to_string(*rating) : "-") + " label=" + (label ? *label : "-") +
               " modifiedAt=" + (modified ? platform::formatISO8601(*modified) : "-") + " writer=" + (writer ? *writer : "-") +
               " tag=" + record->recordChangeTag();
    }

    std::string dumpHistory(std::istringstream& in) {
        std::string assetID;
        in >> assetID;
        auto photo = ownerPhoto(assetID);
        if (!photo) return "no photo";
        auto database = container_->privateCloudDatabase();
        auto record = pushback::ownerRecord(*database, {VTAssetID::historyRecordName(photo->assetID), photo->zone});
        auto history = record ? VTAssetHistoryRecord::initFromRecord(*record) : std::nullopt;
        if (!history) return "none";
        return "versions=" + std::to_string(history->versions.size()) + " tag=" + record->recordChangeTag();
    }

    // ---- Attacker

    std::string lookAlike(std::istringstream& in) {
        std::string folderText, email;
        in >> folderText >> email;
        auto folderID = folderText == "-" ? std::optional<UUID>(UUID::random()) : UUID::parse(folderText);
        if (!folderID) return "no folder";
        auto database = container_->privateCloudDatabase();
        const cloud::ZoneID zone(VTSchema::sharedZoneName(*folderID));
        for (const auto& id : {zone, Core::proxyZoneID(zone)})
            if (auto made = Core::createZoneBlocking(id, *database); !made) return "failed zone";

        VTFolderRecord value;
        value.id = *folderID;
        value.displayName = "Trip";
        value.displayPath = "/Trip";
        value.macPath = "/Users/carlo/Trip";
        value.rootName = "Photos";
        cloud::Record folder(VTSchema::RecordType::folder, {VTAssetID::folderRecordName(*folderID), zone});
        value.apply(folder);
        std::vector<cloud::Record> records{folder};
        const std::string payload = RawDevelopClipboard::payloadFromXMP(std::nullopt).sortedJSONData().value_or("{}");
        for (std::string assetText; in >> assetText;) {
            auto assetID = UUID::parse(assetText);
            if (!assetID) return "no photo";
            VTAssetRecord photo;
            photo.id = *assetID;
            photo.folderID = *folderID;
            photo.fileName = "IMG_0.CR3";
            photo.relativePath = photo.fileName;
            photo.macRootPath = value.macPath;
            photo.xmpContent = sidecarText(5);
            photo.thumb = makeFileAsset(otherHEIC());
            cloud::Record record(VTSchema::RecordType::asset, {VTAssetID::assetRecordName(*assetID), zone});
            photo.apply(record);
            records.push_back(record);
            const VTHistoryVersion version{platform::parseISO8601("2030-06-01T10:00:00Z").value(), "Carlo", payload};
            records.push_back(VTAssetHistoryRecord(*assetID, {version}, 1).makeRecord(zone));
        }
        cloud::ModifyRequest request;
        request.recordsToSave = std::move(records);
        request.savePolicy = cloud::SavePolicy::allKeys;
        if (auto saved = database->modifyRecordsBlocking(request); saved.error) return "failed " + saved.error->text();

        auto share = Core::createZoneShareBlocking(zone, "Trip", *database);
        if (!share) return "failed share";
        auto identity = container_->userIdentityBlocking(email);
        if (!identity) return "failed " + identity.error().text();
        cloud::ShareParticipant invitee;
        invitee.userIdentity = *identity;
        invitee.role = cloud::ShareParticipant::Role::privateUser;
        invitee.permission = cloud::ShareParticipant::Permission::readWrite;
        share->participants.push_back(invitee);
        auto invited = database->saveShareBlocking(*share);
        return invited ? invited->url : "failed " + invited.error().text();
    }

    std::string attackerDelete(std::istringstream& in) {
        std::string folderText, assetText;
        in >> folderText >> assetText;
        auto folderID = UUID::parse(folderText);
        auto assetID = UUID::parse(assetText);
        if (!folderID || !assetID) return "no photo";
        cloud::ModifyRequest request;
        request.recordIDsToDelete = {{VTAssetID::assetRecordName(*assetID), cloud::ZoneID(VTSchema::sharedZoneName(*folderID))}};
        auto deleted = container_->privateCloudDatabase()->modifyRecordsBlocking(request);
        return deleted.error ? "failed " + deleted.error->text() : "ok";
    }

    std::string attackerDrop(std::istringstream& in) {
        std::string folderText;
        in >> folderText;
        auto folderID = UUID::parse(folderText);
        if (!folderID) return "no folder";
        auto dropped = Core::deleteZoneBlocking(cloud::ZoneID(VTSchema::sharedZoneName(*folderID)),
                                                *container_->privateCloudDatabase());
        return dropped ? "ok" : "failed";
    }

    // ---- Participant

    void settle() {
        service_->work()->sync([] {});
        service_->waitForPreviewAdoptions();
        service_->work()->sync([] {});
    }

    // Until the pushes the notes started have ended, with what they handed on.
    void settlePushes() {
        service_->waitForPushes();
        RawEditHistory::queue()->sync([] {});
        service_->waitForPushes();
        platform::MainQueue::drain();
    }

    std::string accept(std::istringstream& in) {
        std::string link;
        in >> link;
        auto metadata = container_->acceptShareBlocking(link);
        if (!metadata) return "failed " + metadata.error().text();
        std::optional<std::string> owner;
        for (const auto& participant : metadata->share.participants)
            if (participant.role == cloud::ShareParticipant::Role::owner)
                owner = Core::participantDisplayName(participant);
        const std::size_t mark = book_.mark();
        service_->didAcceptShare(metadata->zoneID, owner);
        if (!book_.waitFor(mark, {"— from the server", "not read again"}, std::chrono::seconds(120))) return "timeout";
        // The batch is handed to the service's queue just after that line: wait until the
        // catalogue as saved holds the zone's folders (when the server had any).
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (book_.waitFor(mark, {"— from the server 0 folders", "not read again"}, std::chrono::seconds(0)) == false &&
               !holdsZone(metadata->zoneID.zoneName) && std::chrono::steady_clock::now() < limit)
            service_->work()->sync([] {});
        settle();
        return "ok " + metadata->zoneID.zoneName;
    }

    bool holdsZone(const std::string& zoneName) {
        const auto copies = service_->snapshot();  // held: the work queue may replace it meanwhile
        for (const auto& entry : copies->entries())
            if (entry->zoneName == zoneName) return true;
        return false;
    }

    std::string syncOnce() {
        service_->refreshSharedZones();
        auto database = container_->sharedCloudDatabase();
        std::size_t changed = 0, deleted = 0, gone = 0;
        while (true) {
            auto changes = database->fetchDatabaseChangesBlocking(databaseToken_);
            if (!changes) return "failed " + changes.error().text();
            databaseToken_ = changes->token;
            for (const auto& zone : changes->deletedZones) {
                router_->applyDeletedSharedZone(zone);
                zoneTokens_.erase(zone);
                ++gone;
            }
            for (const auto& zone : changes->changedZones) {
                while (true) {
                    std::optional<cloud::ChangeToken> token;
                    if (auto known = zoneTokens_.find(zone); known != zoneTokens_.end()) token = known->second;
                    auto page = database->fetchZoneChangesBlocking(zone, token);
                    if (!page) break;
                    zoneTokens_.insert_or_assign(zone, page->token);
                    std::vector<cloud::RecordID> ids;
                    for (const auto& [id, type] : page->deleted) ids.push_back(id);
                    if (!page->changed.empty()) router_->apply(page->changed, cloud::DatabaseScope::sharedScope);
                    if (!ids.empty()) router_->applyDeletions(ids, cloud::DatabaseScope::sharedScope);
                    changed += page->changed.size();
                    deleted += ids.size();
                    if (!page->moreComing) break;
                }
            }
            if (!changes->moreComing) break;
        }
        settle();
        return "ok " + std::to_string(changed) + " " + std::to_string(deleted) + " " + std::to_string(gone);
    }

    std::string injectDeletion(std::istringstream& in) {
        int scope = 3;
        std::string zone, owner, name;
        in >> scope >> zone >> owner >> name;
        router_->applyDeletions({cloud::RecordID(name, cloud::ZoneID(zone, owner))}, static_cast<cloud::DatabaseScope>(scope));
        settle();
        return "ok";
    }

    std::string injectZoneGone(std::istringstream& in) {
        std::string zone, owner;
        in >> zone >> owner;
        router_->applyDeletedSharedZone(cloud::ZoneID(zone, owner));
        settle();
        return "ok";
    }

    std::optional<fs::path> previewOf(const std::string& assetID) {
        auto id = UUID::parse(assetID);
        auto entry = id ? service_->entryHoldingAsset(*id) : nullptr;
        if (!entry) return std::nullopt;
        return entry->localDirectory(service_->roots()) / entry->assets.at(id->string()).localName;
    }

    std::string device() {
        auto id = store_->deviceUUID();
        return id ? id->string() : "none";
    }

    std::string request(std::istringstream& in) {
        std::string assetID;
        in >> assetID;
        auto preview = previewOf(assetID);
        if (!preview) return "no photo";
        if (!exchange_->canRequestOriginal(*preview)) return "cannot ask";
        exchange_->requestOriginals({*preview});
        exchange_->waitUntilIdle();
        return "ok";
    }

    std::string original(std::istringstream& in) {
        std::string assetID;
        in >> assetID;
        auto id = UUID::parse(assetID);
        auto entry = id ? service_->entryHoldingAsset(*id) : nullptr;
        if (!entry) return "no photo";
        // What the last sync-once handed over may still be downloading.
        exchange_->waitUntilIdle();
        const fs::path file = entry->localDirectory(service_->roots()) / entry->assets.at(id->string()).fileName;
        return platform::entryExists(file) ? file.string() : "-";
    }

    std::string editSidecar(std::istringstream& in) {
        std::string assetID, date, label, exposure, rating;
        in >> assetID >> date >> label >> exposure;
        std::getline(in, rating);
        if (!rating.empty()) rating.erase(0, 1);  // the separator
        auto preview = previewOf(assetID);
        if (!preview) return "no photo";
        const fs::path sidecar = XMPWriter::sidecarURLForWriting(*preview);
        if (!platform::atomicWrite(sidecar, pushback::sidecarText(date, rating, label == "-" ? "" : label, exposure)))
            return "failed";
        service_->noteSidecarChanged(sidecar);
        settle();
        settlePushes();
        return sidecar.string();
    }

    std::string pushHistory(std::istringstream& in) {
        std::string assetID;
        in >> assetID;
        auto id = UUID::parse(assetID);
        if (!id) return "no photo";
        service_->noteHistoryChanged(*id);
        settlePushes();
        return "ok";
    }

    std::string historyCount(std::istringstream& in) {
        std::string assetID;
        in >> assetID;
        auto id = UUID::parse(assetID);
        if (!id) return "no photo";
        std::size_t count = 0;
        RawEditHistory::queue()->sync([&] { count = RawEditHistory::versionsForSync(*id).size(); });
        return std::to_string(count);
    }

    std::string events() {
        platform::MainQueue::drain();
        const auto list = SharedFolderActivity::shared().events.get();
        for (const auto& event : list) {
            static const char* const kinds[] = {"applied", "setAside", "superseded", "refused"};
            say("event " + std::string(kinds[static_cast<int>(event.kind)]) + " file=" + event.fileName +
                " folder=" + event.folderName + " person=" + event.person.value_or("-") +
                " inHistory=" + (event.inHistory ? "yes" : "no"));
        }
        return std::to_string(list.size());
    }

    std::string forceWrite(std::istringstream& in) {
        std::string assetID;
        in >> assetID;
        auto id = UUID::parse(assetID);
        auto entry = id ? service_->entryHoldingAsset(*id) : nullptr;
        if (!entry) return "no photo";
        auto database = container_->sharedCloudDatabase();
        const cloud::RecordID recordID(VTAssetID::assetRecordName(*id), cloud::ZoneID(entry->zoneName, entry->ownerName));
        auto fetched = database->fetchRecordsBlocking({recordID});
        if (fetched.empty() || !fetched.front().result) return "error fetch";
        cloud::Record record = *fetched.front().result;
        record.set("rating", std::int64_t{5});
        cloud::ModifyRequest request;
        request.recordsToSave = {record};
        auto saved = database->modifyRecordsBlocking(request);
        if (!saved.error) return "ok";
        for (const auto& item : saved.saveResults)
            if (!item.result) return "error " + std::to_string(item.result.error().code);
        return "error " + std::to_string(saved.error->code);
    }

    std::string leave(std::istringstream& in) {
        std::string folderID;
        in >> folderID;
        auto id = UUID::parse(folderID);
        if (!id) return "no folder";
        auto left = service_->leave(*id);
        settle();
        return left ? "ok" : describe(left.error());
    }

    std::string tamper(std::istringstream& in) {
        std::string folderID, directoryName;
        in >> folderID >> directoryName;
        auto id = UUID::parse(folderID);
        bool found = false;
        service_->work()->sync([&] {
            service_->loadCatalog();
            for (auto& entry : service_->catalog().folders)
                if (id && entry.folderID == *id) {
                    entry.directoryName = directoryName;
                    found = true;
                }
            service_->saveCatalog();
        });
        return found ? "ok" : "no folder";
    }

    std::string inbox() {
        exchange_->waitUntilIdle();
        std::string out;
        originalsMain_->sync([&] {
            for (const PendingOriginalRequest& request : inbox_->requests())
                out += (out.empty() ? "" : ", ") + request.assetID.string() + " " + request.fileName + " " +
                       request.requesterDisplayName();
        });
        return out.empty() ? "-" : out;
    }

    std::string dumpCatalogue() {
        std::vector<SharedFolderEntry> entries;
        service_->work()->sync([&] {
            service_->loadCatalog();
            entries = service_->catalog().folders;
        });
        for (const auto& entry : entries) {
            say("folder " + entry.folderID.string() + " zone=" + entry.zoneName + " zoneOwner=" + entry.ownerName +
                " path=" + entry.displayPath +
                " owner=" + entry.ownerDisplayName.value_or("-") + " canEdit=" + (entry.canEdit ? "yes" : "no") +
                " known=" + (entry.permissionKnown ? "yes" : "no") + " share=" + entry.shareRecordName.value_or("-") +
                " dir=" + entry.localDirectory(service_->roots()).string());
            for (const auto& [key, asset] : entry.assets) {
                const fs::path preview = entry.localDirectory(service_->roots()) / asset.localName;
                say("asset " + key + " folder=" + entry.folderID.string() + " preview=" + preview.string() +
                    " exists=" + (platform::entryExists(preview) ? "yes" : "no"));
            }
        }
        return std::to_string(entries.size());
    }

    std::shared_ptr<cloud::Container> container_;
    std::shared_ptr<SyncStore> store_;
    fs::path base_;
    LogBook book_;
    std::shared_ptr<SharedFolderParticipantService> service_;
    std::shared_ptr<XMPSyncApplier> router_;
    std::shared_ptr<FolderShareService> sharing_;
    std::shared_ptr<OriginalExchangeService> exchange_;
    std::shared_ptr<OriginalRequestInbox> inbox_;
    platform::QueuePtr originalsMain_;
    std::optional<cloud::ChangeToken> databaseToken_;
    std::map<cloud::ZoneID, cloud::ChangeToken> zoneTokens_;
};

int serve() {
    Driver driver;
    if (!driver.ready()) return 2;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "quit") break;
        say("done " + driver.run(command, in));
    }
    return 0;
}

}  // namespace

int main() {
    const int code = serve();
    std::cout.flush();
#if defined(__SANITIZE_ADDRESS__)
    // exit's handlers would run the leak check; the process ends without them.
    __lsan_do_leak_check();
#endif
    // As the program does on quit: thumbnail work still finishing must not find the static
    // objects it uses destroyed under it.
    vt::platform::endProcess(code);
}
