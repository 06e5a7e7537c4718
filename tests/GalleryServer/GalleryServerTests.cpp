// SPDX-License-Identifier: GPL-3.0-or-later
// The gallery server as a browser meets it: the real program on port 0 over each back end,
// with galleries published into the public database as the publish flow leaves them.
#include "BackendServers.h"
#include "GalleryServerProcess.h"
#include "PostgresTestCluster.h"

#include "Cloud/Postgres/PgConnection.h"
#include "GalleryServer/PostgresGalleryStore.h"
#include "StoreProtocol/EnrolmentCode.h"

#include "Platform/Foundation/SHA256.h"
#include "Platform/Foundation/UUID.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <cctype>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <type_traits>

namespace vt::gallery::test {
namespace {

namespace fs = std::filesystem;
using cloud::Environment;
using cloud::test::EmbeddedServer;
using cloud::test::PostgresServer;
using cloud::test::StoreServerWithEmbedded;
using cloud::test::StoreServerWithPostgres;

// Runs the real gallery server over four kinds of store and checks its answers over HTTP. The
// fixture opens one back end for each environment, builds the cloud.json that suits the store,
// starts the process and points a client at its port. Tests write through the back ends and read
// through the client, or through a plain socket where the exact request matters, so a change can
// reach a page only by way of the store. Two tests run on PostgreSQL alone, because they disturb
// its notification channel.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The gallery server's home connected to the store server as the README says: the administrator
// made a user for it and a code, and `vantrel-gallery-server enrol` did the rest. Its cloud.json.
template <class StoreServer>
std::string enrolledGalleryServer(StoreServer& server, const fs::path& home) {
    // EXPECT is used throughout this function because it returns a string, and the ASSERT macros
    // compile only in functions returning void. A failed step is recorded and the rest still runs.
    EXPECT_TRUE(server.registry().addUser({"gallery", "gallery@example.com", "", "Gallery Server"}));
    const std::string code = storeserver::Secrets::newEnrolmentCode();
    // The registry receives just the hash, good for one hour, while the code itself goes to the
    // child. Both start from the normalized form, so what the child presents can match what was
    // stored.
    EXPECT_TRUE(server.registry().addEnrolmentCode("gallery", storeserver::Secrets::hashed(storeserver::Secrets::normalizedEnrolmentCode(code)),
                                                   std::chrono::system_clock::now() + std::chrono::hours(1)));
    // The fingerprint of the server's authority certificate travels inside the enrolment text,
    // next to the code.
    const auto fingerprint = storeprotocol::certificateFingerprint(contents(server.authority()));
    EXPECT_TRUE(fingerprint);
    const storeprotocol::EnrolmentCode handedOver{storeserver::Secrets::normalizedEnrolmentCode(code), fingerprint.value_or("")};
    // These are the folders GalleryServerProcess will use for the same home. The cloud.json that
    // enrolment leaves there is read back below, and the constructor later writes the same text to
    // the same place.
    cloud::test::ChildProcess enrol({VANTREL_GALLERY_SERVER, "enrol", server.address(), handedOver.text()},
                                    {{"HOME", home.string()},
                                     {"XDG_CONFIG_HOME", (home / "config").string()},
                                     {"XDG_DATA_HOME", (home / "data").string()},
                                     {"XDG_CACHE_HOME", (home / "cache").string()}},
                                    true);
    std::string said;
    // Reads up to the first empty line. The text serves only to explain a non-zero exit status in
    // the check that follows.
    for (std::string line = enrol.readLine(); !line.empty(); line = enrol.readLine()) said += line + "\n";
    EXPECT_EQ(enrol.wait(), 0) << said;
    return contents(home / "config" / "Plumbrook" / "cloud.json");
}

// Gives each test a store, two temporary folders, a server process and a client of its own. Server
// must offer open() for a user and an environment; what else it needs depends on the branch SetUp
// takes for it.
template <class Server>
class GalleryServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both back ends belong to the same user and differ only in environment, so what one shows
        // and the other does not is down to the environment.
        publisher = server.open("alice", Environment::production);
        developer = server.open("alice", Environment::development);
        ASSERT_TRUE(publisher && developer);
        std::string json;
        // The branches not taken are discarded at compile time, so a store type needs connection()
        // or root() only if its own branch calls it.
        if constexpr (std::is_same_v<Server, PostgresServer>)
            json = R"({"backend": "postgresql", "connection": ")" + server.connection() + R"("})";
        else if constexpr (std::is_same_v<Server, StoreServerWithEmbedded> || std::is_same_v<Server, StoreServerWithPostgres>)
            json = enrolledGalleryServer(server, home.path());
        else
            json = R"({"accountFolder": ")" + server.root().string() + R"("})";
        process = std::make_unique<GalleryServerProcess>(home.path(), json);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // client for port 0.
        ASSERT_NE(process->port(), 0) << "the gallery server did not start";
        client = std::make_unique<httplib::Client>("127.0.0.1", process->port());
    }

