// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Bridge/PBFilmEngineBridge.h"
#include "OFX/Extension/VTFilmEngineClient.h"
#include "Utils/Logging/FileLogger.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <thread>

namespace vt {
namespace {

// Every call of the fake engine answers as its method's mode says.
enum class Mode { reply, silent, fail, late };

// Test double for the engine side of the connection. The overrides only build a line of text and a
// reply closure. answer() then records the text and decides whether the closure runs at once,
// later or not at all. Tests steer it through the public fields before they call the client.
class FakeEngine final : public PBFilmEngineXPC {
public:
    // Keyed by the first word of the recorded text, such as "setParam" or "live?", and not by the
    // name of the C++ method. A word without an entry is answered at once.
    std::map<std::string, Mode> modes;
    // Passed to the error replies, where nullopt means success. It is copied into the closure when
    // the call arrives, so a later change does not alter a reply still on its way.
    std::optional<std::string> error;
    // Only two of the five entries have a string as identifier. The others lack one, hold a number
    // there or are no map at all, which gives the client's filtering something to drop.
    ValueArray plugins{ValueMap{{"identifier", "a"}, {"label", "A"}}, ValueMap{{"label", "no id"}},
                       ValueMap{{"identifier", "c"}, {"label", "C"}}, Value(3), ValueMap{{"identifier", 4}}};
    std::vector<std::string> received;
    // Filled by FakeConnection::remoteObjectProxy. It has to be set before a call in Mode::fail,
    // because calling an empty std::function throws.
    std::function<void(const std::string&)> errorHandler;
    // Seconds before a late reply. The value lies above the fixture's ordinary limit of 0.05 and
    // far below its limit of 5.0 for button presses.
    double lateBy = 0.3;

