// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/FeedbackReportPayload.h"

#include "Feedback/FeedbackContext.h"
#include "Platform/Bundle/Bundle.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Foundation/JSON.h"

#include <chrono>

namespace vt {

// Builds the value maps that become report bodies. feedbackReportPayload() fills the shared
// members, and the palette and window builders call it, each with its own context, then add an
// "images" array made of feedbackImageEntry() results. Nothing is serialised or sent here.
ValueMap feedbackReportPayload(const std::string& type, const std::string& version, const std::string& message,
                               ValueMap context) {
    const auto sinceEpoch = platform::Clock::current().now().time_since_epoch();
    ValueMap payload;
    payload["type"] = Value(type);
    payload["app"] = Value(feedbackAppName);
    payload["bundle"] = Value(feedbackBundleIdentifier());
    payload["version"] = Value(version);
    payload["os"] = Value(platform::Bundle::operatingSystemVersion());
    payload["message"] = Value(message);
    // Scaled as a double before the cast, so the fraction of a second survives down to
    // milliseconds and the rest is cut off: 1.2345 s gives 1234.
    payload["ts"] = Value(static_cast<std::int64_t>(std::chrono::duration<double>(sinceEpoch).count() * 1000.0));
    payload["build_type"] = Value(feedbackBuildChannel());
    payload["repo"] = Value(feedbackRepositoryURL());
    payload["context"] = Value(std::move(context));
    return payload;
}

Value feedbackImageEntry(const std::string& name, const std::string& mime, const Bytes& data) {
    // The encoder takes a text view, so the bytes are viewed as characters with their size passed
    // along; zero bytes in the image do not end it early.
    return Value(ValueMap{{"name", Value(name)},
                          {"mime", Value(mime)},
                          {"dataB64", Value(platform::base64Encode(std::string_view(
                                          reinterpret_cast<const char*>(data.data()), data.size())))}});
}

std::optional<ValueMap> buildPaletteReportPayload(const std::string& message,
                                                  const std::vector<ZUVEFeedbackAttachment>& attachments) {
    // The whole list is checked before anything is encoded, so a refused attachment costs no
    // Base64 work. An empty list passes and yields an empty "images" array.
    for (const ZUVEFeedbackAttachment& attachment : attachments)
        if (!attachment.isSendable()) return std::nullopt;
    ValueArray images;
    images.reserve(attachments.size());
    for (const ZUVEFeedbackAttachment& attachment : attachments)
        images.push_back(feedbackImageEntry(attachment.name, attachment.mime, attachment.data));
    ValueMap payload = feedbackReportPayload("feedback", feedbackAppVersion(), message, paletteReportContext());
    payload["images"] = Value(std::move(images));
    return payload;
}

ValueMap buildWindowReportPayload(const std::string& message, const std::vector<std::optional<Bytes>>& pngs) {
    ValueArray images;
    // The number comes from the position in the list and not from the count of images so far: PNG,
    // none, PNG gives screenshot-1.png and screenshot-3.png.
    for (std::size_t i = 0; i < pngs.size(); ++i)
        if (pngs[i]) images.push_back(feedbackImageEntry("screenshot-" + std::to_string(i + 1) + ".png", "image/png", *pngs[i]));
    ValueMap payload =
        feedbackReportPayload("feedback", feedbackAppVersion(), message, mergedFeedbackContext("window", true));
    payload["images"] = Value(std::move(images));
    return payload;
}

}  // namespace vt
