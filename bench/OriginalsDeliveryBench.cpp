// SPDX-License-Identifier: GPL-3.0-or-later
// One original of 200 MB delivered through the originals exchange on the embedded back end:
// the owner's upload of the payload, then the asking device's download into its local copy
// beside the preview. Reported in MB/s and peak resident memory, against cp copying the same
// file in the same run (its peak from wait4).
#include "Cloud/Client/Container.h"
#include "Cloud/Embedded/EmbeddedBackend.h"
#include "SharedFolders/Originals/OriginalExchangeService.h"
#include "SharedFolders/Originals/OriginalRequestInbox.h"
#include "SharedFolders/Participant/SharedFolderParticipantService.h"
#include "Sync/Store/SyncStore.h"
#include "VTLibraryKit/VTSchema.h"

#include "support/BenchFiles.h"
#include "support/PeerTool.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vt;

// Passes one large file between two devices that share an account directory, and copies a like
// file with cp for comparison. The studio device uploads the payload; the laptop device, whose
// catalog is first given an entry for the folder, downloads it to the path derived from that
// entry. A pass counts only if the file that lands has the full size. Peak memory is reset before
// a delivery and the largest value over the passes is kept, while for cp it comes from the child
// process.
constexpr std::int64_t originalBytes = 200LL * 1000 * 1000;

void writeOriginal(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    // One block of 1,048,576 pseudo-random bytes is reused for the whole file, from a fixed seed,
    // so the content is the same on every run. The top byte of the state is taken because the low
    // bits of such a generator repeat after short periods.
    std::vector<char> block(1 << 20);
    std::uint32_t x = 12345;
    for (auto& c : block) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
    // 200,000,000 bytes take 191 writes: 190 full blocks and a last one of 770,560 bytes, cut by
    // the min below. The block index, 0 to 190, fits in the single byte that marks the block; a
    // file of more than 256 blocks would repeat marks.
    for (std::int64_t written = 0; written < originalBytes; written += static_cast<std::int64_t>(block.size())) {
        block[0] = static_cast<char>(written >> 20);  // no two blocks alike
        out.write(block.data(), static_cast<std::streamsize>(std::min<std::int64_t>(block.size(), originalBytes - written)));
    }
}

// Resets the peak (clear_refs 5) and reads it back (VmHWM), in kilobytes.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}
// The same parse for the current resident size, which serves as the baseline beside the peak.
long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// One end of the exchange, with its own store and folders under home. Two devices given the same
// account directory open it under the same user name, which is how a payload uploaded by one can
// be found by the other. The exchange is declared last, so its reference is dropped before those
// to the objects it was built on.
struct Device {
    Device(const fs::path& account, const fs::path& home) : home(home) {
        backend = *cloud::embedded::EmbeddedBackend::open({account, "me", nullptr});
        container = cloud::Container::withBackend(cloud::Container::libraryContainerIdentifier,
                                                  cloud::Environment::development, backend);
        store = std::make_shared<SyncStore>(home / "sync");
        SharedFolderContext shared{SharedFolderRoots(home / "Plumbrook")};
        shared.store = store;
        shared.cloud = container;
        shared.log = [](const std::string&) {};
        shared.setReadOnlyRoots = [](const std::vector<std::string>&) {};
        shared.isLibrarySyncEnabled = [] { return false; };
        shared.main = platform::DispatchQueue::serial("bench main");
        participants = SharedFolderParticipantService::make(std::move(shared));
        OriginalExchangeContext context;
        context.store = store;
        // The lambda holds its own reference to the container, so it does not depend on this
        // Device staying where it is.
        context.container = [c = container] { return c; };
        context.participants = participants;
        context.inbox = std::make_shared<OriginalRequestInbox>();
        context.main = platform::DispatchQueue::serial("bench exchange main");
        context.log = [](const std::string&) {};
        context.temporaryDirectory = home;
        exchange = OriginalExchangeService::make(std::move(context));
    }
    fs::path home;
    std::shared_ptr<cloud::CloudBackend> backend;
    std::shared_ptr<cloud::Container> container;
    std::shared_ptr<SyncStore> store;
    std::shared_ptr<SharedFolderParticipantService> participants;
    std::shared_ptr<OriginalExchangeService> exchange;
};

