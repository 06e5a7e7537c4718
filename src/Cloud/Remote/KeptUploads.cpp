// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Remote/KeptUploads.h"

#include "Cloud/Embedded/AssetStore.h"
#include "Platform/Files/PrivateFiles.h"
#include "Platform/Foundation/UUID.h"

#include <unistd.h>

namespace vt::cloud::remote {

namespace fs = std::filesystem;

namespace {

// Remembered paths hold no disk, yet each costs memory.
constexpr std::size_t entriesAtMost = 100000;

}  // namespace

// Keeps a bounded index from content hash to a local file with that content, so a fetch can reuse
// what was just uploaded. Each keep gives the blob a new serial, records it in the map and at the
// end of the age queue, then evicts from the front until the byte and entry bounds hold. The
// process id in the folder name lets the sweep tell ended processes apart, and the UUID separates
// several instances within one process. The folder itself is made only when first needed.
KeptUploads::KeptUploads(fs::path folder, std::uint64_t bytesAtMost) : bytesAtMost_(bytesAtMost) {
    // A process that ended without its destructor (killed, crashed) leaves its links behind.
    embedded::AssetStore::sweepEndedDownloadFolders(folder);
    folder_ = folder / std::to_string(::getpid()) / UUID::random().lowercaseString();
}

KeptUploads::~KeptUploads() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
    fs::remove(folder_.parent_path(), ec);  // only once it is empty: other back ends of this process may use it
}

std::optional<fs::path> KeptUploads::copyFolder() {
    if (!platform::PrivateFiles::makeFolder(folder_)) return std::nullopt;
    return folder_;
}

void KeptUploads::keep(const std::string& contentHash, std::uint64_t size, const fs::path& file, const fs::path& exactCopy) {
    std::lock_guard lock(mutex_);
    // Forgetting the earlier entry first removes its file and takes its bytes off the total, so
    // one hash is not counted twice.
    if (auto earlier = kept_.find(contentHash); earlier != kept_.end()) forget(earlier);
    Kept kept{file, size, ++serial_, false, false};
    if (!exactCopy.empty()) {
        kept.file = exactCopy;
        kept.owned = kept.exact = true;
    } else if (size <= bytesAtMost_ && platform::PrivateFiles::makeFolder(folder_)) {
        const fs::path link = folder_ / std::to_string(kept.serial);
        // Linking fails across file systems, for one; the entry then keeps the caller's path,
        // unowned and not counted in heldBytes_.
        if (::link(file.c_str(), link.c_str()) == 0) {
            kept.file = link;
            kept.owned = true;
        }
    }
    kept_.emplace(contentHash, kept);
    order_.emplace_back(contentHash, kept.serial);
    if (kept.owned) heldBytes_ += size;
    // A queue entry is live only while its serial matches: after hash A is kept as 1 and again as
    // 3, (A, 1) is stale and must not evict the newer blob.
    auto current = [this](const std::pair<std::string, std::uint64_t>& entry) {
        auto it = kept_.find(entry.first);
        return it != kept_.end() && it->second.serial == entry.second ? it : kept_.end();
    };
    // With a bound of 100 bytes and owned blobs of 60 and then 50, the total of 110 evicts the
    // first and leaves 50. A single copy above the bound evicts itself as well.
    while (!order_.empty() && (heldBytes_ > bytesAtMost_ || kept_.size() > entriesAtMost)) {
        if (auto it = current(order_.front()); it != kept_.end()) forget(it);
        order_.pop_front();
    }
    // Stale entries are swept in bulk: with 10 blobs kept, that happens once the queue exceeds 36
    // entries.
    if (order_.size() > 2 * kept_.size() + 16)
        std::erase_if(order_, [&](const auto& entry) { return current(entry) == kept_.end(); });
}

std::optional<KeptUploads::Found> KeptUploads::find(const std::string& contentHash) const {
    std::lock_guard lock(mutex_);
    auto it = kept_.find(contentHash);
    if (it == kept_.end()) return std::nullopt;
    return Found{it->second.file, it->second.size, it->second.exact};
}

void KeptUploads::forget(std::map<std::string, Kept>::iterator kept) {
    if (kept->second.owned) {
        std::error_code ec;
        fs::remove(kept->second.file, ec);
        heldBytes_ -= kept->second.size;
    }
    kept_.erase(kept);
}

}  // namespace vt::cloud::remote
