// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Save/DevelopedSaveJob.h"

#include "Develop/Export/HEIC10PQWriter.h"
#include "Develop/Geometry/ImageGeometry.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Image/ImageDestination.h"
#include "SkiaRaw/Decode/RawDecodeBackend.h"
#include "SkiaRaw/Render/DevelopedRGBA16Renderer.h"
#include "SkiaRaw/Save/DevelopedCopyNaming.h"
#include "SkiaRaw/Save/SRGBProfileBytes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace vt {

namespace {

// Turns a captured save job into a finished image file. The source is taken from the snapshot or
// decoded again, rendered into a 16-bit RGBA buffer, encoded as HEIC or TIFF under a hidden name
// in the target's folder, and renamed to its final name as the last step. Errors travel as status
// texts, and an empty written path is what marks a failed save.
TextureRef decodeAfresh(const PBDevelopedSaveJob& job) {
    if (!job.decoders || job.snapshot.path.empty()) return nullptr;
    TextureRef image = pbDecodeFullSize(*job.decoders, job.snapshot.path, job.engine, job.denoise);
    if (!image) return nullptr;
    // The order matters: the crop bounds are fractions of the image as it stands after orientation
    // and straightening, so cropping earlier would cut a different area.
    image = pbApplyExifOrientation(image, job.orientation);
    image = pbStraightenImage(image, job.snapshot.straighten);
    const PBDevelopSnapshot& s = job.snapshot;
    return pbCropImageNormalized(image, s.cropLeft, s.cropTop, s.cropRight, s.cropBottom);
}

// A new hidden file beside the target; only its creator can have it.
std::filesystem::path temporaryBeside(const std::filesystem::path& target) {
    // Using the target's own folder keeps the later rename within one directory, so no data has to
    // be copied. IMG_dev.tif gives ".IMG_dev.tif.tmp-" followed by eight characters of a random
    // UUID.
    return target.parent_path() / ("." + target.filename().string() + ".tmp-" + UUID::random().string().substr(0, 8));
}

// O_EXCL makes the open fail when the name already exists, and that path returns without
// unlinking, so a file made by somebody else is not deleted. An empty Status means success.
Status writeNewFile(const std::filesystem::path& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return Error::fromErrno(errno, path.filename().string());
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may accept fewer bytes than asked, so the loop goes on from the count already
        // written.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal interrupted the call before anything was written; this is not an error, so the
        // same range is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The error is saved before close and unlink, which may change errno. A write that
            // returns 0 may leave errno at 0, and EIO then stands in so that the failure still
            // carries a code.
            const int e = errno ? errno : EIO;
            ::close(fd);
            ::unlink(path.c_str());
            return Error::fromErrno(e, path.filename().string());
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int e = errno;
        ::unlink(path.c_str());
        return Error::fromErrno(e, path.filename().string());
    }
    return {};
}

// Moves the finished temporary file to the chosen name, or the next free one when another
// writer took it meanwhile. The temporary file is removed on failure.
std::filesystem::path publish(const std::filesystem::path& temporary, const PBDevelopedSaveJob& job,
                              const std::string& suffix, const std::string& extension) {
    std::filesystem::path target = job.output;
    // The first attempt uses the name chosen when the save started. Only EEXIST leads to another
    // attempt, with a newly searched name; any other error ends the loop at once, and the limit
    // stops an endless race with another writer.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const Status moved = platform::renameNoReplace(temporary, target);
        if (moved) return target;
        if (moved.error().code != EEXIST) break;
        target = pbDevelopedURL(job.photo, suffix, extension);
    }
    std::error_code ec;
    std::filesystem::remove(temporary, ec);
    return {};
}

}  // namespace

