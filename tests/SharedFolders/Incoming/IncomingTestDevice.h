// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingSidebar.h"
#include "SharedFoldersTestDevice.h"

#include "Cache/MultiResolutionCache.h"
#include "Cloud/Values/Record.h"
#include "Platform/Image/ImageDestination.h"
#include "SharedFolders/Mosaics/FolderThumbMirror.h"
#include "VTLibraryKit/Records/VTAssetHistoryRecord.h"
#include "VTLibraryKit/Records/VTAssetProxyRecord.h"
#include "VTLibraryKit/Records/VTAssetRecord.h"
#include "VTLibraryKit/Records/VTFolderRecord.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"
#include "support/TestEnvironment.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace vt::test {

// A fetched record as the server hands it over: with a change tag, no changed keys.
inline cloud::Record fetched(const cloud::Record& made, const std::string& changeTag = "tag-1") {
    // Only the type, ID and fields pass from the made record into the new one; the change tag is
    // the one part of the server state that is set here.
    cloud::Record::ServerState state;
    state.changeTag = changeTag;
    return cloud::Record::fromServer(made.recordType(), made.recordID(), made.fields(), state);
}

// The owner name is part of the zone's identity here, so a record meant for this shared zone has
// to be built with the same "_owner". The library zone below names no owner.
inline cloud::ZoneID sharedZone(const UUID& folderID) { return cloud::ZoneID(VTSchema::sharedZoneName(folderID), "_owner"); }
inline cloud::ZoneID libraryZone() { return cloud::ZoneID(VTSchema::libraryZoneName); }

// Describes a folder record before it is built. Each spec starts with its own random ID, so two
// specs mean two folders unless withID gives them the same one. The setters return a reference to
// the spec: chained on the temporary from named(), the result has to be copied, as the temporary
// ends with the full expression.
struct FolderSpec {
    UUID id = UUID::random();
    std::string displayName;
    std::string displayPath;
    std::string macPath = "/Users/anna/Pictures";
    std::string deviceID;
    std::string deviceName;
    std::int64_t photoCount = -1;

    static FolderSpec named(std::string displayName, std::string displayPath) {
        FolderSpec spec;
        spec.displayName = std::move(displayName);
        spec.displayPath = std::move(displayPath);
        return spec;
    }
    // Sets all three device values together: leaving out the name clears one set earlier.
    FolderSpec& onDevice(std::string id, std::string macPathThere, std::string name = "") {
        deviceID = std::move(id);
        macPath = std::move(macPathThere);
        deviceName = std::move(name);
        return *this;
    }
    FolderSpec& withID(const UUID& folderID) {
        id = folderID;
        return *this;
    }
    FolderSpec& declaring(std::int64_t photos) {
        photoCount = photos;
        return *this;
    }
};

// Copies the spec into a typed value, lets apply() write it to a record named after the folder's
// ID, and returns that as fetched with "tag-1". The root name stays "Pictures" even when onDevice
// gives another path.
inline cloud::Record folderRecord(const FolderSpec& spec, const cloud::ZoneID& zone) {
    VTFolderRecord value;
    value.id = spec.id;
    value.displayName = spec.displayName;
    value.displayPath = spec.displayPath;
    value.macPath = spec.macPath;
    value.rootName = "Pictures";
    value.deviceID = spec.deviceID;
    value.deviceName = spec.deviceName;
    value.photoCount = spec.photoCount;
    cloud::Record record(VTSchema::RecordType::folder, cloud::RecordID(VTAssetID::folderRecordName(spec.id), zone));
    value.apply(record);
    return fetched(record);
}

// Describes a photo record in the same chained style. Unlike the photo's own ID, folderID gets no
// random value, so start from in() to place the photo in a folder.
struct AssetSpec {
    UUID id = UUID::random();
    UUID folderID;
    std::string fileName = "IMG_0042.HEIC";
    std::string macRootPath = "/Users/anna/Pictures";
    std::string deviceID;
    std::string xmp;
    // Long edge → file of that tier (256, 512, 1024, 2048).
    std::map<int, std::filesystem::path> thumbs;
    bool hasProxy = false;