    PublishedGallery publish(cloud::CloudBackend& backend, const std::string& title) {
        // The saving order c, a, b differs from the sort order on purpose. In the result photos[0]
        // is the red a.jpg, photos[1] the green b.jpg and photos[2] the blue c.jpg, and the tests
        // index them that way.
        const std::vector<PhotoSpec> photos{{"c.jpg", {0, 0, 255}, 2}, {"a.jpg", {255, 0, 0}, 0}, {"b.jpg", {0, 200, 0}, 1}};
        auto published = publishGallery(backend, work.path(), title, photos);
        EXPECT_TRUE(published);
        return published.value_or(PublishedGallery{});
    }

    // The publisher gives the gallery a new title; false when the save fails.
    bool retitle(const PublishedGallery& gallery, const std::string& title) {
        // The record is built from the gallery's name alone, without reading the stored one first,
        // and carries nothing but the new title.
        cloud::Record retitled("Gallery", cloud::RecordID(gallery.name));
        retitled.set("title", title);
        cloud::ModifyRequest request;
        request.recordsToSave = {retitled};
        request.savePolicy = cloud::SavePolicy::allKeys;
        return !publisher->modifyRecords(cloud::DatabaseScope::publicScope, request).error;
    }

    // Members are destroyed in reverse order, so the client, the process and the back ends go
    // before the temporary folders and the store they work on. Keep the server first.
    Server server;
    vt::test::TempDir home;
    vt::test::TempDir work;
    std::shared_ptr<cloud::CloudBackend> publisher;
    std::shared_ptr<cloud::CloudBackend> developer;
    std::unique_ptr<GalleryServerProcess> process;
    std::unique_ptr<httplib::Client> client;
};

// The store server's types read through the server, as a device of a user of its own, with each
// storage behind it.
using Servers = ::testing::Types<EmbeddedServer, PostgresServer, StoreServerWithEmbedded, StoreServerWithPostgres>;
// Each TYPED_TEST below runs once for every type in the list. The fixture is then a dependent base
// class, which is why the tests reach its members through this->.
TYPED_TEST_SUITE(GalleryServerTest, Servers);

TYPED_TEST(GalleryServerTest, APageShowsTheGalleryEscapedWithItsPhotosInSortOrder) {
    const PublishedGallery gallery = this->publish(*this->publisher, "<script>x</script> & \"friends\"");
    auto page = this->client->Get("/gallery/?g=" + gallery.name);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page->get_header_value("Content-Security-Policy"), "default-src 'self'");
    EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
    const std::string& html = page->body;
    // The raw tag must be absent and the escaped heading present: either check alone would pass a
    // page that printed the title both ways or not at all.
    EXPECT_EQ(html.find("<script>x"), std::string::npos);
    EXPECT_NE(html.find("<h1>&lt;script&gt;x&lt;/script&gt; &amp; &quot;friends&quot;</h1>"), std::string::npos) << html;
    EXPECT_NE(html.find("<p class=\"count\">3 photos</p>"), std::string::npos);
    EXPECT_NE(html.find("2024-05-01 14:03 UTC"), std::string::npos);
    // The preview address is absolute and names port 8787, although the process was started with
    // port 0, so it does not follow the port the server listens on.
    EXPECT_NE(html.find("<meta property=\"og:image\" content=\"http://127.0.0.1:8787/gallery/asset/" + gallery.name + "/coverThumb\">"),
              std::string::npos);
    // The grid follows sortOrder, not the order the records were saved in.
    std::size_t previous = 0;
    for (const auto& photo : gallery.photos) {
        const std::size_t at = html.find("src=\"asset/" + photo.recordName + "/thumb\"");
        // This has to come before the position check: a missing photo gives npos, the largest
        // value, which would pass as coming after the previous one.
        ASSERT_NE(at, std::string::npos);
        EXPECT_GT(at, previous);
        previous = at;
        // The widths match the files publishGallery makes, 256 pixels for thumb256 and 512 for
        // thumb.
        EXPECT_NE(html.find("srcset=\"asset/" + photo.recordName + "/thumb256 256w, asset/" + photo.recordName + "/thumb 512w\""),
                  std::string::npos);
        EXPECT_NE(html.find("<section class=\"full\" id=\"p-" + photo.recordName + "\">"), std::string::npos);
    }
}

