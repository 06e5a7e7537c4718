// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditHistoryTestSupport.h"

#include "Metadata/DevelopXMP/PayloadXMPConversion.h"

#include <mutex>

namespace vt::test {
namespace {

using namespace RawEditHistory;

// Sidecars held in memory: the reader sees what the applier wrote once it is "flushed",
// like an apply that is still on its way to the disk until then.
class FakeSidecars {
public:
    // The lambdas hold a plain pointer to this object, so it must outlive any queued history work.
    // Tests that revert asynchronously wait for the queues before they end.
    RawEditHistoryServices services() {
        RawEditHistoryServices s;
        s.sidecarMetadata = [this](const fs::path& image) -> std::optional<XMPMetadata> {
            std::lock_guard lock(mutex_);
            const auto it = settings_.find(image);
            if (it == settings_.end()) return std::nullopt;
            XMPMetadata metadata;
            // Settings are handed out in Camera Raw form, as a real sidecar would hold them, so
            // the code under test has to convert them back to a payload before it can compare them
            // with stored versions.
            metadata.cameraRawSettings = storePayloadInCameraRawSettings(it->second, CameraRawSettings());
            return metadata;
        };
        s.applyDevelop = [this](const RawDevelopClipboard::Payload& payload, const std::vector<fs::path>& images,
                                const std::string& code, const std::string& detail) {
            // Reverts run on a history queue while the test's thread reads the results, so the
            // maps and lists are touched under this lock.
            std::lock_guard lock(mutex_);
            applies_.push_back({sortedJSON(payload), images, code, detail});
            for (const fs::path& image : images) pending_.emplace_back(image, payload);
            if (!deferWrites_) flushLocked();
        };
        return s;
    }

    void set(const fs::path& image, const RawDevelopClipboard::Payload& payload) {
        std::lock_guard lock(mutex_);
        settings_.insert_or_assign(image, payload);
    }
    // Call it before reverts are queued. From then on applied payloads stay in pending_, the
    // reader goes on returning the older settings, and nothing switches this back.
    void deferWrites() { deferWrites_ = true; }

    struct Apply {
        std::string payload;
        std::vector<fs::path> images;
        std::string code;
        std::string detail;
        bool operator==(const Apply&) const = default;
    };
    std::vector<Apply> applies() {
        std::lock_guard lock(mutex_);
        return applies_;
    }

private:
    // The caller must already hold mutex_; it is not recursive, so locking it here again would be
    // an error. Later entries for the same image overwrite earlier ones.
    void flushLocked() {
        for (auto& [image, payload] : pending_) settings_.insert_or_assign(image, payload);
        pending_.clear();
    }

    std::mutex mutex_;
    std::map<fs::path, RawDevelopClipboard::Payload> settings_;
    std::vector<std::pair<fs::path, RawDevelopClipboard::Payload>> pending_;
    std::vector<Apply> applies_;
    bool deferWrites_ = false;
};

class RawEditHistoryRevertTest : public EditHistoryTest {
protected:
    void SetUp() override {
        EditHistoryTest::SetUp();
        setServices(sidecars_.services());
    }

    // Payloads as sorted JSON in listing order, newest first, so that a whole history can be
    // compared in one expectation.
    std::vector<std::string> storedPayloads(const fs::path& image) {
        std::vector<std::string> payloads;
        for (const Version& v : versions(image)) payloads.push_back(sortedJSON(v.payload));
        return payloads;
    }

    FakeSidecars sidecars_;
    ManualClockScope clock_;
};

TEST_F(RawEditHistoryRevertTest, CurrentStateIsKeptThenTheVersionIsApplied) {
    const fs::path image = makeImage("revert-keep.dng");
    record(image, isoDate("2025-01-31T09:15:02Z"), payloadWithExposure(1), std::nullopt);
    sidecars_.set(image, payloadWithExposure(2));
    // The kept version is dated by this clock and not by the sidecar, which is why listed[0]
    // carries this time below.
    clock_.clock().setNow(isoDate("2025-02-01T10:00:00Z"));

    // Read back from the file, so the revert works from what was really stored: exposure 1, while
    // the sidecar holds exposure 2.
    const StoredVersion chosen = *StoredVersion::decode(readFile(versions(image)[0].url));
    revertAsync(chosen, image, smallPicture());
    waitForHistoryQueues();

    const std::vector<Version> listed = versions(image);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].savedAt, isoDate("2025-02-01T10:00:00Z"));
    // The state before the revert (2) has become the newest version; the chosen one (1) stays in
    // the history as the older entry.
    EXPECT_EQ(sortedJSON(listed[0].payload), sortedJSON(payloadWithExposure(2)));
    EXPECT_TRUE(listed[0].thumbnailURL);
    EXPECT_EQ(sidecars_.applies(), (std::vector<FakeSidecars::Apply>{
                                       {sortedJSON(payloadWithExposure(1)), {image}, "APPLY_DEVELOP", ""}}));
    const std::string log = logText();
    EXPECT_NE(log.find("🕘 history: current state of revert-keep.dng kept as a version before revert"),
              std::string::npos);
    EXPECT_NE(log.find("🕘 history: revert-keep.dng reverted to the version of 2025-01-31 09:15:02 +0000"),
              std::string::npos);
}

TEST_F(RawEditHistoryRevertTest, ACurrentStateThatIsAlreadyAVersionIsNotKeptAgain) {
    const fs::path image = makeImage("revert-known.dng");
    record(image, isoDate("2025-01-01T00:00:00Z"), payloadWithExposure(1), std::nullopt);
    record(image, isoDate("2025-01-02T00:00:00Z"), payloadWithExposure(2), std::nullopt);
    sidecars_.set(image, payloadWithExposure(2));

    // The sidecar's settings equal the version of 2 January, so the history stays at two entries,
    // but the chosen version is still applied.
    revert(image, {}, StoredVersion{isoDate("2025-01-01T00:00:00Z"), payloadWithExposure(1), std::nullopt});
    EXPECT_EQ(versions(image).size(), 2u);
    EXPECT_EQ(sidecars_.applies().size(), 1u);
}

TEST_F(RawEditHistoryRevertTest, NoSidecarKeepsTheNeutralStateOnce) {
    const fs::path image = makeImage("revert-neutral.dng");
    clock_.clock().setNow(isoDate("2025-03-01T00:00:00Z"));
    record(image, isoDate("2025-01-01T00:00:00Z"), payloadWithExposure(1), std::nullopt);
    // Without a sidecar the current state counts as a default payload, not as missing, so a revert
    // has something to keep.
    EXPECT_EQ(sortedJSON(currentPayload(image)), sortedJSON(RawDevelopClipboard::Payload()));

    // The two reverts are queued together and the first one's sidecar write has not landed
    // when the second reads the current state.
    sidecars_.deferWrites();
    const StoredVersion chosen{isoDate("2025-01-01T00:00:00Z"), payloadWithExposure(1), std::nullopt};
    revertAsync(chosen, image);
    revertAsync(chosen, image);
    waitForHistoryQueues();

    // The first revert stores the neutral state. The second still reads neutral, finds it among
    // the versions and adds nothing, so two reverts leave two versions but make two applies.
    EXPECT_EQ(storedPayloads(image),
              (std::vector<std::string>{sortedJSON(RawDevelopClipboard::Payload()), sortedJSON(payloadWithExposure(1))}));
    EXPECT_EQ(sidecars_.applies().size(), 2u);
}

}  // namespace
}  // namespace vt::test