std::string pbDevelopForSave(const PBDevelopedSaveJob& job, std::optional<platform::PictureBuffer>& pixels,
                             const std::function<void(float)>& progress) {
    // Cleared first, so the early returns below leave no stale buffer. Once the buffer is
    // allocated it stays set even if the render fails, so callers must test the returned text and
    // not the buffer alone.
    pixels.reset();
    // A source in the snapshot is used as it is; orientation, straightening and crop are applied
    // here only to a fresh decode.
    const TextureRef source = job.snapshot.source ? job.snapshot.source : decodeAfresh(job);
    if (!source || !job.snapshot.effect) return "Save failed (decoding)";
    const int width = source->width();
    const int height = source->height();
    if (width < 1 || height < 1) return "Empty image";
    if (!pbCheckedPixelCount(width, height)) return "Image too large";
    // Packed 16-bit RGBA in native order is the develop's own layout, so the writers use the
    // developed buffer in place.
    auto buffer = platform::PictureBuffer::allocate(width, height, platform::PixelFormat::rgba16());
    if (!buffer) return "Out of memory";
    pixels.emplace(std::move(*buffer));
    PBDevelopedRenderRequest request;
    request.source = source;
    request.values = job.snapshot.values;
    request.preserveHighlights = job.snapshot.preserveHighlights;
    request.profile = job.snapshot.profile;
    // Unknown modes become the profile TIFF before the cast, so only the three known numbers reach
    // the enum. The cast relies on the enum numbering its modes like the kSaveMode constants.
    const int mode = job.mode == kSaveModeSRGBTIFF || job.mode == kSaveModeHDR ? job.mode : kSaveModeProfileTIFF;
    request.mode = static_cast<PBDevelopedOutputMode>(mode);
    request.plugin = job.snapshot.pluginIdentifier.value_or("");
    request.pluginParams = job.snapshot.pluginParams.value_or(ValueMap{});
    request.render = job.snapshot.render;
    return pbRenderDevelopedRGBA16(request, pixels->row16(0), progress);
}

PBDevelopedSaveResult pbRunDevelopedSave(const PBDevelopedSaveJob& job, const std::function<void(float)>& progress) {
    std::optional<platform::PictureBuffer> buffer;
    if (std::string error = pbDevelopForSave(job, buffer, progress); !error.empty()) return {error, {}};

    const bool hdr = job.mode == kSaveModeHDR;
    const std::string suffix = hdr ? "_dev_hdr" : "_dev";
    const std::string extension = hdr ? "heic" : "tif";
    const std::filesystem::path temporary = temporaryBeside(job.output);
    if (hdr) {
        // Freezing moves the pixels out of the buffer, so it must not be used after this point.
        const platform::Picture picture = std::move(*buffer).freeze(platform::ColorSpace::rec2100PQ());
        // The writer creates its file in place, so it gets a fresh hidden name of its own.
        if (!pbWriteHEIC10PQ(picture, temporary, 0.9)) {
            std::error_code ec;
            std::filesystem::remove(temporary, ec);
            return {"HEIC write failed", {}};
        }
    } else {
        // sRGB goes in as a real profile: the writers leave named sRGB untagged.
        platform::ColorSpace space = platform::ColorSpace::fromICC(pbSRGBICCBytes());
        // The sRGB tag stays when the mode asks for it, when the snapshot has no profile, or when
        // its bytes do not yield an ICC colour space.
        if (job.mode != kSaveModeSRGBTIFF && !job.snapshot.profile.empty()) {
            platform::ColorSpace tagged = platform::ColorSpace::fromICC(
                std::string(job.snapshot.profile.begin(), job.snapshot.profile.end()));
            if (tagged.kind() == platform::ColorSpace::Kind::icc) space = tagged;
        }
        const platform::Picture picture = std::move(*buffer).freeze(space);
        platform::EncodeOptions options;
        options.bitsPerComponent = 16;
        // LZW is lossless, so the 16-bit values survive the compression unchanged.
        options.tiffLZW = true;
        const auto bytes = platform::ImageDestination::encode(picture, platform::ImageFormat::tiff, options);
        // No clean-up is needed here: an encoding failure has created no file, and writeNewFile
        // unlinks its own partial one.
        if (!bytes || !writeNewFile(temporary, *bytes)) return {"TIFF write failed", {}};
    }
    const std::filesystem::path written = publish(temporary, job, suffix, extension);
    // An empty path means that publish gave up and has already tried to remove the temporary file.
    if (written.empty()) return {hdr ? "HEIC write failed" : "TIFF write failed", {}};
    // Sent after the rename, so this last report is not made for a save that failed to publish.
    if (progress) progress(1.0f);
    // Taken from the path really written, which can differ from job.output when that name was
    // taken during the save.
    const std::string name = written.filename().string();
    if (!hdr) return {"Saved: " + name, written};
    // The film look is display-referred; say so rather than let the copy look unfinished.
    if (job.snapshot.pluginIdentifier && !job.snapshot.pluginIdentifier->empty())
        return {"Saved HDR: " + name + " (without the film look)", written};
    return {"Saved HDR: " + name, written};
}

}  // namespace vt