TYPED_TEST(GalleryServerTest, UnknownGalleriesAre404AndMalformedAddresses400) {
    const PublishedGallery gallery = this->publish(*this->publisher, "Alps");
    // A well-formed name that no record bears, which is answered with 404. The malformed names
    // further down get 400 instead.
    auto gone = this->client->Get("/gallery/?g=6F9619FF-8B86-D011-B42D-00C04FC964FF");
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 404);
    EXPECT_NE(gone->body.find("This gallery no longer exists"), std::string::npos);
    // A Photo record is no gallery.
    EXPECT_EQ(this->client->Get("/gallery/?g=" + gallery.photos[0].recordName)->status, 404);
    // None of these has a plain UUID where the name belongs. It is missing, empty, a word or a
    // path, and in one case a real UUID is followed by encoded text that decodes to ' OR 1=1--.
    for (const char* bad : {"/gallery/", "/gallery/?g=", "/gallery/?g=alps", "/gallery/?g=../../cloud.sqlite",
                            "/gallery/?g=6F9619FF-8B86-D011-B42D-00C04FC964FF%27%20OR%201=1--",
                            "/gallery/asset/x/image", "/gallery/asset/%2E%2E/image"}) {
        auto answer = this->client->Get(bad);
        ASSERT_TRUE(answer) << bad;
        EXPECT_EQ(answer->status, 400) << bad;
    }
    // Nothing is listed, whatever folder is asked for, and no path leaves the asset routes.
    for (const char* listing : {"/", "/gallery", "/gallery/asset/", "/gallery/asset/6F9619FF-8B86-D011-B42D-00C04FC964FF/",
                                "/gallery/asset/..%2Fcloud.sqlite/image", "/gallery/../cloud.sqlite"}) {
        auto answer = this->client->Get(listing);
        ASSERT_TRUE(answer) << listing;
        EXPECT_EQ(answer->status, 404) << listing;
    }
    // The deleted gallery's page says so.
    cloud::ModifyRequest removal;
    removal.recordIDsToDelete = {cloud::RecordID(gallery.name)};
    ASSERT_FALSE(this->publisher->modifyRecords(cloud::DatabaseScope::publicScope, removal).error);
    EXPECT_EQ(this->client->Get("/gallery/?g=" + gallery.name)->status, 404);
    // Only the gallery record was deleted. Its photos refer to it with deleteSelf, so they go with
    // it and their assets stop being served too.
    EXPECT_EQ(this->client->Get("/gallery/asset/" + gallery.photos[0].recordName + "/thumb")->status, 404);
}

TYPED_TEST(GalleryServerTest, EnvDevelopmentReadsTheOtherNamespace) {
    const PublishedGallery live = this->publish(*this->publisher, "Live");
    const PublishedGallery draft = this->publish(*this->developer, "Draft");
    EXPECT_EQ(this->client->Get("/gallery/?g=" + live.name)->status, 200);
    // Each gallery exists in one namespace only. Without env the server looks in production, so
    // the live gallery is found by default and the draft only when development is asked for.
    EXPECT_EQ(this->client->Get("/gallery/?g=" + live.name + "&env=development")->status, 404);
    EXPECT_EQ(this->client->Get("/gallery/?g=" + draft.name)->status, 404);
    // The value is compared with its case: "Development" does not select the development
    // namespace, so the draft stays unknown.
    EXPECT_EQ(this->client->Get("/gallery/?g=" + draft.name + "&env=Development")->status, 404);
    auto page = this->client->Get("/gallery/?g=" + draft.name + "&env=development");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // Its assets are asked for in the same namespace.
    const std::string thumb = "asset/" + draft.photos[0].recordName + "/thumb?env=development";
    EXPECT_NE(page->body.find(thumb), std::string::npos);
    // The page's links are relative to /gallery/, so the piece of HTML just found becomes a full
    // path with that prefix. The next check drops the query and gets 404, because this photo
    // exists only in development.
    EXPECT_EQ(this->client->Get("/gallery/" + thumb)->body, contents(draft.photos[0].thumb));
    EXPECT_EQ(this->client->Get("/gallery/asset/" + draft.photos[0].recordName + "/thumb")->status, 404);
}