void BM_OriginalDelivery(benchmark::State& state) {
    const fs::path root = vt::bench::freshFolder("originals");
    const fs::path original = root / "studio" / "Library" / "Trip" / "IMG_1.CR3";
    writeOriginal(original);
    Device studio(root / "account", root / "studio");
    Device laptop(root / "account", root / "laptop");
    const UUID asset = UUID::random();
    const cloud::ZoneID library(VTSchema::libraryZoneName);

    SharedFolderEntry entry;
    entry.folderID = UUID::random();
    entry.zoneName = VTSchema::libraryZoneName;
    entry.ownerName = cloud::defaultOwnerName;
    entry.directoryName = "Trip";
    entry.displayName = "Trip";
    entry.deviceID = "DEV1";
    entry.assets[asset.string()] = SharedFolderAssetEntry{"IMG_1.CR3", "IMG_1.heic", "", std::nullopt, false, false, std::nullopt};
    // The catalog is edited on the participants' work queue. Being synchronous, the call makes the
    // captured references valid throughout and has the entry in place before the first download.
    // Loading comes first, so the folder is added to what was loaded.
    laptop.participants->work()->sync([&] {
        laptop.participants->loadCatalog();
        laptop.participants->catalog().folders.push_back(entry);
        laptop.participants->saveCatalog();
    });
    const fs::path destination = entry.localDirectory(laptop.participants->roots()) / "IMG_1.CR3";
    const UUID uploader = *studio.store->deviceUUID();
    VTOriginalRequestRecord request;
    request.assetID = asset;
    request.requesterDeviceID = *laptop.store->deviceUUID();
    request.fileName = "IMG_1.CR3";
    // The request is built by hand as already fulfilled, so the asking step is not part of the
    // measurement.
    request.state = VTOriginalRequestState::fulfilled;

    long peak = 0;
    const long before = residentKilobytes();
    for (auto _ : state) {
        // Without this, the size check could pass on the file left by the previous pass. On the
        // first pass there is nothing to remove, which is not an error.
        fs::remove(destination);
        // The reset brings the peak down to the current resident size, not to zero. The reported
        // peak therefore includes what the process already held, and is to be read against
        // RSS_before_MB.
        resetPeak();
        if (!studio.exchange->uploadPayload(original, asset, "IMG_1.CR3", library,
                                            *studio.container->privateCloudDatabase(), uploader)) {
            state.SkipWithError("upload failed");
            // Leaving the loop early is allowed here because the error has been set first.
            break;
        }
        laptop.exchange->downloadOriginal(request, library, static_cast<int>(cloud::DatabaseScope::privateScope));
        // Read after both halves, so it covers the upload and the download together.
        peak = std::max(peak, peakKilobytes());
        if (fs::file_size(destination) != static_cast<std::uintmax_t>(originalBytes)) {
            state.SkipWithError("the original did not land");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * originalBytes);
    // Megabytes are decimal here: three passes of 200 MB in 6 s show as 100. The memory counters
    // divide kilobytes by 1024 instead.
    state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(originalBytes) / 1e6 * state.iterations(),
                                                    benchmark::Counter::kIsRate);
    state.counters["peak_RSS_MB"] = static_cast<double>(peak) / 1024.0;
    state.counters["RSS_before_MB"] = static_cast<double>(before) / 1024.0;
    std::error_code ignored;
    fs::remove_all(root, ignored);
}
BENCHMARK(BM_OriginalDelivery)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// cp of the same file, in the same run.
void BM_CpOfTheSameFile(benchmark::State& state) {
    const fs::path root = vt::bench::freshFolder("originals");
    const fs::path original = root / "IMG_1.CR3";
    writeOriginal(original);
    const fs::path copy = root / "copy.CR3";
    long peak = 0;
    for (auto _ : state) {
        // Makes cp create a new file on each pass instead of overwriting the last copy.
        fs::remove(copy);
        const vt::bench::PeerRun run = vt::bench::PeerTool({"cp", original.string(), copy.string()}).run();
        if (!run.started) {
            state.SkipWithError("cp could not be started");
            break;
        }
        // This is the memory of the cp process, not of the benchmark, so no reset is needed
        // between passes.
        peak = std::max(peak, run.peakRSSKiB);
    }
    state.SetBytesProcessed(state.iterations() * originalBytes);
    state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(originalBytes) / 1e6 * state.iterations(),
                                                    benchmark::Counter::kIsRate);
    state.counters["peak_RSS_MB"] = static_cast<double>(peak) / 1024.0;
    std::error_code ignored;
    fs::remove_all(root, ignored);
}
BENCHMARK(BM_CpOfTheSameFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
