// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Sort/GridSortFacts.h"

#include "Browser/Items/CaseMapping.h"
#include "Browser/Items/FileTypeDisplayName.h"
#include "Browser/Items/PathText.h"
#include "Browser/Neighbours/ImageFactsSource.h"
#include "Platform/Text/LocalizedStandardCompare.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"

#include <mutex>
#include <unordered_map>

namespace vt {

namespace {

// Gathers what the sort compares about one item and compares two such sets of facts by a given
// key. sortFacts fills a record from the item itself, the metadata already cached by the facts
// source and, for a folder, the file system; it ends by making the collation keys, so compare
// works on ready strings, numbers and dates. The only state kept here is the locked table of
// collation keys for type names. isMissing lets a caller place items without a value separately,
// since compare alone ranks an empty optional lowest.
template <class T>
int compareFacts(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

// There are only a few type names: their collation keys are made once per process.
const std::string& detail::fileTypeCollationKey(const std::string& fileType) {
    struct Memo {
        std::mutex lock;
        std::unordered_map<std::string, std::string> keys;
    };
    static platform::detail::NoDestructor<Memo> memo;
    // The lock covers both lookup and insertion, so threads sorting at once cannot change the
    // table together. Entries are not erased or rewritten, so the returned string can still be
    // read after the lock is released.
    std::lock_guard guard(memo->lock);
    auto found = memo->keys.find(fileType);
    if (found == memo->keys.end()) found = memo->keys.emplace(fileType, platform::localizedStandardSortKey(fileType)).first;
    return found->second;  // node-based map: the reference stays valid
}

bool GridSortFacts::isMissing(GridSortKey key) const {
    switch (key) {
        case GridSortKey::captureDate: return !captureDate;
        case GridSortKey::dateModified: return !dateModified;
        case GridSortKey::fileSize: return !fileSize;
        default: return false;
    }
}

int GridSortFacts::compare(const GridSortFacts& a, const GridSortFacts& b, GridSortKey key) {
    switch (key) {
        case GridSortKey::name: return compareFacts(a.nameSortKey, b.nameSortKey);
        case GridSortKey::captureDate: return compareFacts(a.captureDate, b.captureDate);
        case GridSortKey::dateModified: return compareFacts(a.dateModified, b.dateModified);
        case GridSortKey::fileSize: return compareFacts(a.fileSize, b.fileSize);
        // An item without a rating counts as 0, so it ties with one rated 0 instead of being
        // reported as missing.
        case GridSortKey::rating: return compareFacts(a.rating.value_or(0), b.rating.value_or(0));
        case GridSortKey::colorLabel: return compareFacts(colorLabelRank(a.label), colorLabelRank(b.label));
        case GridSortKey::fileType: return compareFacts(a.fileTypeSortKey, b.fileTypeSortKey);
    }
    return 0;
}

int colorLabelRank(const std::optional<std::string>& label) {
    if (!label || label->empty()) return 0;
    const std::string lower = lowercased(*label);
    if (lower == "red") return 1;
    if (lower == "yellow") return 2;
    if (lower == "green") return 3;
    if (lower == "blue") return 4;
    if (lower == "purple" || lower == "violet") return 5;
    return 6;
}

GridSortFacts sortFacts(const BrowserItem& item) { return sortFacts(item, *ImageFactsSource::current()); }

GridSortFacts sortFacts(const BrowserItem& item, const ImageFactsSource& imageFacts) {
    GridSortFacts facts;
    if (const auto* folder = item.folderURL()) {
        facts.isFolder = true;
        facts.name = lastPathComponent(*folder);
        facts.dateModified = platform::modificationDate(*folder);
        facts.fileType = "Folder";
    } else {
        const ImageFile& image = *item.imageFile();
        facts.name = lastPathComponent(image.url());
        const auto exif = imageFacts.cachedMetadata(image.url());
        if (exif) {
            // The creation date fills in when no capture date is recorded. Without cached metadata
            // this and the size stay empty, and isMissing reports them.
            facts.captureDate = exif->captureDate ? exif->captureDate : exif->dateCreated;
            facts.fileSize = exif->fileSize;
        }
        // A modification date in the cached metadata wins; otherwise the image's own date is used,
        // so this key does not depend on metadata having been read.
        facts.dateModified = exif && exif->dateModified ? *exif->dateModified : image.modificationDate();
        if (image.xmpMetadata && image.xmpMetadata->basic) {
            facts.rating = image.xmpMetadata->basic->rating.value_or(0);
            facts.label = image.xmpMetadata->basic->label;
        }
        facts.fileType = fileTypeDisplayName(pathExtension(image.url()));
    }
    facts.nameSortKey = platform::localizedStandardSortKey(facts.name);
    facts.fileTypeSortKey = detail::fileTypeCollationKey(facts.fileType);
    return facts;
}

}  // namespace vt