TYPED_TEST(GalleryServerTest, AssetsAreTheUploadedBytesWithTheirHashAsETag) {
    const PublishedGallery gallery = this->publish(*this->publisher, "Alps");
    const PublishedPhoto& photo = gallery.photos[1];
    auto image = this->client->Get("/gallery/asset/" + photo.recordName + "/image");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->status, 200);
    EXPECT_EQ(image->body, contents(photo.image));
    EXPECT_EQ(image->get_header_value("Content-Type"), "image/jpeg");
    // The expected tag is worked out from the file on disk, not from the answer. The double quotes
    // are part of an ETag's value and must be sent back with it.
    const std::string etag = "\"" + platform::SHA256::hexHash(contents(photo.image)) + "\"";
    EXPECT_EQ(image->get_header_value("ETag"), etag);
    EXPECT_EQ(image->get_header_value("X-Content-Type-Options"), "nosniff");

    auto again = this->client->Get("/gallery/asset/" + photo.recordName + "/image", {{"If-None-Match", etag}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    EXPECT_TRUE(again->body.empty());
    // The header may carry a list. The weak tag "x" matches nothing, but the real tag after it
    // does, so the answer is still 304; a list holding just a stale tag gets the full file again.
    EXPECT_EQ(this->client->Get("/gallery/asset/" + photo.recordName + "/image", {{"If-None-Match", "W/\"x\", " + etag}})->status, 304);
    EXPECT_EQ(this->client->Get("/gallery/asset/" + photo.recordName + "/image", {{"If-None-Match", "\"stale\""}})->status, 200);

    // The cover is the thumb of the first photo in sort order, a.jpg, although c.jpg was saved
    // before it.
    auto cover = this->client->Get("/gallery/asset/" + gallery.name + "/coverThumb");
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->body, contents(gallery.photos[0].thumb));
    // Only the six asset fields, each of its own record type, are served.
    for (const std::string& path : {"/gallery/asset/" + photo.recordName + "/filename", "/gallery/asset/" + photo.recordName + "/coverThumb",
                                    "/gallery/asset/" + gallery.name + "/image", "/gallery/asset/" + photo.recordName + "/image2048",
                                    "/gallery/asset/" + photo.recordName + "/gallery"})
        EXPECT_EQ(this->client->Get(path)->status, 404) << path;
}

// The server reads on its own: the program that published may have quit long ago.
TYPED_TEST(GalleryServerTest, AGalleryIsServedWhileNoProgramHasTheStoreOpen) {
    const PublishedGallery gallery = this->publish(*this->publisher, "Alps");
    // These are the fixture's only handles on the store. Once both are gone, the answers below
    // rest on what the child process reads by itself.
    this->publisher.reset();
    this->developer.reset();
    auto page = this->client->Get("/gallery/?g=" + gallery.name);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(this->client->Get("/gallery/asset/" + gallery.photos[2].recordName + "/thumb")->body, contents(gallery.photos[2].thumb));
}

