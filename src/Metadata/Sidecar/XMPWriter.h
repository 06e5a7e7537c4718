// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Model/XMPMetadata.h"
#include "Metadata/Sidecar/XMPWriteError.h"

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vt {

// Stores XMP: names an image's sidecar (a photo that shares its stem with another photo and
// does not own the stem's sidecar keeps its extension in the name, as does a photo whose
// sidecar another tool named so), asks the redirect hook where the sidecar of a disconnected
// image lives, writes a new sidecar or merges into the existing one, writes orientation-only
// changes and whole texts. A sidecar it writes for a non-RAW photo, under the photo's stem or
// its full name, carries the photo's media type (dc:format) unless it names a photo already,
// so that it stays with that photo when another photo of the stem, or another sidecar of the
// photo, arrives. After every sidecar write it drops the image's memo entry and calls the
// sidecar-written hook. Writes of one sidecar are serialised; the guard refuses images in
// folders shared read-only. Runs on the caller's thread; safe on any thread.
class XMPWriter {
public:
    using URL = std::filesystem::path;
    // stem (lower case) to the RAW file of the folder
    using SiblingIndex = std::unordered_map<std::string, URL>;

    // Folders whose listing (and so whose index) is kept; past it the cache starts afresh.
    static constexpr std::size_t siblingIndexLimit = 512;

    // What a write merged into an existing sidecar changes: the whole model, or only its
    // basic properties (rating, label, dates), so that such a write leaves the develop
    // settings and every other property of the file as they are.
    enum class SidecarChange { wholeModel, basicProperties };

    // Writes the image's sidecar: a fresh packet of the whole model when there is none or it
    // is blank, else the changed part of the model merged into it. A photo that has no sidecar
    // of its own yet but reads an open stem sidecar starts its own from that one's text. Fails with the guard's
    // error, sidecarNotReadable, sidecarNotMergeable (also when a property cannot be written
    // into the file) or the file system's error.
    static XMPWriteStatus writeSidecar(const XMPMetadata& metadata, const URL& image,
                                       SidecarChange change = SidecarChange::wholeModel);
    // Sets (or with `clear` removes) tiff:Orientation in the sidecar. Fails with the guard's
    // error, sidecarNotReadable, failedToWrite or the file system's error.
    static XMPWriteStatus writeOrientation(std::int64_t orientation, bool clear, const URL& image);
    // Writes a complete text unchanged. Guarded like the other writes.
    static XMPWriteStatus writeSidecarText(std::string_view text, const URL& sidecar, const URL& image);
    static XMPWriteStatus writeSidecarText(std::string_view text, const URL& image);
    // Replaces the XMP embedded in a JPEG, PNG or TIFF image file, keeping every other byte.
    // Fails with the guard's error, failedToWrite or the file system's error.
    static XMPWriteStatus writeEmbedded(const XMPMetadata& metadata, const URL& image);
    // The sidecar write, then the embedded write, whose failure is only printed.
    static XMPWriteStatus writeSidecarAndEmbedded(const XMPMetadata& metadata, const URL& image);

    // The sidecar the image's writes go to: the one it reads among <base>.xmp and, for a photo
    // that keeps one under its full name, <name>.<ext>.xmp; a new <base>.xmp where it has none.
    static URL sidecarURLForWriting(const URL& image);
    // The second sidecar of a photo that has one under its stem and one under its full name,
    // both its own: it reads one, and every write reaches the other too, so the two never say
    // different things about what the program writes. Nothing for a redirected sidecar.
    static std::optional<URL> secondSidecarForWriting(const URL& image);
    // Takes the image's sidecars away (a reset): its own files beside it, each counted in
    // `removed`. A photo that would then still show an open stem sidecar (see openStemSidecar)
    // gets an empty sidecar of its own in front of it, so it shows none of that one's values
    // while the other photos of its stem keep them. Stops at the first file that cannot be
    // removed. Guarded like the other writes; drops the memo entry and calls the written hook.
    static XMPWriteStatus removeSidecars(const URL& image, std::size_t& removed);
    // The sidecar's file name without ".xmp": the stem, or the full name for a photo that
    // shares its stem with other photos and does not own the stem's sidecar (a JPEG beside its
    // RAW twin; a JPEG beside a TIFF, unless the stem's sidecar names it), or that uses a
    // sidecar under its full name rather than the stem's (missing, another photo's, or older).
    static std::string sidecarBaseName(const URL& image);
    // The open stem sidecar the image reads while it has no sidecar of its own (one that says
    // nothing about which photo of a shared stem it was written for); never a redirected one.
    static std::optional<URL> openStemSidecar(const URL& image);
    static std::optional<URL> siblingWithSameBaseName(const URL& image);
    static bool hasSiblingWithSameBaseName(const URL& image);
    static std::shared_ptr<const SiblingIndex> rawSiblingIndex(const URL& folder);
    static void invalidateSiblingIndex(const URL& folder);

    // Holds the edit lock of the image's sidecar (the one sidecarURLForWriting names, and the
    // second one a photo keeps in step with it; the same lock for every spelling of a path). Writes of that sidecar from other threads
    // wait while it is held, so a caller that reads the XMP, changes it and writes it back
    // holds one across the three and loses no concurrent edit. Re-entrant on one thread. The
    // writer calls the sidecar-written hook after releasing its own hold, so the hook runs
    // under this lock only while a caller holds it.
    class SidecarEditLock {
    public:
        explicit SidecarEditLock(const URL& sidecar);
        ~SidecarEditLock();
        SidecarEditLock(SidecarEditLock&&) noexcept;
        SidecarEditLock& operator=(SidecarEditLock&&) = delete;
        SidecarEditLock(const SidecarEditLock&) = delete;
        SidecarEditLock& operator=(const SidecarEditLock&) = delete;

        struct Slot;

    private:
        std::string key_;
        std::shared_ptr<Slot> slot_;
    };
    // The edit locks of one or two sidecars, taken in the order of their paths, so that two
    // threads that take the same two never wait for each other.
    class SidecarEditLocks {
    public:
        SidecarEditLocks(const URL& sidecar, const std::optional<URL>& second);

    private:
        std::optional<SidecarEditLock> first_;
        std::optional<SidecarEditLock> second_;
    };
    static SidecarEditLocks lockSidecar(const URL& image);
};

}  // namespace vt
