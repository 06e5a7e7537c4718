// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Feedback/ZUVEFeedbackAttachment.h"
#include "Platform/Foundation/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace vt {

// The members every report shares: "type", "app", "bundle", "version", "os", "message",
// "ts" (now, in milliseconds), "build_type", "repo" and "context". The palette, the
// classic window and the crash report add theirs ("images", "stack") to it.
ValueMap feedbackReportPayload(const std::string& type, const std::string& version, const std::string& message,
                               ValueMap context);

// One "images" entry: name, MIME type and the data in Base64.
Value feedbackImageEntry(const std::string& name, const std::string& mime, const Bytes& data);

// The palette message's payload, or nothing when any attachment is not sendable (another
// MIME type, or more than attachmentByteLimit bytes): nothing is dropped silently.
std::optional<ValueMap> buildPaletteReportPayload(const std::string& message,
                                                  const std::vector<ZUVEFeedbackAttachment>& attachments);

// The classic window's report: "screenshot-<n>.png" per PNG in list order, n its position;
// screenshots that could not be made PNG (none) are left out and their positions skipped.
ValueMap buildWindowReportPayload(const std::string& message, const std::vector<std::optional<Bytes>>& pngs);

}  // namespace vt