// Pages are kept rendered; whatever the publisher changes shows in the very next answer.
TYPED_TEST(GalleryServerTest, EveryChangeOfThePublisherReachesTheNextRequest) {
    const PublishedGallery gallery = this->publish(*this->publisher, "Alps");
    const std::string path = "/gallery/?g=" + gallery.name;
    // Folds status and body into one string, so a page that is gone compares as "status 404" and a
    // request without an answer as "status none".
    auto html = [&] {
        auto page = this->client->Get(path);
        return page && page->status == 200 ? page->body : std::string("status ") + (page ? std::to_string(page->status) : "none");
    };
    const std::string first = html();
    ASSERT_NE(first.find("<h1>Alps</h1>"), std::string::npos) << first;
    // Asking twice before the first change gives the server a chance to keep the page, so the
    // checks below also cover a kept page going out of date.
    EXPECT_EQ(html(), first);

    // The assertion inside returns from this lambda only. A failed save is reported, but the test
    // carries on with the next step.
    auto save = [&](std::vector<cloud::Record> records, std::vector<cloud::RecordID> deletions = {}) {
        cloud::ModifyRequest request;
        request.recordsToSave = std::move(records);
        request.recordIDsToDelete = std::move(deletions);
        request.savePolicy = cloud::SavePolicy::allKeys;
        ASSERT_FALSE(this->publisher->modifyRecords(cloud::DatabaseScope::publicScope, request).error);
    };
    cloud::Record retitled("Gallery", cloud::RecordID(gallery.name));
    retitled.set("title", std::string("Dolomites"));
    save({retitled});
    const std::string renamed = html();
    EXPECT_NE(renamed.find("<h1>Dolomites</h1>"), std::string::npos) << renamed;
    // The retitled record held no photo count, so this also shows that a new title leaves the
    // number of photos alone.
    EXPECT_NE(renamed.find("3 photos"), std::string::npos);

    save({}, {cloud::RecordID(gallery.photos[1].recordName)});
    const std::string fewer = html();
    EXPECT_NE(fewer.find("2 photos"), std::string::npos) << fewer;
    // The count could change while the picture stayed, so the deleted photo's name must be gone
    // from the page as well.
    EXPECT_EQ(fewer.find(gallery.photos[1].recordName), std::string::npos);

    cloud::Record added("Photo", cloud::RecordID(UUID::random().string()));
    added.set("gallery", cloud::Reference{cloud::RecordID(gallery.name), cloud::Reference::Action::deleteSelf});
    added.set("thumb", cloud::Asset(gallery.photos[0].thumb));
    added.set("filename", std::string("late.jpg"));
    // Lower than the smallest sort order published, 0, so the photo saved last has to be shown
    // first.
    added.set("sortOrder", std::int64_t{-1});
    save({added});
    const std::string more = html();
    EXPECT_NE(more.find("3 photos"), std::string::npos) << more;
    // A page without the new photo fails here too: find gives npos for it, which is not less than
    // a real position.
    EXPECT_LT(more.find("asset/" + added.recordID().recordName + "/thumb"), more.find("asset/" + gallery.photos[0].recordName + "/thumb"));

    save({}, {cloud::RecordID(gallery.name)});
    EXPECT_EQ(html(), "status 404");
}

