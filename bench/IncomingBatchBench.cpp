// SPDX-License-Identifier: GPL-3.0-or-later
// Applying incoming shared-folder photos whose records carry 2048 px HEIC thumbnails, in
// photos per second: staging, the apply pass, sidecars, preview files and the four cache
// levels adopted from each preview (the cache stores its levels as HEIC, so every photo is
// decoded once and encoded four times; the cache's own 256 px request after the invalidation
// runs too). Against heif-convert decoding the same files (to PNG) in the same run.
#include "Cache/MultiResolutionCache.h"
#include "Cloud/Values/Record.h"
#include "Platform/Image/ImageDestination.h"
#include "SharedFolders/Mosaics/FolderThumbMirror.h"
#include "SharedFolders/Participant/SharedFolderParticipantService.h"
#include "VTLibraryKit/Records/VTAssetRecord.h"
#include "VTLibraryKit/Records/VTFolderRecord.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

#include "support/BenchFiles.h"
#include "support/PeerTool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vt;

constexpr int photosPerBatch = 16;
constexpr int distinctFiles = 4;

struct Workspace {
    fs::path root = vt::bench::freshFolder("incoming");
    std::vector<fs::path> thumbnails;

    Workspace() {
        // Everything the program keeps (logs, edit history) stays inside the workspace.
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            ::setenv(name, (root / name).c_str(), 1);
        for (int i = 0; i < distinctFiles; ++i) {
            auto buffer = platform::PictureBuffer::allocate(2048, 1365, platform::PixelFormat::rgb8()).value();
            for (int y = 0; y < buffer.height(); ++y)
                for (int x = 0; x < buffer.width() * 3; ++x)
                    buffer.row(y)[x] = static_cast<std::uint8_t>((x * (i + 1) + y * 3 + (x ^ y)) & 0xff);
            const fs::path file = root / "thumbs" / ("thumb-" + std::to_string(i) + ".heic");
            fs::create_directories(file.parent_path());
            if (!platform::ImageDestination::write(std::move(buffer).freeze(platform::ColorSpace::sRGB()), file,
                                                   platform::ImageFormat::heic))
                std::abort();
            thumbnails.push_back(file);
        }
    }
};

Workspace& workspace() {
    static Workspace shared;
    return shared;
}

cloud::Record fetched(const cloud::Record& made) {
    cloud::Record::ServerState state;
    state.changeTag = "tag";
    return cloud::Record::fromServer(made.recordType(), made.recordID(), made.fields(), state);
}

// One shared folder with its photos, each carrying a 2048 px thumbnail.
std::vector<cloud::Record> delivery(const Workspace& space) {
    VTFolderRecord folder;
    folder.id = UUID::random();
    folder.displayName = "Party " + folder.id.string().substr(0, 8);
    folder.displayPath = "/" + folder.displayName;
    const cloud::ZoneID zone(VTSchema::sharedZoneName(folder.id), "_owner");
    cloud::Record folderRecord(VTSchema::RecordType::folder, cloud::RecordID(VTAssetID::folderRecordName(folder.id), zone));
    folder.apply(folderRecord);
    std::vector<cloud::Record> records{fetched(folderRecord)};
    for (int i = 0; i < photosPerBatch; ++i) {
        VTAssetRecord asset;
        asset.id = UUID::random();
        asset.folderID = folder.id;
        asset.fileName = "IMG_" + std::to_string(1000 + i) + ".HEIC";
        asset.relativePath = asset.fileName;
        asset.thumb2048 = makeFileAsset(space.thumbnails[static_cast<std::size_t>(i % distinctFiles)]);
        asset.xmpContent = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
        cloud::Record record(VTSchema::RecordType::asset, cloud::RecordID(VTAssetID::assetRecordName(asset.id), zone));
        asset.apply(record);
        records.push_back(fetched(record));
    }
    return records;
}

void BM_ApplyIncomingPhotos(benchmark::State& state) {
    Workspace& space = workspace();
    const fs::path base = space.root / "device";
    MultiResolutionCache cache(base / "cache");
    SharedFolderContext context{SharedFolderRoots(base / "Plumbrook")};
    context.cache = &cache;
    context.thumbMirror = FolderThumbMirror::make(base / "mirror");
    context.log = [](const std::string&) {};
    context.setReadOnlyRoots = [](const std::vector<std::string>&) {};
    context.main = platform::DispatchQueue::serial("bench.main");
    auto service = SharedFolderParticipantService::make(std::move(context));

    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<cloud::Record> records = delivery(space);
        state.ResumeTiming();
        service->applyBatch(service->collectBatch(records));
        service->work()->sync([] {});
        service->waitForPreviewAdoptions();
        cache.processingQueue->sync([] {});
    }
    state.SetItemsProcessed(state.iterations() * photosPerBatch);
    state.SetLabel("photos applied, 2048 px HEIC thumbnails");
}
BENCHMARK(BM_ApplyIncomingPhotos)->Unit(benchmark::kMillisecond)->UseRealTime();

// heif-convert decoding the same thumbnails (and writing them as PNG, its cheapest output).
void BM_HeifConvertSameFiles(benchmark::State& state) {
    Workspace& space = workspace();
    const fs::path out = space.root / "converted.png";
    for (auto _ : state) {
        for (int i = 0; i < photosPerBatch; ++i) {
            const fs::path& input = space.thumbnails[static_cast<std::size_t>(i % distinctFiles)];
            if (!vt::bench::PeerTool({"heif-convert", input.string(), out.string()}).discardOutput().run().started) {
                state.SkipWithError("heif-convert is not installed");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * photosPerBatch);
    state.SetLabel("heif-convert, same files");
}
BENCHMARK(BM_HeifConvertSameFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
