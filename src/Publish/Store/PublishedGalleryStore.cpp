// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/Store/PublishedGalleryStore.h"

#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <system_error>

namespace vt {

namespace fs = std::filesystem;

namespace {

// The store's own messages go to standard output only, never to the log file.
void printMessage(const std::string& message) {
    // Called from the main thread and from the write queue; the flush makes the line appear at
    // once even when standard output is a buffered pipe.
    std::fputs((message + "\n").c_str(), stdout);
    std::fflush(stdout);
}

bool isPublicWeb(const PublishedGalleryEntry& entry) { return entry.kind == PublishedGalleryKind::publicWeb; }

bool belongs(const VTPublishedGalleryRecord::Match& match, const PublishedGalleryStore::PhotoIdentity& photo) {
    return match.matches(photo.path, photo.assetID, photo.name);
}

// A list taken from the incoming entry unless it is empty or absent.
template <class List>
void keepLocalWhenEmpty(std::optional<List>& incoming, const std::optional<List>& local) {
    // Absent and empty count the same here, and nothing is joined: an incoming {"a"} replaces a
    // local {"a", "b"} whole, while an incoming {} leaves the local list standing.
    if (!incoming || incoming->empty()) incoming = local;
}

}  // namespace

const char* PublishedGalleryStore::rawValue(RemovalReason reason) {
    switch (reason) {
        case RemovalReason::unpublishedFromList: return "Unpublish dal pannello";
        case RemovalReason::unpublishedByToggle: return "\u2318J";
        case RemovalReason::forgottenLocally: return "tolta solo dall'elenco";
        case RemovalReason::republishedAsShare: return "rifatta come share iCloud";
    }
    return "";
}

// Inverts rawValue by trying the reasons in turn, so the texts are spelled in one place. A new
// reason has to be added to this list as well, or its text gives nullopt.
std::optional<PublishedGalleryStore::RemovalReason> PublishedGalleryStore::removalReasonFromRawValue(std::string_view text) {
    for (auto reason : {RemovalReason::unpublishedFromList, RemovalReason::unpublishedByToggle,
                        RemovalReason::forgottenLocally, RemovalReason::republishedAsShare})
        if (text == rawValue(reason)) return reason;
    return std::nullopt;
}

PublishedGalleryStore& PublishedGalleryStore::shared() {
    static platform::detail::NoDestructor<PublishedGalleryStore> store(defaultFileURL());
    return store.get();
}

std::optional<fs::path> PublishedGalleryStore::defaultFileURL() {
    const fs::path support = platform::Paths::applicationSupport();
    if (support.empty()) return std::nullopt;
    std::error_code error;
    fs::create_directories(support, error);
    // A failed creation and a path that is not a directory both end in nullopt, which the
    // constructor takes as a list held in memory.
    if (error || !fs::is_directory(support, error)) return std::nullopt;
    const fs::path folder = support / "Plumbrook";
    fs::create_directories(folder, error);  // a failure shows later as a failed write
    return folder / fileName;
}

PublishedGalleryStore::PublishedGalleryStore(std::optional<fs::path> fileURL)
    : writeQueue_(platform::DispatchQueue::serial(writeQueueLabel, platform::QoS::utility)), fileURL_(std::move(fileURL)) {
    // Subscribed before the first set below, so the cached match is dropped whenever the list
    // reports a change, starting with the loaded one.
    entriesChanged_ = entries.subscribe([this](const auto&) { webPublishedPhotos_.reset(); });
    slots_ = load();
    std::vector<PublishedGalleryEntry> visible;
    for (const auto& slot : slots_)
        if (slot.entry) visible.push_back(*slot.entry);
    // Set directly and not through commit(), so that loading the file does not queue a write of
    // it.
    entries.set(std::move(visible));
}

// No path or no file gives an empty list without a message. A file that exists but cannot be read
// or decoded is reported, moved aside and also gives an empty list.
std::vector<PublishedGallerySlot> PublishedGalleryStore::load() const {
    if (!fileURL_) return {};
    std::error_code error;
    if (!fs::exists(*fileURL_, error)) return {};
    std::string failure;
    if (auto text = platform::readFile(*fileURL_)) {
        auto slots = PublishedGalleryFile::decode(*text);
        if (slots) return std::move(slots).value();
        failure = slots.error().message;
    } else {
        failure = text.error().message;
    }
    printMessage("[PublishedGalleryStore] published-galleries.json cannot be read (" + failure + "); set aside as .bad");
    fs::path bad = *fileURL_;
    bad += ".bad";
    // Without the move, the next commit would write the new list over the unreadable text. An
    // earlier .bad is removed first, so at most one is kept; the error_code overloads keep a
    // failure here from throwing out of the constructor.
    fs::remove(bad, error);
    fs::rename(*fileURL_, bad, error);
    return {};
}

// The second half of a change: the caller has already edited slots_, and this derives the visible
// list from it, in the same order and without the kept elements. Observers get the new list before
// the write is queued.
void PublishedGalleryStore::commit() {
    std::vector<PublishedGalleryEntry> visible;
    visible.reserve(slots_.size());
    for (const auto& slot : slots_)
        if (slot.entry) visible.push_back(*slot.entry);
    entries.set(std::move(visible));
    save();
}

void PublishedGalleryStore::save() {
    if (!fileURL_) return;
    // Encoding happens here, so the queue writes a snapshot: writes land in the order of the changes.
    writeQueue_->async([bytes = PublishedGalleryFile::encode(slots_), url = *fileURL_] {
        // Works on the captured bytes and path and not on `this`, so the queue touches no member
        // of the store. A failed write is printed and not retried; the next change writes the
        // whole list again.
        if (auto written = platform::atomicWrite(url, bytes); !written)
            printMessage("[PublishedGalleryStore] write failed (" + url.string() + "): " + written.error().message);
    });
}

void PublishedGalleryStore::notifyMirror(const Change& change) {
    if (cloudMirror) cloudMirror(change);
}

void PublishedGalleryStore::upsert(const PublishedGalleryEntry& entry) {
    // An element this version cannot read goes too: the id names one gallery.
    std::erase_if(slots_, [&](const PublishedGallerySlot& slot) { return slot.id() == entry.id; });
    // Erasing first and then inserting in front moves a known gallery up: upserting B into [A, B,
    // C] gives [B, A, C].
    slots_.insert(slots_.begin(), PublishedGallerySlot{entry, {}});
    commit();
    // The mirror comes last, when the list already shows the change and its write is queued.
    notifyMirror(Change::upserted(entry));
}

void PublishedGalleryStore::replace(const PublishedGalleryEntry& entry) {
    for (auto& slot : slots_) {
        // Kept elements are passed over, so one with the same id stays as it is. Without a match
        // there is no commit and the mirror hears nothing.
        if (!slot.entry || slot.entry->id != entry.id) continue;
        slot.entry = entry;
        commit();
        notifyMirror(Change::upserted(entry));
        return;
    }
}

void PublishedGalleryStore::remove(const std::string& id, RemovalReason reason) {
    const auto removed = std::erase_if(slots_, [&](const PublishedGallerySlot& slot) { return slot.id() == id; });
    // An unknown id stops here, so removing the same gallery twice writes and mirrors once. Kept
    // elements are matched too, through slot.id().
    if (removed == 0) return;
    commit();
    notifyMirror(Change::removed(id, reason));
}

PublishedGalleryEntry PublishedGalleryStore::mergedEntry(const PublishedGalleryEntry& local, const PublishedGalleryEntry& incoming) {
    // Starts from the incoming entry, so title, link and the other fields are taken from it even
    // where they differ; just the photo record names and the three source lists can fall back to
    // the local ones.
    PublishedGalleryEntry merged = incoming;
    if (merged.photoRecordNames.empty()) merged.photoRecordNames = local.photoRecordNames;
    keepLocalWhenEmpty(merged.sourcePaths, local.sourcePaths);
    keepLocalWhenEmpty(merged.sourceAssetIDs, local.sourceAssetIDs);
    keepLocalWhenEmpty(merged.sourceNames, local.sourceNames);
    return merged;
}

// New galleries are put in front one after another, so merging [C, D] into [A, B] gives [D, C, A,
// B]. However many entries change, there is one commit at the end.
void PublishedGalleryStore::merge(const std::vector<PublishedGalleryEntry>& incoming) {
    bool changed = false;
    for (const auto& entry : incoming) {
        auto found = std::find_if(slots_.begin(), slots_.end(), [&](const PublishedGallerySlot& slot) {
            return slot.entry && slot.entry->id == entry.id;
        });
        if (found == slots_.end()) {
            // A gallery that only a newer version can read stays as that version wrote it.
            const bool keptByNewer = std::any_of(slots_.begin(), slots_.end(), [&](const PublishedGallerySlot& slot) {
                return !slot.entry && slot.id() == entry.id;
            });
            if (keptByNewer) continue;
            slots_.insert(slots_.begin(), PublishedGallerySlot{entry, {}});
            changed = true;
            continue;
        }
        PublishedGalleryEntry merged = mergedEntry(*found->entry, entry);
        // An equal result does not count as a change, so reading the same cloud contents again
        // causes no write and no notice to observers.
        if (merged == *found->entry) continue;
        found->entry = std::move(merged);
        changed = true;
    }
    if (changed) commit();
}

void PublishedGalleryStore::removeIDs(const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    const std::set<std::string> gone(ids.begin(), ids.end());
    // Compares slot.id(), so a kept element whose id is listed goes as well.
    const auto removed = std::erase_if(slots_, [&](const PublishedGallerySlot& slot) { return gone.count(slot.id()) > 0; });
    if (removed > 0) commit();
}

// Built on the first call after a change and then reused. The reference points into the cache, so
// it must not be held across a change of the list, which resets it.
const VTPublishedGalleryRecord::Match& PublishedGalleryStore::webPublishedPhotos() const {
    if (!webPublishedPhotos_) {
        VTPublishedGalleryRecord::Match all;
        for (const auto& entry : entries.get())
            if (isPublicWeb(entry)) all.formUnion(entry.photoMatch());
        webPublishedPhotos_ = std::move(all);
    }
    return *webPublishedPhotos_;
}

std::vector<PublishedGalleryEntry> PublishedGalleryStore::webGalleriesContainingAny(const std::vector<PhotoIdentity>& photos) const {
    std::vector<PublishedGalleryEntry> found;
    if (photos.empty()) return found;
    for (const auto& entry : entries.get()) {
        if (!isPublicWeb(entry)) continue;
        // Worked out once for the gallery and then tested against the photos, instead of once for
        // each photo.
        const auto match = entry.photoMatch();
        if (std::any_of(photos.begin(), photos.end(), [&](const PhotoIdentity& photo) { return belongs(match, photo); }))
            found.push_back(entry);
    }
    return found;
}

std::optional<PublishedGalleryEntry> PublishedGalleryStore::webGalleryContainingAll(const std::vector<PhotoIdentity>& photos) const {
    // all_of is true for an empty range, so without this check an empty selection would return the
    // first public web gallery.
    if (photos.empty()) return std::nullopt;
    for (const auto& entry : entries.get()) {
        if (!isPublicWeb(entry)) continue;
        const auto match = entry.photoMatch();
        if (std::all_of(photos.begin(), photos.end(), [&](const PhotoIdentity& photo) { return belongs(match, photo); }))
            return entry;
    }
    return std::nullopt;
}

std::optional<std::string> PublishedGalleryStore::singlePhotoWebLink(const PhotoIdentity& photo) const {
    for (const auto& entry : entries.get())
        if (isPublicWeb(entry) && entry.photoCount == 1 && belongs(entry.photoMatch(), photo)) return entry.link;
    return std::nullopt;
}

}  // namespace vt