    static AssetSpec in(const UUID& folderID, std::string fileName = "IMG_0042.HEIC") {
        AssetSpec spec;
        spec.folderID = folderID;
        spec.fileName = std::move(fileName);
        return spec;
    }
    // Keyed by edge, so a second call for the same edge replaces the file.
    AssetSpec& thumb(int edge, const std::filesystem::path& file) {
        thumbs[edge] = file;
        return *this;
    }
    AssetSpec& sidecar(std::string text) {
        xmp = std::move(text);
        return *this;
    }
    AssetSpec& onDevice(std::string id, std::string rootPath) {
        deviceID = std::move(id);
        macRootPath = std::move(rootPath);
        return *this;
    }
    AssetSpec& withProxy() {
        hasProxy = true;
        return *this;
    }
};

// The record name comes from the spec's ID, so calling this twice with one spec and two change
// tags gives two versions of the same record.
inline cloud::Record assetRecord(const AssetSpec& spec, const cloud::ZoneID& zone, const std::string& changeTag = "tag-1") {
    VTAssetRecord value;
    value.id = spec.id;
    value.folderID = spec.folderID;
    value.fileName = spec.fileName;
    // The relative path is the bare file name, which places the photo directly in its folder, not
    // in a subfolder.
    value.relativePath = spec.fileName;
    value.macRootPath = spec.macRootPath;
    value.deviceID = spec.deviceID;
    value.xmpContent = spec.xmp;
    value.hasProxy = spec.hasProxy;
    for (const auto& [edge, file] : spec.thumbs) {
        VTFileAsset asset = makeFileAsset(file);
        // Edges are matched exactly and the last branch takes the rest: 1024 fills thumb1024, but
        // 300 would land in thumb2048. The map runs in ascending order, so of several unmatched
        // edges the largest wins.
        if (edge == 256) value.thumb256 = asset;
        else if (edge == 512) value.thumb = asset;
        else if (edge == 1024) value.thumb1024 = asset;
        else value.thumb2048 = asset;
    }
    cloud::Record record(VTSchema::RecordType::asset, cloud::RecordID(VTAssetID::assetRecordName(spec.id), zone));
    value.apply(record);
    return fetched(record, changeTag);
}

// The proxy has no ID of its own: both its record name and its assetID come from the photo, which
// ties the two records together even when they lie in different zones.
inline cloud::Record proxyRecord(const UUID& assetID, const std::filesystem::path& file, const cloud::ZoneID& zone) {
    VTAssetProxyRecord value;
    value.assetID = assetID;
    value.proxy = makeFileAsset(file);
    cloud::Record record(VTSchema::RecordType::assetProxy, cloud::RecordID(VTAssetID::proxyRecordName(assetID), zone));
    value.apply(record);
    return fetched(record);
}

// A flat-grey HEIC of the size, written once per size into the folder.
inline std::filesystem::path heicOfSize(const std::filesystem::path& folder, int width, int height) {
    const std::filesystem::path file = folder / ("grey-" + std::to_string(width) + "x" + std::to_string(height) + ".heic");
    // The size is in the name, so a file found here is taken as it is and not encoded again.
    if (std::filesystem::exists(file)) return file;
    auto buffer = platform::PictureBuffer::allocate(width, height, platform::PixelFormat::rgb8()).value();
    // x counts bytes, three to a pixel, so x / 3 is the column and the three channels get the same
    // value. The grey rises along the diagonal and wraps at 256: column 200 in row 100 gives 300 &
    // 0xff = 44.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x) buffer.row(y)[x] = static_cast<std::uint8_t>((x / 3 + y) & 0xff);
    const platform::Picture picture = std::move(buffer).freeze(platform::ColorSpace::sRGB());
    std::filesystem::create_directories(folder);
    // A failed write gives an empty path, which callers can test for.
    if (!platform::ImageDestination::write(picture, file, platform::ImageFormat::heic)) return {};
    return file;
}

