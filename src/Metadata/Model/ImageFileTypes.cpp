// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Model/ImageFileTypes.h"

#include "Metadata/Model/RawFileExtensions.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Types/UniformType.h"

#include <map>
#include <mutex>

namespace vt {

namespace {

// Answers keyed by lower-cased extension, negative ones included. Read or change the map only
// while holding the lock.
struct ImageTestMemo {
    std::mutex lock;
    std::map<std::string, bool> answers;
};

// Initialisation of a function-local static is thread-safe, so several threads may make the first
// call together.
ImageTestMemo& memo() {
    static platform::detail::NoDestructor<ImageTestMemo> instance;
    return instance.get();
}

}  // namespace

const std::set<std::string>& browserImageTypes() {
    static const std::set<std::string> types = {
        "public.image",    "public.jpeg",      "public.png",    "public.tiff",
        "public.heif",     "public.heic",      "public.svg-image", "com.adobe.pdf",
        "com.adobe.illustrator.ai-image",      "com.adobe.encapsulated-postscript",
    };
    return types;
}

bool isImageFile(const std::filesystem::path& url, const std::set<std::string>& types) {
    const std::string lower = platform::lowercaseExtension(url);
    // The camera RAW formats count as images whatever the type table says.
    if (isRawFileExtension(lower)) return true;
    // Not in rawFileExtensions(), so without this line "x3f" would depend on the type table.
    if (lower == "x3f") return true;
    const auto fileType = platform::UniformType::fromFilenameExtension(lower);
    if (!fileType) return false;
    // One match is enough, and an identifier the type table does not know is skipped. With an
    // empty set only the RAW extensions above are accepted.
    for (const auto& identifier : types) {
        const auto supertype = platform::UniformType::fromIdentifier(identifier);
        if (supertype && fileType->conforms(*supertype)) return true;
    }
    return false;
}

bool isImageFileCached(const std::filesystem::path& url) {
    // The extension alone decides, so "a.JPG" and "b.jpg" share one entry and the file is not
    // opened.
    const std::string key = platform::lowercaseExtension(url);
    auto& m = memo();
    {
        std::lock_guard guard(m.lock);
        if (const auto found = m.answers.find(key); found != m.answers.end()) return found->second;
    }
    // Tested outside the lock; two threads may compute the same extension, with one answer.
    const bool answer = isImageFile(url, browserImageTypes());
    std::lock_guard guard(m.lock);
    // If another thread stored this extension meanwhile, its equal answer is simply overwritten.
    m.answers[key] = answer;
    return answer;
}

}  // namespace vt
