// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/OpenEditors/CacheInvalidationHook.h"
#include "Metadata/DevelopXMP/PayloadXMPConversion.h"
#include "Metadata/OperationsLog/XMPOperationsLogger.h"
#include "Metadata/Rating/XMPRatingService.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Metadata/Sidecar/XMPWriteGuard.h"
#include "Metadata/Undo/SidecarUndoHook.h"
#include "Presets/Apply/RawDevelopClipboardApply.h"
#include "Presets/Clipboard/RawDevelopClipboard.h"
#include "EditHistoryTestSupport.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace vt::test {
namespace {

using namespace RawDevelopClipboard;

// Notes what the apply code reports instead of keeping undo data. record takes a lock because it
// may be called away from the test's thread.
class RecordingTransaction final : public SidecarUndoTransaction {
public:
    explicit RecordingTransaction(std::string name) : name(std::move(name)) {}
    void record(const fs::path& image) override {
        std::lock_guard guard(lock);
        // Only the file name is kept, so the expected lists do not depend on where the temporary
        // folder lies.
        recorded.push_back(image.filename().string());
    }
    void finish() override { ++finished; }

    const std::string name;
    std::mutex lock;
    std::vector<std::string> recorded;
    // A count rather than a flag, so that finishing twice would show up as 2.
    std::atomic<int> finished{0};
};

struct Invalidation {
    std::string name;
    bool developChange;
    bool fromMonitor;
};

class ClipboardApplyTest : public EditHistoryTest {
protected:
    void SetUp() override {
        EditHistoryTest::SetUp();
        // Each transaction the apply code begins by itself lands in begun. A test can thus tell a
        // step of its own from joining one that is already running, where begun stays empty.
        SidecarUndoHook::setBeginTransaction([this](const std::string& name) {
            auto transaction = std::make_shared<RecordingTransaction>(name);
            std::lock_guard guard(lock_);
            begun.push_back(transaction);
            return transaction;
        });
        CacheInvalidationHook::install([this](const fs::path& image, bool developChange, bool fromMonitor) {
            invalidations.push_back({image.filename().string(), developChange, fromMonitor});
        });
        // The operations log is shared by the whole process, so entries of earlier tests would
        // spoil the counts. The drain then runs what is already queued before the test body
        // starts.
        XMPOperationsLogger::shared().clear();
        platform::MainQueue::drain();
    }
    void TearDown() override {
        platform::MainQueue::drain();  // the cache refreshes still queued belong to this test
        // Both hooks hold lambdas that capture this fixture, so they must be taken out before it
        // is destroyed. The read-only roots and the clipboard are reset because they too would
        // carry over into the next test.
        SidecarUndoHook::setBeginTransaction(nullptr);
        CacheInvalidationHook::install(nullptr);
        XMPWriteGuard::setReadOnlyRoots({});
        RawDevelopClipboard::resetClipboardForTesting();
        EditHistoryTest::TearDown();
    }

    // Plain text will do as content, since the tests read the settings back from the sidecar and
    // not from the image.
    fs::path image(const std::string& relative) {
        const fs::path path = dir / relative;
        writeFile(path, "not really a raw file");
        return path;
    }
    static std::optional<XMPMetadata> sidecar(const fs::path& image) { return XMPSidecarManager().metadata(image); }
    // Exposure is the first entry of values, the one payloadWithExposure fills. The sidecar must
    // exist, as the optional is dereferenced without a check.
    static double exposureIn(const fs::path& image) { return payloadFromXMP(*sidecar(image)).values[0]; }

