// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/ISO8601.h"
#include "Presets/EditHistory/RawEditHistory.h"
#include "Utils/Logging/BufferedLogger.h"
#include "Utils/Logging/FileLogger.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include <filesystem>
#include <string>
#include <vector>

namespace vt::test {

namespace fs = std::filesystem;

// A develop record told apart from others by its exposure.
inline RawDevelopClipboard::Payload payloadWithExposure(double exposure) {
    RawDevelopClipboard::Payload payload;
    payload.values[0] = exposure;
    return payload;
}

inline Date isoDate(const std::string& text) { return *platform::parseISO8601(text); }

inline std::string sortedJSON(const RawDevelopClipboard::Payload& payload) { return *payload.sortedJSONData(); }

// Everything logged so far through the buffered log.
inline std::string logText() {
    BufferedLogger::shared().flushNow();
    return readFile(FileLogger::shared().logFileURL());
}

inline std::vector<std::string> fileNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A tiny opaque picture, enough to be written as a PNG thumbnail.
inline platform::Picture smallPicture() {
    auto buffer = platform::PictureBuffer::allocate(4, 3, platform::PixelFormat::rgb8());
    std::fill(buffer->data(), buffer->data() + buffer->bytesPerRow() * 3, std::uint8_t(128));
    return std::move(*buffer).freeze(platform::ColorSpace::sRGB());
}

// Each test starts with empty tables and no installed hooks or services, and leaves none.
class EditHistoryTest : public ::testing::Test {
protected:
    void SetUp() override { RawEditHistory::resetForTesting(); }
    void TearDown() override {
        waitForHistoryQueues();
        RawEditHistory::resetForTesting();
    }

    static void waitForHistoryQueues() {
        RawEditHistory::queue()->sync([] {});
        RawEditHistory::thumbnailQueue()->sync([] {});
    }

    // The image file (created) and nothing else.
    fs::path makeImage(const std::string& name) {
        const fs::path image = images_ / name;
        writeFile(image, "image");
        return image;
    }

    // Writes a version file directly, as another run or device would have left it.
    static fs::path writeVersionFile(const fs::path& folder, const std::string& name, const std::string& savedAt,
                                     double exposure, const std::string& extraKeys = "") {
        const std::string text = "{" + extraKeys + "\"payload\":" + sortedJSON(payloadWithExposure(exposure)) +
                                 ",\"savedAt\":\"" + savedAt + "\"}";
        writeFile(folder / name, text);
        return folder / name;
    }

    TempDir images_;
};

}  // namespace vt::test
