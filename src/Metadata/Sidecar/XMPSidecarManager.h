// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Model/XMPMetadata.h"
#include "Platform/Foundation/Value.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// Finds an image's sidecar, reads it together with the XMP embedded in the image file, and
// memoizes the combined result process-wide. Callers create and own their managers; all
// instances share the memo (keyed by image, valid while the image's and the sidecar's
// modification dates and the sidecar's location stay the same), the folder-listing cache and
// the set of loads in flight, so that concurrent readers of one image cause one load. The
// manager only reads; XMPWriter writes and drops memo entries. Safe on any thread, also when
// one instance is shared between threads.
namespace sidecar_detail {
struct FolderListing;
}

class XMPSidecarManager {
public:
    using URL = std::filesystem::path;

    struct MemoEntry {
        std::optional<Date> imageMod;
        std::optional<URL> sidecarURL;
        std::optional<Date> sidecarMod;
        // Absence is memoized too, as a null pointer: most photos have no XMP at all, and an
        // inline empty value would weigh kilobytes per photo in a large folder.
        std::shared_ptr<const XMPMetadata> value;
    };

    // Which sidecar loadMetadata reads: the one the lookup finds, none, or this one.
    struct SidecarArgument {
        bool given = false;
        std::optional<URL> url;

        static SidecarArgument lookUp() { return {}; }
        static SidecarArgument none() { return {true, std::nullopt}; }
        static SidecarArgument at(std::optional<URL> url) { return {true, std::move(url)}; }
    };

    struct SidecarPair {
        URL image;
        URL sidecar;
        bool operator==(const SidecarPair&) const = default;
    };

    static constexpr std::array<std::string_view, 2> sidecarExtensions = {"xmp", "acr"};
    static constexpr std::size_t memoLimit = 5000;
    // Lower-case extensions that pair with a sidecar in sidecarPairs: "jpg", "jpeg", "png",
    // "tiff", "tif", "bmp", "gif", every HEIF spelling ("heic", "heif", "hif"), "raw", "cr2",
    // "cr3", "nef", "arw", "orf", "rw2", "dng", "raf", "pef".
    static const std::vector<std::string>& imageExtensions();

    XMPSidecarManager();
    virtual ~XMPSidecarManager();
    XMPSidecarManager(const XMPSidecarManager&) = delete;
    XMPSidecarManager& operator=(const XMPSidecarManager&) = delete;

    // The image's existing sidecar: the redirected one when the override answers; else, in
    // this order, <base>.xmp, <name>.<ext>.xmp (images whose base is their stem), the open stem
    // sidecar (images of a shared stem that have none of their own), another .xmp of the folder
    // whose name extends the base after a separator, <base>.acr.
    virtual std::optional<URL> sidecarURL(const URL& image);
    // A folder's listing kept by a caller that looks up many images of one folder in a row.
    class HeldListing {
    public:
        HeldListing();
        ~HeldListing();
        HeldListing(HeldListing&&) noexcept;
        HeldListing& operator=(HeldListing&&) noexcept;

    private:
        friend class XMPSidecarManager;
        URL folder_;
        std::shared_ptr<const sidecar_detail::FolderListing> listing_;
    };
    // The same lookup, reading the folder's listing (and its date) only when the image is in
    // another folder than the one `held` keeps: a scan of a folder reads its date once
    // instead of once per image. A sidecar that arrives meanwhile is seen by the next scan.
    std::optional<URL> sidecarURL(const URL& image, HeldListing& held);
    // The existing ones of <base>.xmp, or else the open stem sidecar the image reads, and
    // <base>.acr (in that order); or the redirected one.
    virtual std::vector<URL> allSidecarURLs(const URL& image);
    // The image's own sidecars beside it: the existing ones of <base>.xmp, the second one a
    // photo keeps in step with it (under its full name or its stem), and <base>.acr, in that
    // order, whatever the case of their extension; no redirect applies (what a reset deletes
    // and a rename moves).
    static std::vector<URL> sidecarFilesBeside(const URL& image);
    // The parsed sidecar with its `source` set by extension; parses are cached per manager and
    // reused only while the file's modification time, size and identity are unchanged.
    virtual std::optional<XMPMetadata> readSidecar(const URL& sidecar);
    // The memoized combined XMP. With caller-supplied embedded text the memo is bypassed.
    virtual std::optional<XMPMetadata> metadata(const URL& image,
                                                const std::optional<std::string>& embeddedXMPText = std::nullopt);
    // One load and combination, not memoized: the sidecar wins for the develop settings, the
    // basic block and the orientation; the embedded XMP's orientation is never reported.
    virtual std::optional<XMPMetadata> loadMetadata(const URL& image, const std::optional<std::string>& embeddedXMPText,
                                                    const SidecarArgument& sidecar = SidecarArgument::lookUp());
    virtual void clearSidecarCache();
    virtual void removeCachedSidecar(const URL& sidecar);
    // Image and sidecar files of the folder that share a stem; in no particular order.
    virtual std::vector<SidecarPair> sidecarPairs(const URL& folder);
    // True when the file's modification date is later than `date`.
    virtual bool isModified(const URL& url, Date date);
    // "XMP metadata", "ACR heavy edits", or both joined with ", "; nothing without sidecars.
    virtual std::optional<std::string> sidecarSummary(const URL& image);
    virtual bool hasSidecar(const URL& image);

    // The photos beside a sidecar that read it, or keep it in step with the one they read
    // (sorted by name): where a stem sidecar belongs to one photo of the stem, only that one.
    static std::vector<URL> imagesReadingSidecar(const URL& sidecar);

    // Drops the image's memo entry and its folder's listing.
    static void invalidate(const URL& image);
    // Empties the memo and the listing cache.
    static void clearCaches();

    static std::optional<Date> modificationDate(const URL& url);
    // The folder's non-hidden children with the extension "xmp" (lower case), sorted by name;
    // cached while the folder's modification date stays the same (a listing taken within two
    // seconds of a change is taken again once the change is older).
    static std::vector<URL> xmpFilesInFolder(const URL& folder);
    // The XMP packet stored in the image file itself; never one made up from EXIF.
    static std::optional<std::string> embeddedXMP(const URL& image);

    // What a cached read of a sidecar is checked against: its time, size and identity (an
    // atomic replacement is a new file). Nothing for a file that cannot be stat'ed.
    struct FileStamp {
        std::int64_t modifiedNanoseconds = 0;
        std::uint64_t size = 0;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static std::optional<FileStamp> stampOf(const URL& url);

private:
    struct CachedSidecar {
        FileStamp stamp;
        XMPMetadata value;
    };
    std::mutex sidecarCacheLock_;
    std::map<std::string, CachedSidecar, std::less<>> sidecarCache_;
};

}  // namespace vt