// Made before the device and gone after it, so the service never outlives its cache.
struct IncomingTestCache {
    explicit IncomingTestCache(const std::filesystem::path& home)
        : cache(std::make_unique<MultiResolutionCache>(home / "cache")) {
        // Levels come only from adoption here: the cache's own rendering always fails.
        cache->levelGenerator = [](const std::filesystem::path&, Resolution, const XMPTransformState&)
            -> Result<MultiResolutionCache::GeneratedLevel, GenerationError> { return GenerationError::cache(CacheError::failedToLoadImage); };
        cache->batchGenerator = [](const std::filesystem::path&, const std::vector<Resolution>&, const XMPTransformState&)
            -> Result<MultiResolutionCache::GeneratedLevels, GenerationError> { return GenerationError::cache(CacheError::failedToLoadImage); };
    }
    std::unique_ptr<MultiResolutionCache> cache;
};

// A participant device with its own thumbnail cache and folder-thumbnail mirror.
class IncomingTestDevice : private IncomingTestCache, public SharedFoldersTestDevice {
public:
    // The cache base is listed first, so the cache exists before the device base is built with a
    // callback that points to it. The sidebar is copied into that base and moved into the member
    // only afterwards.
    explicit IncomingTestDevice(const std::filesystem::path& home,
                                std::shared_ptr<RecordingSidebar> sidebar = std::make_shared<RecordingSidebar>(),
                                std::function<void(SharedFolderContext&)> configure = nullptr)
        : IncomingTestCache(home),
          SharedFoldersTestDevice(home, sidebar, [this, home, configure](SharedFolderContext& context) {
              context.cache = IncomingTestCache::cache.get();
              context.thumbMirror = FolderThumbMirror::make(home / "mirror");
              // Runs last, so a test can replace the cache or the mirror set just above.
              if (configure) configure(context);
          }),
          sidebar(std::move(sidebar)) {}

    // Settling needs the service, so it comes before the reset. The cache base is destroyed after
    // the device base, in reverse order of construction.
    ~IncomingTestDevice() {
        settle();
        service.reset();
    }

    MultiResolutionCache& thumbnails() { return *IncomingTestCache::cache; }

    // Collects and applies one delivery, then waits for the participant queue, the main
    // queue and the preview adoptions.
    void deliver(const std::vector<cloud::Record>& records) {
        service->applyBatch(service->collectBatch(records));
        settle();
    }
    // Goes through the stages in the order work moves on: the participant queue posts to the main
    // queue, and adoptions end in the cache's processing queue. It is a single pass, so work
    // posted back to an earlier stage is not waited for.
    void settle() {
        service->work()->sync([] {});
        platform::MainQueue::drain();
        service->waitForPreviewAdoptions();
        IncomingTestCache::cache->processingQueue->sync([] {});
    }

    // Reads the catalogue on the service's own queue and hands back a copy: changing the result
    // changes nothing in the service.
    std::vector<SharedFolderEntry> entries() {
        std::vector<SharedFolderEntry> out;
        onWork([&](SharedFolderParticipantService& s) { out = s.catalog().folders; });
        return out;
    }
    std::optional<SharedFolderEntry> entry(const UUID& folderID) {
        for (auto& e : entries())
            if (e.folderID == folderID) return e;
        return std::nullopt;
    }
    // An unknown folder and an unknown photo both give nullopt, so a test that must tell them
    // apart asks entry() first.
    std::optional<SharedFolderAssetEntry> asset(const UUID& folderID, const UUID& assetID) {
        auto e = entry(folderID);
        if (!e) return std::nullopt;
        auto it = e->assets.find(assetID.string());
        if (it == e->assets.end()) return std::nullopt;
        return it->second;
    }
    // Needs a folder and photo that are in the catalogue; at() throws for an unknown photo. The
    // path is only computed, so the file itself need not exist.
    std::filesystem::path preview(const UUID& folderID, const UUID& assetID) {
        auto e = entry(folderID);
        return e->localDirectory(roots()) / e->assets.at(assetID.string()).localName;
    }

    std::shared_ptr<RecordingSidebar> sidebar;
};

}  // namespace vt::test