    void scanAndDescribe(std::function<void(std::string)> reply) override {
        answer("scan", [reply] { reply("report"); });
    }
    void renderablePlugins(std::function<void(ValueArray)> reply) override {
        // The list is copied into the closure because a late reply runs on another thread after
        // this method has returned.
        answer("plugins", [reply, plugins = plugins] { reply(plugins); });
    }
    void parametersForPlugin(const std::string& id, std::function<void(ValueArray)> reply) override {
        // One map and one bare string, so a client that keeps only maps returns one parameter.
        answer("params " + id, [reply] { reply(ValueArray{ValueMap{{"name", "gain"}}, Value("stray")}); });
    }
    void beginLiveInstanceForPlugin(const std::string& id, const std::optional<ValueMap>&, ErrorReply reply) override {
        answer("begin " + id, [reply, e = error] { reply(e); });
    }
    void syncLiveInstanceForPlugin(const std::string& id, const std::optional<ValueMap>& params, ErrorReply reply) override {
        // The suffix shows that parameters arrived, without recording what they hold: "sync a
        // params" against "sync a".
        answer("sync " + id + (params ? " params" : ""), [reply, e = error] { reply(e); });
    }
    void destroyLiveInstance(const std::string& id, std::function<void()> reply) override { answer("destroy " + id, reply); }
    void hasLiveInstanceForPlugin(const std::string& id, std::function<void(bool)> reply) override {
        answer("live? " + id, [reply] { reply(true); });
    }
    void setParam(const std::string& name, const ValueArray& values, const std::string& id, ErrorReply reply) override {
        // Records how many values came, not the values: two values of gain for plugin a give
        // "setParam gain 2 a".
        answer("setParam " + name + " " + std::to_string(values.size()) + " " + id, [reply, e = error] { reply(e); });
    }
    void pressButton(const std::string& name, const std::string& id, ErrorReply reply) override {
        answer("press " + name + " " + id, [reply, e = error] { reply(e); });
    }
    void purgeCaches(bool dropWarm, std::function<void()> reply) override {
        answer(std::string("purge ") + (dropWarm ? "warm" : "cold"), reply);
    }
    void renderPlugin(const std::string& id, std::shared_ptr<FilmEngineFrameSurface> surface,
                      const std::optional<ValueMap>&, ErrorReply reply) override {
        // The closure shares ownership of the surface, so the memory stays valid until a late
        // reply has run. With an error set the samples are left as they were.
        answer("render " + id, [reply, surface, e = error] {
            if (!e) {
                // Doubles every sample in place.
                surface->lock(false);
                // Rows are found through bytesPerRow because a surface may pad them beyond the
                // pixels. Within a row there are four floats to a pixel, so a width of 3 means 12
                // samples.
                for (int y = 0; y < surface->height(); ++y) {
                    auto* row = reinterpret_cast<float*>(surface->baseAddress() + std::size_t(y) * surface->bytesPerRow());
                    for (int i = 0; i < surface->width() * 4; ++i) row[i] *= 2;
                }
                surface->unlock(false);
            }
            // Comes after the unlock, so the caller finds finished samples in a surface nobody
            // else holds locked.
            reply(e);
        });
    }

private:
    // Recording comes first, so calls that stay silent or fail are listed too. The mode is looked
    // up by the text before the first space: "sync a params" gives "sync". For "scan" find returns
    // npos, and substr then takes the whole text.
    void answer(const std::string& what, std::function<void()> reply) {
        received.push_back(what);
        const std::string method = what.substr(0, what.find(' '));
        const Mode mode = modes.count(method) ? modes[method] : Mode::reply;
        // Mode::silent has no branch here: the closure is dropped without running, and the
        // client's wait can end only by its time-out.
        if (mode == Mode::reply) reply();
        // Runs the handler inside the call itself, so the error is there before the client's
        // request returns. The reply never follows.
        if (mode == Mode::fail) errorHandler("Couldn’t communicate with a helper application.");
        if (mode == Mode::late) {
            // The detached thread holds copies of the closure and the delay but not this, so it
            // may outlast the fake engine. Whatever a reply uses must therefore be owned by its
            // closure.
            std::thread([reply, delay = lateBy] {
                std::this_thread::sleep_for(std::chrono::duration<double>(delay));
                reply();
            }).detach();
        }
    }
};

// Keeps what the client installs, so that a test can inspect it or fire it. The connections of one
// platform share a single engine.
class FakeConnection final : public FilmEngineXPCConnection {
public:
    explicit FakeConnection(std::shared_ptr<FakeEngine> engine) : engine_(std::move(engine)) {}
    // Stays empty until the client declares the interface, so a forgotten call is told apart from
    // a wrong value.
    std::optional<FilmEngineXPCInterface> interface;
    std::function<void()> invalidation, interruption;
    bool resumed = false;

    void setRemoteObjectInterface(FilmEngineXPCInterface i) override { interface = std::move(i); }
    void setInvalidationHandler(std::function<void()> h) override { invalidation = std::move(h); }
    void setInterruptionHandler(std::function<void()> h) override { interruption = std::move(h); }
    void resume() override { resumed = true; }
    std::shared_ptr<PBFilmEngineXPC> remoteObjectProxy(std::function<void(const std::string&)> errorHandler) override {
        // The handler goes to the shared engine, so a newer proxy replaces the handler of an
        // earlier one, even across connections.
        engine_->errorHandler = std::move(errorHandler);
        return engine_;
    }
    void interrupt() {
        // Runs a copy, because the client may clear or replace interruption from inside the
        // handler, which would otherwise destroy the function while it runs. Without a handler
        // nothing happens.
        if (auto handler = interruption) handler();
    }

private:
    std::shared_ptr<FakeEngine> engine_;
};

// Leads the client through discovery: identities() yields a Sequence, startProcess() a Process,
// and that makes a FakeConnection to the shared engine. Each of these steps can be made to fail by
// its own error text.
class FakePlatform final : public FilmEngineExtensionPlatform {
public:
    // Hands out the prepared sets in order and then nullopt, which ends the discovery loop. An
    // empty set is something else: it reports that no engine is installed at that moment.
    class Sequence final : public FilmEngineIdentitySequence {
    public:
        explicit Sequence(std::deque<std::vector<FilmEngineExtensionIdentity>> sets) : sets_(std::move(sets)) {}
        std::optional<std::vector<FilmEngineExtensionIdentity>> next() override {
            if (sets_.empty()) return std::nullopt;
            auto set = std::move(sets_.front());
            sets_.pop_front();
            return set;
        }