// Whatever a raw client writes, a page kept for one namespace is no answer in the other, and
// one its publisher took down is gone.
TYPED_TEST(GalleryServerTest, ARawClientGetsNoKeptPageItMayNotSee) {
    const PublishedGallery live = this->publish(*this->publisher, "Live");
    const PublishedGallery draft = this->publish(*this->developer, "Draft");
    // Sends the request line exactly as written, on a new connection for each call, and returns
    // headers and body together. A failed connection gives an empty string, which no check below
    // accepts.
    auto ask = [&](const std::string& request) {
        std::string answer;
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(this->process->port()));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Ends a read that gets no data for five seconds, so a server that does not answer fails
        // the test instead of hanging it.
        timeval timeout{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            // With Connection: close the server ends the connection after its answer. That end is
            // what the reading loop waits for, since it does not look at the content length.
            const std::string bytes = request + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
            (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            char buffer[16384];
            for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fd);
        return answer;
    };
    // Both pages are kept once asked for.
    for (int i = 0; i < 2; ++i) {
        // The second round can be answered from the pages kept in the first, and both namespaces
        // then have one before the mixed requests begin.
        EXPECT_NE(ask("GET /gallery/?g=" + live.name).find("<h1>Live</h1>"), std::string::npos);
        EXPECT_NE(ask("GET /gallery/?g=" + draft.name + "&env=development").find("<h1>Draft</h1>"), std::string::npos);
    }
    // The draft must be found by its name in lower case as well, so a page's name does not depend
    // on the case of its letters.
    std::string lowerDraft = draft.name;
    for (char& c : lowerDraft) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // When a parameter is repeated the first one counts: production before development hides the
    // draft, and the live name before the draft's shows the live page. %64 is an encoded d, so the
    // last case does ask for development.
    const struct {
        std::string request;
        const char* shows;  // nullptr: the gallery-gone answer
    } cases[] = {
        {"GET /gallery/?g=" + draft.name, nullptr},
        {"GET /gallery/?g=" + draft.name + "&env=Development", nullptr},
        {"GET /gallery/?g=" + draft.name + "&env=production", nullptr},
        {"GET /gallery/?env=production&env=development&g=" + draft.name, nullptr},
        {"HEAD /gallery/?g=" + draft.name, nullptr},
        {"GET /gallery/?g=" + live.name + "&env=development", nullptr},
        {"GET /gallery/?g=" + live.name + "&g=" + draft.name, "<h1>Live</h1>"},
        {"GET /gallery/?g=" + lowerDraft + "&env=%64evelopment", "<h1>Draft</h1>"},
    };
    for (const auto& c : cases) {
        const std::string answer = ask(c.request);
        SCOPED_TRACE(c.request);
        // Searching backwards from position 0 can match only at the very start, so this tests the
        // status line and not text further on.
        EXPECT_EQ(answer.rfind(c.shows ? "HTTP/1.1 200" : "HTTP/1.1 404", 0), 0u) << answer.substr(0, 200);
        // Both titles are checked in each case, so an answer with the right page and a trace of
        // the other one fails. Where shows is null neither may appear, and the null is tested
        // before a string_view is made from it.
        for (const char* title : {"<h1>Live</h1>", "<h1>Draft</h1>"})
            EXPECT_EQ(answer.find(title) != std::string::npos, c.shows && std::string_view(c.shows) == title) << title;
    }
    // Taken down in production: its kept page goes, the draft's stays.
    cloud::ModifyRequest removal;
    removal.recordIDsToDelete = {cloud::RecordID(live.name)};
    ASSERT_FALSE(this->publisher->modifyRecords(cloud::DatabaseScope::publicScope, removal).error);
    // Both pages were kept at this point, so the pair of checks shows that a deletion in one
    // namespace reaches its own page and leaves the other namespace's page in place.
    EXPECT_EQ(ask("GET /gallery/?g=" + live.name).rfind("HTTP/1.1 404", 0), 0u);
    EXPECT_NE(ask("GET /gallery/?g=" + draft.name + "&env=development").find("<h1>Draft</h1>"), std::string::npos);
}

// Signals given while the server's listening connection is gone are lost to it: until it
// listens again, every page is read from the store.
using PostgresGalleryServerTest = GalleryServerTest<PostgresServer>;
TEST_F(PostgresGalleryServerTest, APageIsReadAfreshWhileTheChangeChannelIsLost) {
    const PublishedGallery gallery = this->publish(*this->publisher, "Alps");
    const std::string path = "/gallery/?g=" + gallery.name;
    // Asked twice so that the page can be kept before the listening connection is cut.
    for (int i = 0; i < 2; ++i) ASSERT_NE(this->client->Get(path)->body.find("<h1>Alps</h1>"), std::string::npos);

    auto admin = cloud::postgres::PgConnection::open(this->server.connection(), cloud::test::PostgresTestCluster::adminRole);
    ASSERT_TRUE(admin);
    // Only the listening connection: its last statement is its look for withheld signals or a LISTEN.
    auto ended = (*admin)->prepare("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE usename = ? "
                                   "AND (query LIKE '%vt_withheld_since%' OR query LIKE 'LISTEN%')");
    // Limiting the search to the gallery server's role also leaves out this very statement: its
    // own text contains the patterns it looks for, but it runs under the admin role.
    ended.bind(1, std::string(PostgresGalleryStore::defaultRole));
    ASSERT_TRUE(ended.step());
    // Exactly one connection must have been ended. With none the channel would still work, and the
    // changes below would prove nothing about its loss.
    ASSERT_EQ(ended.integer(0), 1);

    // Two changes in a row show that the page read after the first is not handed out again after
    // the second.
    for (const char* title : {"Dolomites", "Carnic Alps"}) {
        ASSERT_TRUE(this->retitle(gallery, title));
        auto page = this->client->Get(path);
        ASSERT_TRUE(page);
        EXPECT_NE(page->body.find(std::string("<h1>") + title + "</h1>"), std::string::npos) << page->body.substr(0, 300);
    }
}