    TempDir dir;
    std::mutex lock_;
    std::vector<std::shared_ptr<RecordingTransaction>> begun;
    std::vector<Invalidation> invalidations;  // main queue only
};

TEST_F(ClipboardApplyTest, WritesEveryWritableFileAsOneStepAndSkipsARefusedOne) {
    ManualClockScope clock;
    const Date now = isoDate("2024-05-06T07:08:09Z");
    // The clock is set to a fixed moment, so the modify date in the sidecars can be compared
    // exactly.
    clock.clock().setNow(now);
    const fs::path a = image("a.CR2"), b = image("b.CR2"), c = image("ro/c.CR2");
    // Only c lies under this root, so a and b stay writable and the one call below meets both
    // outcomes.
    XMPWriteGuard::setReadOnlyRoots({(dir / "ro").string()});
    const std::string logBefore = logText();

    apply(payloadWithExposure(1.5), {a, b, c}, "APPLY_PRESET", "Warm");
    // The drain also waits for background work, so the sidecars, the log entries and the cache
    // refreshes are all there before the checks begin.
    platform::MainQueue::drain();

    // Three files make one undo step. The refused c is missing from the recorded names, so undo
    // does not touch a file that was never written.
    ASSERT_EQ(begun.size(), 1u);
    EXPECT_EQ(begun[0]->name, "Apply Preset");
    EXPECT_EQ(begun[0]->finished, 1);
    EXPECT_EQ(begun[0]->recorded, (std::vector<std::string>{"a.CR2", "b.CR2"}));
    for (const fs::path& written : {a, b}) {
        EXPECT_DOUBLE_EQ(exposureIn(written), 1.5);
        const auto basic = sidecar(written)->basic;
        ASSERT_TRUE(basic);
        EXPECT_EQ(basic->modifyDate, now);  // the sidecar keeps no xmp:MetadataDate
    }
    EXPECT_FALSE(fs::exists(dir / "ro/c.xmp"));

    const auto& entries = XMPOperationsLogger::shared().operations().get();
    ASSERT_EQ(entries.size(), 2u);
    // The text counts the selection that was asked for, 3, while there are entries only for the
    // two files written.
    for (const auto& entry : entries) EXPECT_EQ(entry.details, "Warm — selection of 3");
    ASSERT_EQ(invalidations.size(), 2u);
    EXPECT_EQ(invalidations[1].name, "b.CR2");
    EXPECT_FALSE(invalidations[1].developChange);
    EXPECT_FALSE(invalidations[1].fromMonitor);

    // Cuts off what the log held before the call, so messages of earlier tests cannot satisfy the
    // searches.
    const std::string log = logText().substr(logBefore.size());
    EXPECT_NE(log.find("⚠️ RAW settings apply failed for c.CR2: "), std::string::npos);
    EXPECT_NE(log.find("📋 RAW settings applied to 3 file(s)"), std::string::npos);
}

TEST_F(ClipboardApplyTest, JoinsTheRunningTransactionSynchronously) {
    const fs::path a = image("a.CR2"), b = image("b.CR2");
    auto running = std::make_shared<RecordingTransaction>("Paste Settings");

    // Makes running the current transaction for the length of the block. Both applies find it and
    // record into it instead of beginning one each.
    SidecarUndoHook::withTransaction(running, [&] {
        apply(payloadWithExposure(0.5), {a}, "APPLY_DEVELOP", "");
        apply(payloadWithExposure(0.7), {b}, "APPLY_DEVELOP", "");
        // Written before apply returned: no other queue was involved.
        EXPECT_DOUBLE_EQ(exposureIn(a), 0.5);
        EXPECT_DOUBLE_EQ(exposureIn(b), 0.7);
    });
    // The current transaction is gone again after the block, so a later apply would begin its own.
    EXPECT_EQ(SidecarUndoHook::current(), nullptr);
    platform::MainQueue::drain();

    EXPECT_TRUE(begun.empty());
    EXPECT_EQ(running->recorded, (std::vector<std::string>{"a.CR2", "b.CR2"}));
    EXPECT_EQ(running->finished, 0);  // its owner finishes it
    const auto& entries = XMPOperationsLogger::shared().operations().get();
    ASSERT_EQ(entries.size(), 2u);
    // An empty detail and a single file leave nothing to say, so the text stays empty.
    EXPECT_EQ(entries[0].details, "");
}

TEST_F(ClipboardApplyTest, AnEmptyListDoesNothing) {
    const std::string logBefore = logText();
    apply(payloadWithExposure(1), {}, "PASTE_DEVELOP", "");
    platform::MainQueue::drain();
    EXPECT_TRUE(begun.empty());
    // An unchanged log shows that not even the summary line is written for an empty list.
    EXPECT_EQ(logText(), logBefore);
}

TEST(ClipboardApplyNames, UndoNamesAndDetails) {
    EXPECT_EQ(undoActionName("PASTE_DEVELOP"), "Paste RAW Settings");
    EXPECT_EQ(undoActionName("APPLY_PRESET"), "Apply Preset");
    EXPECT_EQ(undoActionName("APPLY_DEVELOP"), "Apply Develop Settings");
    // An operation without a wording of its own gets the same general name as APPLY_DEVELOP.
    EXPECT_EQ(undoActionName("RESET_XMP"), "Apply Develop Settings");

    struct Case {
        std::string detail;
        std::size_t count;
        std::string expected;
    };
    // The selection is mentioned only for more than one file, and the dash appears only when there
    // is a detail to put before it.
    for (const Case& c : {Case{"Warm", 3, "Warm — selection of 3"}, Case{"", 3, "selection of 3"},
                          Case{"Warm", 1, "Warm"}, Case{"", 1, ""}})
        EXPECT_EQ(operationDetails(c.detail, c.count), c.expected) << c.detail << " " << c.count;
}

// A rating set while applies run on the same sidecar must not be reverted by an apply that
// read the sidecar before the rating was written.
TEST_F(ClipboardApplyTest, ConcurrentChangesOfOneSidecarAllSurvive) {
    const fs::path a = image("a.CR2");
    constexpr int rounds = 40;
    std::thread applier([&] {
        // applyToFiles has written the sidecar by the time it returns, so the writes of these
        // threads really do compete for the same file.
        for (int i = 1; i <= rounds; ++i) applyToFiles(payloadWithExposure(i / 100.0), {a}, "APPLY_DEVELOP", "");
    });
    std::thread secondApplier([&] {
        for (int i = 1; i <= rounds; ++i) applyToFiles(payloadWithExposure(i / 100.0), {a}, "APPLY_DEVELOP", "");
    });
    std::thread rater([&] {
        // The ratings run through 1 to 5 again and again, so neighbouring rounds differ and a
        // reverted rating can be noticed.
        for (int i = 0; i < rounds; ++i) ASSERT_TRUE(XMPRatingService::shared().setRating(i % 5 + 1, a));
    });
    applier.join();
    secondApplier.join();
    rater.join();
    platform::MainQueue::drain();

    // The last round has i = 39, and 39 % 5 + 1 = 5. An apply that wrote back an older copy of the
    // sidecar could leave another rating here.
    EXPECT_EQ(sidecar(a)->basic->rating, (rounds - 1) % 5 + 1);
    // Both appliers end with 40 / 100 = 0.4, so the result is the same whichever of them writes
    // last.
    EXPECT_DOUBLE_EQ(exposureIn(a), rounds / 100.0);
}

TEST_F(ClipboardApplyTest, CopyTakesTheSidecarsSettingsOrTheNeutralRecord) {
    RawEditHistoryServices services;
    // copySettings gets at the sidecar through this history service, so it has to be set before
    // the first copy.
    services.sidecarMetadata = [](const fs::path& image) { return XMPSidecarManager().metadata(image); };
    RawEditHistory::setServices(services);
    const fs::path edited = image("edited.CR2"), plain = image("plain.CR2");
    applyToFiles(payloadWithExposure(0.8), {edited}, "APPLY_DEVELOP", "");

    EXPECT_FALSE(copiedPayload());
    copySettings(edited);
    ASSERT_TRUE(copiedPayload());
    EXPECT_DOUBLE_EQ(copiedPayload()->values[0], 0.8);
    copySettings(plain);
    // An image without a sidecar puts the default payload on the clipboard. The 0.8 copied before
    // must not remain, or a later paste would use the settings of another image.
    EXPECT_EQ(sortedJSON(*copiedPayload()), sortedJSON(RawDevelopClipboard::Payload{}));
    EXPECT_NE(logText().find("📋 RAW settings copied from plain.CR2"), std::string::npos);
}

}  // namespace
}  // namespace vt::test