    private:
        std::deque<std::vector<FilmEngineExtensionIdentity>> sets_;
    };
    // Refers to the platform without owning it, so the platform must outlive the process. The
    // fixture's shared pointer sees to that during a test.
    class Process final : public FilmEngineExtensionProcess {
    public:
        explicit Process(FakePlatform& platform) : platform_(platform) {}
        Result<std::shared_ptr<FilmEngineXPCConnection>, std::string> makeXPCConnection() override {
            // Checked before anything is stored, so connections lists only those that were really
            // handed out.
            if (platform_.connectionError) return *platform_.connectionError;
            // The platform keeps its own reference, so a test can still look at a connection after
            // the client has let go of it.
            platform_.connections.push_back(std::make_shared<FakeConnection>(platform_.engine));
            return std::shared_ptr<FilmEngineXPCConnection>(platform_.connections.back());
        }

    private:
        FakePlatform& platform_;
    };

    // Each Sequence gets a copy, so every call of discoverAndConnect starts again at the first set
    // unless the test assigns new ones.
    std::deque<std::vector<FilmEngineExtensionIdentity>> sets;
    std::optional<std::string> discoveryError, startError, connectionError;
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::vector<std::shared_ptr<FakeConnection>> connections;
    std::vector<std::string> started;
    int surfacesMade = 0;
    bool surfacesFail = false;
    // Any other value makes makeFrameSurface wrap the surface so that it reports this row length.
    std::size_t rowBytes = 0;  // 0: the surface's own

    Result<std::unique_ptr<FilmEngineIdentitySequence>, std::string> identities(const std::string& point) override {
        if (discoveryError) return *discoveryError;
        EXPECT_EQ(point, "uk.quillhaven.vantrel.filmengine");
        return std::unique_ptr<FilmEngineIdentitySequence>(std::make_unique<Sequence>(sets));
    }
    Result<std::shared_ptr<FilmEngineExtensionProcess>, std::string> startProcess(
        const FilmEngineExtensionIdentity& identity, std::function<void()>) override {
        if (startError) return *startError;
        // Reached only when the start succeeds, so failed attempts do not show up in the list.
        started.push_back(identity.bundleIdentifier);
        return std::shared_ptr<FilmEngineExtensionProcess>(std::make_shared<Process>(*this));
    }
    std::shared_ptr<FilmEngineFrameSurface> makeFrameSurface(const FilmEngineFrameSurface::Properties& p) override {
        // Four floats of four bytes make 16 bytes per pixel.
        EXPECT_EQ(p.bytesPerElement, 16);
        EXPECT_EQ(p.pixelFormat, 0x52476641u);
        // A refused surface is not counted, so surfacesMade gives the number of real allocations.
        if (surfacesFail) return nullptr;
        ++surfacesMade;
        auto surface = FilmEngineFrameSurface::make(p);
        if (rowBytes == 0) return surface;
        return std::make_shared<NarrowSurface>(surface, rowBytes);
    }

private:
    // A surface that reports rows narrower than the frame.
    class NarrowSurface final : public FilmEngineFrameSurface {
    public:
        NarrowSurface(std::shared_ptr<FilmEngineFrameSurface> inner, std::size_t rowBytes)
            : inner_(std::move(inner)), rowBytes_(rowBytes) {}
        int width() const override { return inner_->width(); }
        int height() const override { return inner_->height(); }
        // The only answer that differs from the inner surface. The memory can still be locked and
        // mapped, so a refusal can come only from the row length.
        std::size_t bytesPerRow() const override { return rowBytes_; }
        bool lock(bool r) override { return inner_->lock(r); }
        void unlock(bool r) override { inner_->unlock(r); }
        std::uint8_t* baseAddress() override { return inner_->baseAddress(); }

