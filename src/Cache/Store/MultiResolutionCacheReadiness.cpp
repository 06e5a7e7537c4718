// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/MultiResolutionCache.h"
#include "Metadata/Model/RawFileExtensions.h"

#include "Cache/Generation/FailureMemory.h"
#include "Cache/Generation/RawExtensions.h"
#include "Decoder/ImageIODecoder.h"
#include "Decoder/VectorDocumentExtensions.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Foundation/ISO8601.h"
#include "Utils/Logging/Log.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Decides whether a source image can be decoded yet and keeps count of the ones that cannot.
// checkSourceReady turns a file that is still being written into an error, and the caller's
// retries are counted by path. Decoding failures go through recordFailure into the shared
// `failures` memory under path, modification date and size, where isUndecodable looks them up.
// Both kinds of record can be cleared by path.
struct Attributes {
    Date modificationDate;
    std::int64_t size = 0;
};

std::optional<Attributes> readAttributes(const fs::path& file) {
    struct stat attributes {};
    if (::stat(file.c_str(), &attributes) != 0) return std::nullopt;
    // The nanoseconds are included so that two writes within one second can still differ, as far
    // as Date resolves them.
    const auto sinceEpoch =
        std::chrono::seconds(attributes.st_mtim.tv_sec) + std::chrono::nanoseconds(attributes.st_mtim.tv_nsec);
    return Attributes{Date(std::chrono::duration_cast<Date::duration>(sinceEpoch)),
                      static_cast<std::int64_t>(attributes.st_size)};
}

bool hasArrivingName(const fs::path& image) {
    std::string name = image.filename().string();
    // Lowers ASCII letters only, independent of the locale, so "a.CR2.PART" matches ".part".
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    static constexpr std::array<std::string_view, 4> endings = {".icloud", ".download", ".part", ".crdownload"};
    return std::any_of(endings.begin(), endings.end(), [&](std::string_view ending) {
        return name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
    });
}

std::optional<FailureIdentity> failureIdentity(const MultiResolutionCache& cache, const fs::path& image) {
    const auto identity = cache.sourceIdentity(image);
    if (!identity) return std::nullopt;
    return FailureIdentity{image.string(), platform::secondsSinceReferenceDate(identity->modificationDate),
                           identity->byteSize};
}

}  // namespace

// Goes from cheap to costly: name, size, age, and only then a pause that blocks the calling
// thread. A file that cannot be read at either look counts as not arriving, so a missing file is
// not waited for.
bool MultiResolutionCache::isSourceStillArriving(const fs::path& image) const {
    if (hasArrivingName(image)) return true;
    const auto first = readAttributes(image);
    if (!first) return false;
    // An empty file has not started to arrive.
    if (first->size == 0) return true;
    // Linux file systems have no cloud download state to consult: a placeholder shows as a
    // partial-download name or an empty file above.
    const std::chrono::duration<double> age = platform::Clock::current().now() - first->modificationDate;
    // Only recently modified files get the second look; a modification date in the future gives a
    // negative age and counts as recent.
    if (age.count() >= kYoungFileAge) return false;

    if (secondLookPause) secondLookPause(kSecondLookPause);
    else std::this_thread::sleep_for(std::chrono::duration<double>(kSecondLookPause));

    const auto second = readAttributes(image);
    if (!second) return false;
    if (second->size != first->size) return true;
    // Catches a file written in place at its full size, where only the date moves.
    return second->modificationDate != first->modificationDate;
}

Result<void, CacheError> MultiResolutionCache::checkSourceReady(const fs::path& image) const {
    if (!isSourceStillArriving(image)) return {};
    VT_BLOG("⏳ ARRIVING: " + image.filename().string() + " is not complete yet — placeholder, trying again");
    return CacheError::sourceStillArriving;
}

bool MultiResolutionCache::noteArrivalRetry(const fs::path& image) {
    // The count may reach the maximum itself: if that were 3, a count of 3 still gives true and 4
    // gives false.
    return failures->noteArrivalRetry(image.string()) < kMaxArrivalRetries + 1;
}

void MultiResolutionCache::forgetArrivalRetries(const fs::path& image) { failures->forgetArrivalRetries(image.string()); }

bool MultiResolutionCache::isUndecodable(const fs::path& image) const {
    const auto identity = failureIdentity(*this, image);
    // A weight of 2 is not enough, 3 is. Without an identity the answer is false, so an unreadable
    // path is not written off.
    return identity && failures->weight(*identity) > 2;
}

void MultiResolutionCache::recordFailure(const fs::path& image, int weight, const std::string& reason) {
    const auto identity = failureIdentity(*this, image);
    if (!identity) return;
    std::error_code ec;
    // A file that vanished meanwhile must not be blamed for the failure.
    if (!fs::exists(image, ec)) return;

    std::string why = reason;
    // A light failure becomes final at once when no decoder knows the kind of file, since trying
    // again could not help. The extension sets are asked first, so canOpen runs only for an
    // extension in none of them.
    if (weight <= 2) {
        const std::string extension = lowercaseExtension(image);
        const bool knownKind = rawFileExtensions().count(extension) || unrenderedRawExtensions().count(extension) ||
                               vectorDocumentExtensions().count(extension) || ImageIODecoder::canOpen(image);
        if (!knownKind) {
            weight = kUndecodableWeight;
            why = "the image libraries cannot open this file (format or compression not supported) — " + reason;
        }
    }

    if (failures->add(*identity, weight, kUndecodableWeight))
        VT_BLOG("⛔️ UNDECODABLE (memoized, skipped from now on): " + image.filename().string() + " — " + why);
}

// Works by path alone, so it needs no identity and also serves a file that is already gone.
void MultiResolutionCache::clearFailures(const fs::path& image) { failures->forget(image.string()); }

}  // namespace vt
