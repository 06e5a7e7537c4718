// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Actions/DroppedSidecar.h"

#include "Metadata/DevelopXMP/PayloadXMPConversion.h"
#include "Metadata/Parsing/XMPParser.h"
#include "Platform/Files/FileUtil.h"
#include "Utils/Logging/Log.h"

namespace vt {

// Reads a dropped XMP file, parses it and puts its develop settings onto the session's image. A
// failed read, a failed parse and missing settings share one exit, and the session is changed only
// after that check.
bool applyDroppedXMP(const std::filesystem::path& dropped, RawEditSession& session, const std::function<void()>& beep) {
    const std::string droppedName = platform::lastPathComponent(dropped);
    std::optional<XMPMetadata> metadata;
    // A failed read leaves metadata empty, so the test below treats it like a failed parse.
    if (const Result<std::string> text = platform::readFile(dropped)) metadata = XMPParser().parse(*text);
    if (!metadata || !metadata->cameraRawSettings) {
        if (beep) beep();
        VT_BLOG("⚠️ dropped XMP has no develop settings: " + droppedName);
        return false;
    }
    session.applyPayload(RawDevelopClipboard::payloadFromXMP(*metadata->cameraRawSettings));
    session.persist();
    VT_BLOG("🎛️ dropped XMP applied: " + droppedName + " → " + platform::lastPathComponent(session.fileURL()));
    return true;
}

}  // namespace vt