    private:
        std::shared_ptr<FilmEngineFrameSurface> inner_;
        std::size_t rowBytes_;
    };
};

// The log file and the bridge's backend are shared by the whole process. SetUp therefore notes
// where the log ends, so newLines() skips what earlier tests wrote, and TearDown empties the
// backend so that the next test starts without one.
class VTFilmEngineClientTest : public ::testing::Test {
protected:
    void SetUp() override { logStart_ = log().size(); }
    void TearDown() override { PBFilmEngineBridge::setBackend(nullptr); }

    // The first limit applies to ordinary calls, the second to button presses, both in seconds.
    // The short default keeps tests with a silent engine quick.
    std::shared_ptr<VTFilmEngineClient> client(VTFilmEngineClient::Timeouts timeouts = {0.05, 5.0}) {
        return std::make_shared<VTFilmEngineClient>(platform_, timeouts);
    }
    // Offers one set with one engine. The sequence ends after it, so discoverAndConnect returns
    // and the test goes on with a connected client.
    std::shared_ptr<VTFilmEngineClient> connected(VTFilmEngineClient::Timeouts timeouts = {0.05, 5.0}) {
        platform_->sets = {{{"uk.quillhaven.vantrel.filmengine.ext"}}};
        auto c = client(timeouts);
        c->discoverAndConnect();
        return c;
    }
    static std::string log() { return test::readFile(FileLogger::shared().logFileURL()); }
    // The "[FilmEngine] " lines logged since the test began, without their time stamps.
    std::vector<std::string> newLines() const {
        std::vector<std::string> lines;
        // Needs a log at least as long as it was in SetUp, since substr throws when the start lies
        // beyond the end.
        const std::string text = log().substr(logStart_);
        for (std::size_t at = text.find("[FilmEngine] "); at != std::string::npos; at = text.find("[FilmEngine] ", at + 1)) {
            // For a last line without a line break find returns npos, and the count is then so
            // large that substr takes the rest of the text.
            lines.push_back(text.substr(at, text.find('\n', at) - at));
        }
        return lines;
    }

