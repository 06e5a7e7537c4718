// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/OfflineShadow/OfflineDiskShadow.h"

#include "Metadata/DevelopXMP/PayloadXMPConversion.h"
#include "Metadata/Parsing/XMPParser.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/ISO8601.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Utils/Logging/Log.h"
#include "VTLibraryKit/VTXMPDocument.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace vt {

// Brings edits made while a disk was away back to it once it is mounted again. The work runs on
// io_: reconcile copies the volume's pending list and passes the entries one at a time to
// reconcileEntry, which compares the shadow sidecar, the disk's sidecar and the digest recorded at
// the last copy. Either side may win; the losing text goes into a conflict copy beside the image.
// Finished entries leave the list, while failed writes stay for another mount. The completion is
// posted to the main queue after the pass, even if the object is already gone.
void OfflineDiskShadow::scheduleReconcile(const std::string& mountPoint, std::function<void()> completion) {
    io_->async([weak = weak_from_this(), mountPoint, completion = std::move(completion)] {
        if (auto self = weak.lock()) self->reconcile(mountPoint);
        if (completion) platform::DispatchQueue::main()->async(completion);
    });
}

void OfflineDiskShadow::reconcile(const std::string& mountPoint) {
    // Without a mounted volume the writes could not reach the disk, so the pending list is left
    // untouched.
    if (!volumes_.isVolumeRoot(mountPoint)) return;
    const auto key = volumeKeyForMountPoint(mountPoint);
    if (!key) return;
    std::vector<std::string> pending;
    {
        std::lock_guard guard(lock_);
        // Copied, so that lock_ is not held during the disk work below.
        pending = indexes_[*key].pendingOfflineEdits;
    }
    if (pending.empty()) return;
    Tally tally;
    std::vector<std::string> processed;
    for (const auto& entry : pending)
        if (reconcileEntry(mountPoint, *key, entry, tally)) processed.push_back(entry);
    {
        std::lock_guard guard(lock_);
        auto& list = indexes_[*key].pendingOfflineEdits;
        // Processed entries are taken out of the current list instead of storing back the earlier
        // copy, so edits added meanwhile survive: with a and b pending, a processed and c added, b
        // and c remain.
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const std::string& e) {
                                      return std::find(processed.begin(), processed.end(), e) != processed.end();
                                  }),
                   list.end());
        markDirty(*key);
    }
    VT_BLOG("💾 offline: reconciled " + std::to_string(tally.reconciled) + " sidecars on " + mountPoint + " " + "(" +
            std::to_string(tally.conflicts) + " conflicts, " + std::to_string(pending.size()) +
            " offline edits pending)");
    // One save covers the whole pass, including the entries that refreshShadowSidecar changed.
    scheduleSave();
    // Posted for conflicts as well, since a conflict copy may have appeared even when no sidecar
    // was reconciled.
    if (tally.reconciled > 0 || tally.conflicts > 0)
        platform::DispatchQueue::main()->async(
            [] { platform::NotificationCenter::defaultCenter().post(didReconcileNotification); });
}

// True when the entry is done with (applied, or nothing can ever be applied); false keeps it
// pending, with its shadow copy, for the next mount.
bool OfflineDiskShadow::reconcileEntry(const std::string& mountPoint, const std::string& key, const std::string& entry,
                                       Tally& tally) {
    // Splits at the last slash: trip/day1/a.jpg gives folder trip/day1 and name a.jpg; without a
    // slash the image lies in the top folder.
    const auto slash = entry.rfind('/');
    const std::string folderKey = slash == std::string::npos ? std::string() : entry.substr(0, slash);
    const std::string name = slash == std::string::npos ? entry : entry.substr(slash + 1);
    const auto file = findFileEntry(key, folderKey, name);
    if (!file || !file->sidecarName) return true;
    URL folder(mountPoint);
    if (!folderKey.empty()) folder /= folderKey;
    const URL image = folder / name;
    const URL diskSidecar = folder / *file->sidecarName;
    auto shadow = VTXMPDocument::load(sidecarFolder(key, folderKey) / *file->sidecarName);
    if (!shadow) return true;
    // An equal digest means that the shadow does not differ from the sidecar last copied from the
    // disk, so there is nothing to write.
    if (file->sidecarDigest && shadow->digest() == *file->sidecarDigest) return true;

    auto diskBytes = platform::readFile(diskSidecar);
    bool applied = true;
    // The recorded digest is the common starting point. Say it is A and the shadow is now B: a
    // disk sidecar still at A was not touched meanwhile and is replaced by B, while one at C goes
    // to the conflict branch. Without a recorded digest, a sidecar that can be read goes there
    // too, as nothing shows which side changed. The encoding is checked before the bytes are
    // handled as a document.
    if (!diskBytes || (file->sidecarDigest && VTXMPDocument::isUTF8(*diskBytes) &&
                       VTXMPDocument(*diskBytes).digest() == *file->sidecarDigest)) {
        applied = writeReconciledSidecar(shadow->xml, diskSidecar, image);
        if (applied) tally.reconciled += 1;
    } else {
        tally.conflicts += 1;
        // A sidecar in another encoding is never rewritten: it keeps the disk, like a newer one.
        const bool foreign = !VTXMPDocument::isUTF8(*diskBytes);
        // For a foreign sidecar the resolution is takeRemote, and that branch does not use disk.
        const VTXMPDocument disk(foreign ? std::string() : *diskBytes);
        const auto resolution = foreign ? VTXMPDocument::Resolution::takeRemote : VTXMPDocument::resolve(*shadow, disk);
        switch (resolution) {
        case VTXMPDocument::Resolution::identical:
            break;
        case VTXMPDocument::Resolution::keepLocal:
            // The disk's text is set aside before the next line replaces it.
            writeConflictCopy(disk.xml, image, *file->sidecarName);
            applied = writeReconciledSidecar(shadow->xml, diskSidecar, image);
            if (applied) tally.reconciled += 1;
            VT_BLOG("💾 offline: " + name + " — the edit made while the disk was away wins; " +
                    "what was on the disk is in .xmp.conflict-…");
            break;
        case VTXMPDocument::Resolution::takeRemote:
            // The offline text must be saved here, because refreshShadowSidecar below overwrites
            // the shadow with the disk's version.
            writeConflictCopy(shadow->xml, image, *file->sidecarName);
            recordInHistory(shadow->xml, image);
            VT_BLOG("💾 offline: " + name + " — the disk holds a newer document; " +
                    "the offline edit is in .xmp.conflict-… and in the history");
            break;
        }
    }
    if (!applied) return false;  // the edit and its shadow copy wait for the next mount
    // Makes the sidecar now on the disk the new starting point, so the next offline edit is
    // compared with this state and not with the older one.
    refreshShadowSidecar(key, folderKey, name, image);
    XMPSidecarManager::invalidate(image);
    return true;
}