// A listener that never reads holds the server's notification queue past the store's share (a
// superuser's, which the store leaves alone): a publisher's change is then not signalled, and
// the server learns of it from the note the store leaves instead, so the page is read afresh.
TEST_F(PostgresGalleryServerTest, AChangeMadeWhileTheSignalQueueIsHeldIsServed) {
    const PublishedGallery gallery = this->publish(*this->publisher, "Alps");
    const std::string path = "/gallery/?g=" + gallery.name;
    for (int i = 0; i < 2; ++i) ASSERT_NE(this->client->Get(path)->body.find("<h1>Alps</h1>"), std::string::npos);

    auto admin = cloud::postgres::PgConnection::open(this->server.connection(), cloud::test::PostgresTestCluster::adminRole);
    auto stalled = cloud::postgres::PgConnection::open(this->server.connection(), cloud::test::PostgresTestCluster::adminRole);
    // The listener must be registered before the flood below, since PostgreSQL delivers
    // notifications only to sessions already listening. Nothing in the test reads from it again.
    ASSERT_TRUE(admin && stalled && (*stalled)->exec("LISTEN crowd"));
    this->server.setLimits({{"notify_queue_share", 0.0001}});
    // Some 7,900 characters each keep the payloads under PostgreSQL's limit of 8000 bytes, and 500
    // of them come to about 3.95 MB. The number in front makes each one different, because equal
    // notifications within a transaction are folded into one.
    ASSERT_TRUE((*admin)->exec("SELECT count(pg_notify('crowd', g || repeat('x', 7900))) FROM generate_series(1, 500) g"));
    bool held = false;
    for (int i = 0; i < 100000 && !held; ++i) {
        // The threshold repeats the notify_queue_share set above, so the two have to change
        // together. The loop gives up after 100000 looks.
        auto usage = (*admin)->prepare("SELECT pg_notification_queue_usage() >= 0.0001");
        held = usage.step() && usage.text(0) == "t";
    }
    // If the queue were not held, the change could be signalled in the usual way and the test
    // would pass without touching the case it is for.
    ASSERT_TRUE(held);

    ASSERT_TRUE(this->retitle(gallery, "Dolomites"));
    auto page = this->client->Get(path);
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("<h1>Dolomites</h1>"), std::string::npos) << page->body.substr(0, 300);
}

// A RAW original starts like a TIFF file; a browser is never told it is an image.
TYPED_TEST(GalleryServerTest, ARawOriginalIsServedAsADownload) {
    const fs::path raw = this->work.path() / "IMG_0001.CR2";
    // The length is given because the literal contains zero bytes; without it the string would end
    // after "II*". With the 4096 filler bytes the file comes to 4108.
    vt::test::writeFile(raw, std::string("II*\0\x10\0\0\0CR\x02\0", 12) + std::string(4096, '\x7f'));
    cloud::Record photo("Photo", cloud::RecordID("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    // The record has no gallery reference and is never shown on a page here: the asset is asked
    // for directly by the record's fixed name.
    photo.set("image", cloud::Asset(raw));
    photo.set("thumb", cloud::Asset(writeSolidJPEG(this->work.path() / "t.jpg", 64, 64, 1, 2, 3)));
    cloud::ModifyRequest save;
    save.recordsToSave = {photo};
    ASSERT_FALSE(this->publisher->modifyRecords(cloud::DatabaseScope::publicScope, save).error);
    auto original = this->client->Get("/gallery/asset/6F9619FF-8B86-D011-B42D-00C04FC964FF/image");
    ASSERT_TRUE(original);
    EXPECT_EQ(original->status, 200);
    // The same field came back as image/jpeg for a JPEG file in the asset test, so the type
    // follows the file and not the field. Together with the attachment header it makes a browser
    // save the file instead of showing it.
    EXPECT_EQ(original->get_header_value("Content-Type"), "application/octet-stream");
    EXPECT_EQ(original->get_header_value("Content-Disposition"), "attachment");
    EXPECT_EQ(original->body, contents(raw));
}

}  // namespace
}  // namespace vt::gallery::test