    std::shared_ptr<FakePlatform> platform_ = std::make_shared<FakePlatform>();
    std::size_t logStart_ = 0;
};

TEST_F(VTFilmEngineClientTest, InThisBuildInstallingDoesNothing) {
    VTFilmEngineClient::install();
    EXPECT_FALSE(VTFilmEngineClient::shared()->isConnected());
    EXPECT_EQ(PBFilmEngineBridge::backend(), nullptr);
}

TEST_F(VTFilmEngineClientTest, WithoutAConnectionEveryCallFallsBackAtOnceAndQuietly) {
    auto c = client({30.0, 30.0});  // would hang the test if anything waited
    // The fallback depends on the return type: calls that report an error give this text, lists
    // come back empty and the live check says false.
    EXPECT_EQ(c->beginLiveInstanceForPlugin("x", nullptr), std::optional<std::string>("Film engine not reachable"));
    EXPECT_EQ(c->syncLiveInstanceForPlugin("x", nullptr), std::optional<std::string>("Film engine not reachable"));
    EXPECT_EQ(c->setParam("gain", nullptr, "x"), std::optional<std::string>("Film engine not reachable"));
    EXPECT_EQ(c->pressButton("reset", "x"), std::optional<std::string>("Film engine not reachable"));
    EXPECT_EQ(c->scanAndDescribe(), "Film engine not reachable");
    EXPECT_TRUE(c->renderablePlugins().empty());
    EXPECT_TRUE(c->discoveredIdentifiers().empty());
    EXPECT_TRUE(c->parametersForPlugin("x").empty());
    EXPECT_FALSE(c->hasLiveInstanceForPlugin("x"));
    c->destroyLiveInstance("x");
    c->purgeCaches(true);
    float pixel[4] = {1, 2, 3, 4};
    // Arguments are checked before the connection: a width of 0 is refused as invalid although no
    // engine is reachable, while the same buffer as 1×1 gets as far as the missing connection.
    EXPECT_EQ(c->renderPlugin("x", pixel, 0, 1, nullptr), std::optional<std::string>("invalid arguments"));
    EXPECT_EQ(c->renderPlugin("x", pixel, 1, 1, nullptr), std::optional<std::string>("Film engine not reachable"));
    EXPECT_TRUE(newLines().empty());
}

TEST_F(VTFilmEngineClientTest, AConnectedClientIsTheBackendAndServesEveryOperation) {
    auto c = connected();
    EXPECT_EQ(platform_->started, std::vector<std::string>{"uk.quillhaven.vantrel.filmengine.ext"});
    EXPECT_EQ(PBFilmEngineBridge::backend(), c);
    ASSERT_EQ(platform_->connections.size(), 1u);
    const auto& link = *platform_->connections[0];
    EXPECT_TRUE(link.resumed);
    ASSERT_TRUE(link.interface.has_value());
    EXPECT_EQ(link.interface->protocol, "PBFilmEngineXPC");
    EXPECT_EQ(link.interface->collectionSlots.size(), 6u);
    EXPECT_EQ(newLines(), std::vector<std::string>{"[FilmEngine] connected: uk.quillhaven.vantrel.filmengine.ext"});

    EXPECT_EQ(c->scanAndDescribe(), "report");
    // Has no request of its own but asks for the plugin list and picks the identifiers out of it.
    // That is why "plugins" stands twice in the record below.
    EXPECT_EQ(c->discoveredIdentifiers(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(c->renderablePlugins().size(), 3u);  // entries outside the protocol dropped
    EXPECT_EQ(c->parametersForPlugin("a").size(), 1u);
    EXPECT_EQ(c->beginLiveInstanceForPlugin("a", nullptr), std::nullopt);
    const ValueMap params{{"gain", ValueArray{1}}};
    EXPECT_EQ(c->syncLiveInstanceForPlugin("a", &params), std::nullopt);
    EXPECT_TRUE(c->hasLiveInstanceForPlugin("a"));
    const Value values(ValueArray{1, 2});
    EXPECT_EQ(c->setParam("gain", &values, "a"), std::nullopt);
    c->destroyLiveInstance("a");
    c->purgeCaches(false);
    // Set only now, because it would also make the begin, sync and setParam calls above fail.
    platform_->engine->error = "kOfxStatFailed (stat 1)";
    EXPECT_EQ(c->pressButton("reset", "a"), std::optional<std::string>("kOfxStatFailed (stat 1)"));
    // Compares the complete record, so a repeated, missing or reordered request fails the test as
    // well.
    EXPECT_EQ(platform_->engine->received,
              (std::vector<std::string>{"scan", "plugins", "plugins", "params a", "begin a", "sync a params", "live? a",
                                        "setParam gain 2 a", "destroy a", "purge cold", "press reset a"}));
}

TEST_F(VTFilmEngineClientTest, SlowRepliesTimeOutAfterTheirOperationsTimeOut) {
    auto c = connected({0.05, 5.0});
    // The keys are the recorded words: renderablePlugins is listed as "plugins" and pressButton as
    // "press".
    platform_->engine->modes = {{"setParam", Mode::silent}, {"press", Mode::late}, {"plugins", Mode::silent}};
    EXPECT_EQ(c->setParam("gain", nullptr, "a"), std::optional<std::string>("Film engine not reachable"));
    EXPECT_TRUE(c->renderablePlugins().empty());
    // Longer than an ordinary call may take, well within a button press's time.
    EXPECT_EQ(c->pressButton("reset", "a"), std::nullopt);
    // The limit of 0.05 s appears as 0.1 because the line has one decimal. Two silent calls give
    // two lines, and the late button press adds none.
    EXPECT_EQ(newLines(), (std::vector<std::string>{"[FilmEngine] connected: uk.quillhaven.vantrel.filmengine.ext",
                                                    "[FilmEngine] call timed out after 0.1s",
                                                    "[FilmEngine] call timed out after 0.1s"}));
    EXPECT_TRUE(c->isConnected());  // a time-out keeps the connection
}

TEST_F(VTFilmEngineClientTest, ConnectionErrorsReturnTheFallbackAtOnce) {
    // With limits this long, a client that ignored the error handler would stall for half a minute
    // per call.
    auto c = connected({30.0, 30.0});
    platform_->engine->modes = {{"sync", Mode::fail}, {"live?", Mode::fail}};
    EXPECT_EQ(c->syncLiveInstanceForPlugin("a", nullptr), std::optional<std::string>("Film engine not reachable"));
    EXPECT_FALSE(c->hasLiveInstanceForPlugin("a"));
    const auto lines = newLines();
    // One line for the connection and one for each of the two failed calls.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "[FilmEngine] call failed: Couldn’t communicate with a helper application.");
}

TEST_F(VTFilmEngineClientTest, TheTimeOutLineWritesTheSecondsWithOneDecimal) {
    auto c = connected({0.3, 5.0});
    platform_->engine->modes = {{"purge", Mode::silent}};
    c->purgeCaches(true);
    EXPECT_EQ(newLines().back(), "[FilmEngine] call timed out after 0.3s");
}

TEST_F(VTFilmEngineClientTest, FramesTravelInOneCachedSurfacePerSize) {
    auto c = connected();
    std::vector<float> frame(3 * 2 * 4);
    // Every sample is different, so a shifted or swapped row would show up in the comparison.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = float(i);
    EXPECT_EQ(c->renderPlugin("a", frame.data(), 3, 2, nullptr), std::nullopt);
    for (std::size_t i = 0; i < frame.size(); ++i) ASSERT_EQ(frame[i], float(2 * i));

    // From here the engine reports an error, and the buffer must keep the doubled values of the
    // first render.
    platform_->engine->error = "kOfxStatErrImageFormat (stat 7)";
    EXPECT_EQ(c->renderPlugin("a", frame.data(), 3, 2, nullptr),
              std::optional<std::string>("kOfxStatErrImageFormat (stat 7)"));
    for (std::size_t i = 0; i < frame.size(); ++i) ASSERT_EQ(frame[i], float(2 * i));  // the input stays
    // The second render had the same size and reused the first surface, even though it failed.
    EXPECT_EQ(platform_->surfacesMade, 1);
    platform_->engine->error.reset();

    // The sizes alternate on purpose. The cache holds just the latest size, so big, small and big
    // again each need a new surface: 1 + 3 = 4.
    std::vector<float> big(1920 * 1080 * 4, 0.25f), small(1280 * 720 * 4, 0.5f);
    ASSERT_EQ(c->renderPlugin("a", big.data(), 1920, 1080, nullptr), std::nullopt);
    ASSERT_EQ(c->renderPlugin("a", small.data(), 1280, 720, nullptr), std::nullopt);
    ASSERT_EQ(c->renderPlugin("a", big.data(), 1920, 1080, nullptr), std::nullopt);
    EXPECT_EQ(platform_->surfacesMade, 4);
    EXPECT_EQ(c->cachedSurfaceKeys(), std::vector<std::string>{"1920x1080"});
    // big went through twice, 0.25 to 0.5 to 1.0, and small once, 0.5 to 1.0.
    EXPECT_EQ(big.back(), 1.0f);
    EXPECT_EQ(small.front(), 1.0f);
}

TEST_F(VTFilmEngineClientTest, SurfacesThatCannotHoldTheFrameAreRefused) {
    auto c = connected();
    float frame[2 * 2 * 4] = {};
    platform_->surfacesFail = true;
    EXPECT_EQ(c->renderPlugin("a", frame, 2, 2, nullptr),
              std::optional<std::string>("film engine: could not allocate a 2×2 frame"));
    EXPECT_TRUE(c->cachedSurfaceKeys().empty());
    platform_->surfacesFail = false;
    // A row of two pixels needs 2 × 16 = 32 bytes, so rows of 16 cannot hold the frame.
    platform_->rowBytes = 16;
    EXPECT_EQ(c->renderPlugin("a", frame, 2, 2, nullptr),
              std::optional<std::string>("film engine: frame buffer is not mappable"));
    // Both refusals happen before a request is sent, so the engine never sees a surface it could
    // not use.
    EXPECT_TRUE(platform_->engine->received.empty());
}

TEST_F(VTFilmEngineClientTest, DiscoveryFollowsTheInstalledExtensions) {
    // One discovery run sees three states: two engines, none, and the first one again. The client
    // has to connect, disconnect and connect anew within a single call.
    platform_->sets = {{{"first.engine"}, {"second.engine"}}, {}, {{"first.engine"}}};
    auto c = client();
    c->discoverAndConnect();
    EXPECT_EQ(platform_->started, (std::vector<std::string>{"first.engine", "first.engine"}));
    EXPECT_EQ(newLines(), (std::vector<std::string>{"[FilmEngine] 2 film engines installed, using the first",
                                                    "[FilmEngine] connected: first.engine",
                                                    "[FilmEngine] no film engine extension installed",
                                                    "[FilmEngine] connected: first.engine"}));
    EXPECT_EQ(PBFilmEngineBridge::backend(), c);
    // The connection dropped when the extension went away no longer reports to the client.
    EXPECT_FALSE(platform_->connections[0]->interruption);

    // With no engine on offer the client must also take itself off the bridge, or callers would
    // keep a backend that cannot answer.
    platform_->sets = {{}};
    c->discoverAndConnect();
    EXPECT_EQ(PBFilmEngineBridge::backend(), nullptr);
    EXPECT_FALSE(c->isConnected());
}

TEST_F(VTFilmEngineClientTest, FailuresToDiscoverOrConnectLeaveTheClientUnconnected) {
    platform_->discoveryError = "The operation couldn’t be completed.";
    client()->discoverAndConnect();
    // Discovery, start and connection run in this order, so each error is removed before the next
    // is set. Otherwise the earlier step would fail again and hide the later one.
    platform_->discoveryError.reset();
    platform_->startError = "The extension process could not be launched.";
    platform_->sets = {{{"first.engine"}}};
    auto c = client();
    c->discoverAndConnect();
    platform_->startError.reset();
    platform_->connectionError = "No connection.";
    // The same client tries again, which shows that a failed attempt does not block the next one.
    c->discoverAndConnect();
    EXPECT_EQ(newLines(), (std::vector<std::string>{
                              "[FilmEngine] discovery failed: The operation couldn’t be completed.",
                              "[FilmEngine] connect failed: The extension process could not be launched.",
                              "[FilmEngine] connect failed: No connection."}));
    EXPECT_FALSE(c->isConnected());
    EXPECT_EQ(PBFilmEngineBridge::backend(), nullptr);
}

TEST_F(VTFilmEngineClientTest, AnInterruptedConnectionClearsTheBackendUntilTheNextSet) {
    auto c = connected({30.0, 30.0});
    // connected() has already used up its only set, so nothing reconnects the client after this.
    platform_->connections[0]->interrupt();
    EXPECT_EQ(newLines().back(), "[FilmEngine] connection interrupted");
    EXPECT_EQ(PBFilmEngineBridge::backend(), nullptr);
    EXPECT_FALSE(c->isConnected());
    EXPECT_EQ(c->setParam("gain", nullptr, "a"), std::optional<std::string>("Film engine not reachable"));
    EXPECT_TRUE(c->renderablePlugins().empty());
    // The calls after the interruption ended in the client. With the 30 s limits they must not
    // wait either.
    EXPECT_TRUE(platform_->engine->received.empty());
}

}  // namespace
}  // namespace vt