// False tells reconcileEntry to keep the edit pending. The sync hook is told after a successful
// write, on the main queue, as it is for an edit recorded offline.
bool OfflineDiskShadow::writeReconciledSidecar(const std::string& text, const URL& sidecar, const URL& image) {
    const XMPWriteStatus written = XMPWriter::writeSidecarText(text, sidecar, image);
    if (!written) {
        VT_BLOG("⚠️ offline: " + image.filename().string() + " — sidecar not written back to the disk: " +
                written.error().description());
        return false;
    }
    platform::DispatchQueue::main()->async([weak = weak_from_this(), image] {
        if (auto self = weak.lock()) self->noteSidecarChangeForSync(image);
    });
    return true;
}

void OfflineDiskShadow::writeConflictCopy(const std::string& text, const URL& image, const std::string& sidecarName) {
    std::string stamp = platform::formatISO8601(platform::Clock::current().now());
    // Some file systems used on removable disks do not allow a colon in a name, so 10:20:30
    // becomes 10-20-30.
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    // Named after the sidecar, so IMG_1.CR2 (IMG_1.xmp) and IMG_1.JPG (IMG_1.JPG.xmp) differ;
    // an existing copy is never replaced.
    std::string base = sidecarName;
    // The ending is removed because it is added again below: IMG_1.xmp becomes IMG_1 and then
    // IMG_1.xmp.conflict- with the time stamp.
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".xmp") == 0) base.resize(base.size() - 4);
    URL target = image.parent_path() / (base + ".xmp.conflict-" + stamp);
    std::error_code ec;
    // A second copy with the same stamp gets -2, the next one -3.
    for (int n = 2; fs::exists(target, ec) && n < 1000; ++n)
        target = image.parent_path() / (base + ".xmp.conflict-" + stamp + "-" + std::to_string(n));
    (void)platform::atomicWrite(target, text);
}

void OfflineDiskShadow::recordInHistory(const std::string& text, const URL& image) {
    const auto record = hooks().recordHistory;
    if (!record) return;
    XMPParser parser;
    // Text that cannot be parsed still makes a history entry, from empty metadata. Its time is
    // that of the reconciliation, not of the edit.
    const XMPMetadata metadata = parser.parse(text).value_or(XMPMetadata{});
    record(image, platform::Clock::current().now(), RawDevelopClipboard::payloadFromXMP(metadata));
}

// Copies the disk's sidecar into the shadow and records its digest, mtime and size, so the next
// storeListing finds it unchanged. File work comes first and the lock last; an early return leaves
// the index entry as it was.
void OfflineDiskShadow::refreshShadowSidecar(const std::string& key, const std::string& folderKey,
                                             const std::string& name, const URL& image) {
    XMPSidecarManager reader;
    // Looked up afresh, since the sidecar in use now may have another name than the one recorded.
    const auto sidecar = reader.sidecarURL(image);
    if (!sidecar) return;
    std::string ext = sidecar->extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext != ".xmp") return;
    const URL target = sidecarFolder(key, folderKey);
    ensureDirectory(target);
    auto bytes = platform::readFile(*sidecar);
    if (!bytes) return;
    const URL copy = target / sidecar->filename();
    if (!platform::atomicWrite(copy, *bytes)) return;
    auto document = VTXMPDocument::load(copy);
    if (!document) return;
    // Stays empty when the time cannot be read. storeListing then finds no match and copies the
    // sidecar again.
    std::optional<double> mtime;
    std::int64_t size = 0;
    std::error_code ec;
    if (auto time = platform::modificationDate(*sidecar))
        mtime = std::chrono::duration<double>(time->time_since_epoch()).count();
    if (auto s = fs::file_size(*sidecar, ec); !ec) size = static_cast<std::int64_t>(s);
    std::lock_guard guard(lock_);
    auto index = indexes_.find(key);
    if (index == indexes_.end()) return;
    auto folder = index->second.folders.find(folderKey);
    if (folder == index->second.folders.end()) return;
    for (auto& f : folder->second.files)
        if (f.name == name) {
            f.sidecarName = sidecar->filename().string();
            f.sidecarDigest = document->digest();
            f.sidecarMtime = mtime;
            f.sidecarSize = size;
            // Marks the index and leaves the saving to reconcile, which schedules it after the
            // last entry.
            markDirty(key);
            return;
        }
}

}  // namespace vt
