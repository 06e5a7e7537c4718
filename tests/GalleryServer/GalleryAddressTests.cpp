// SPDX-License-Identifier: GPL-3.0-or-later
// What the server takes from a request before anything else sees it.
#include "BackendServers.h"

#include "Cloud/Postgres/PgConnection.h"
#include "GalleryServer/GalleryAddress.h"
#include "GalleryServer/GalleryRequestHandler.h"
#include "GalleryServer/GalleryServerOptions.h"
#include "GalleryServer/HTMLEscape.h"

#include <gtest/gtest.h>

namespace vt::gallery::test {
namespace {

// The checks here cover what reaches the gallery server from outside: record names, asset fields,
// environments, base addresses, command-line options, cloud settings, page text and If-None-Match
// values. Most call one function with good and bad input and compare the result, with no server
// running. Bad input mostly gives an empty result or a reason in words, while an unknown
// environment falls back to production. The last test is of another kind: it connects to a
// PostgreSQL server as the gallery's role and tries what that role may do.
TEST(GalleryAddress, OnlyUUIDsNameRecords) {
    EXPECT_EQ(GalleryAddress::recordName("6f9619ff-8b86-d011-b42d-00c04fc964ff"), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(GalleryAddress::recordName("6F9619FF-8B86-D011-B42D-00C04FC964FF"), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    // The entries ending in a slash and in G have the right 36 characters and fail on the last one
    // alone. The one with a newline is a valid name plus one character, so the whole string has to
    // be checked.
    for (const char* bad : {"", "6F9619FF8B86D011B42D00C04FC964FF", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}",
                            "6F9619FF-8B86-D011-B42D-00C04FC964F/", "../6F9619FF-8B86-D011-B42D-00C04FC9", "6F9619FF-8B86-D011-B42D-00C04FC964FG",
                            "6F9619FF-8B86-D011-B42D-00C04FC964FF\n"})
        EXPECT_FALSE(GalleryAddress::recordName(bad)) << bad;
}

TEST(GalleryAddress, FieldsEnvironmentsAndPorts) {
    // Which fields are served depends on the record type: coverThumb belongs to Gallery and the
    // image sizes to Photo, and neither type serves the other's.
    EXPECT_TRUE(GalleryAddress::isServedAssetField("Gallery", "coverThumb"));
    EXPECT_FALSE(GalleryAddress::isServedAssetField("Gallery", "image"));
    for (const char* field : {"image", "thumb", "thumb256", "image1024", "image2048"}) {
        EXPECT_TRUE(GalleryAddress::isServedAssetField("Photo", field)) << field;
        EXPECT_FALSE(GalleryAddress::isServedAssetField("VTAsset", field)) << field;
    }
    EXPECT_FALSE(GalleryAddress::isServedAssetField("Photo", "filename"));
    EXPECT_FALSE(GalleryAddress::isServedAssetField("Photo", "coverThumb"));

    // Only the exact word selects development. Another case, a trailing space or a short form
    // gives production, not an error.
    EXPECT_EQ(GalleryAddress::environment("development"), cloud::Environment::development);
    for (const char* other : {"", "production", "Development", "development ", "dev"})
        EXPECT_EQ(GalleryAddress::environment(other), cloud::Environment::production) << other;

    // Without a port the scheme decides, 80 or 443. The colons inside the brackets of an IPv6 host
    // are not taken for the port's. Port 0, a number above 65535, trailing characters and a scheme
    // other than these two give no port.
    const std::pair<const char*, std::optional<int>> ports[] = {
        {"http://127.0.0.1:8787", 8787}, {"http://example.com", 80}, {"https://example.com/photos", 443},
        {"http://[::1]:9000", 9000},     {"http://host:0", std::nullopt}, {"http://host:99999", std::nullopt},
        {"ftp://host:21", std::nullopt}, {"http://host:80x", std::nullopt}};
    for (const auto& [base, port] : ports) EXPECT_EQ(GalleryAddress::portOf(base), port) << base;
}

TEST(GalleryServerOptions, BadArgumentsAreNamed) {
    // 65536 is one more than the largest port, so it tests the upper bound exactly.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--port"}, "--port needs a value"},
        {{"--db-user"}, "--db-user needs a value"},
        {{"--port", "80x"}, "not a port: 80x"},
        {{"--port", "65536"}, "not a port: 65536"},
        {{"--verbose"}, "unknown argument: --verbose"},
    };
    for (const auto& [arguments, expected] : cases) {
        // A new string for each case, so a message left by the one before cannot pass for this
        // one's.
        std::string error;
        EXPECT_FALSE(GalleryServerOptions::parse(arguments, error));
        EXPECT_EQ(error, expected);
    }
    std::string error;
    // Port 0 is accepted here, where it asks the system for a free port to listen on, although
    // portOf refuses it in a base address.
    const auto options = GalleryServerOptions::parse({"--port", "0", "--db-user", "reader"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->port, 0);
    EXPECT_EQ(options->databaseRole, "reader");
}

// A cloud.json the gallery server cannot serve from is refused with the reason, before it would
// serve another store than the one the galleries are in.
TEST(GalleryServerOptions, SettingsItCannotServeFromAreNamed) {
    cloud::CloudSettings folder, server, postgres, withPassword;
    server.backend = cloud::CloudSettings::Backend::server;
    server.address = "photos.example.com:8443";
    postgres.backend = withPassword.backend = cloud::CloudSettings::Backend::postgresql;
    postgres.connection = "dbname=vantrel";
    withPassword.connection = "dbname=vantrel password=secret";
    EXPECT_EQ(GalleryServerOptions::problemWith(folder), std::nullopt);
    EXPECT_EQ(GalleryServerOptions::problemWith(postgres), std::nullopt);
    // Asserted first because the next line dereferences the result, which is empty when there is
    // no problem.
    ASSERT_TRUE(GalleryServerOptions::problemWith(server));
    EXPECT_NE(GalleryServerOptions::problemWith(server)->find("names a store server"), std::string::npos);
    ASSERT_TRUE(GalleryServerOptions::problemWith(withPassword));
    EXPECT_NE(GalleryServerOptions::problemWith(withPassword)->find("password"), std::string::npos);
}

// Bytes that are not valid UTF-8 each become U+FFFD: of the five bytes a, C0, BC, b, E2, three are
// replaced while a and b stay.
TEST(GalleryPageText, EscapingLeavesNoMarkupAndNoBrokenUTF8) {
    EXPECT_EQ(htmlEscaped("<script>alert('x')</script> & \"q\""),
              "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot;");
    EXPECT_EQ(htmlEscaped("Zürich — 東京"), "Zürich — 東京");
    // A stray lead byte or an overlong '<' cannot hide markup from the escaping.
    EXPECT_EQ(htmlEscaped(std::string("a\xC0\xBC" "b\xE2", 5)), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(GalleryPageText, IfNoneMatchListsAndWeakTags) {
    const std::string tag = "\"abc\"";
    EXPECT_TRUE(GalleryRequestHandler::matchesETag("\"abc\"", tag));
    // The match may be any entry of the list, and the weak prefix W/ is ignored.
    EXPECT_TRUE(GalleryRequestHandler::matchesETag("\"x\", W/\"abc\"", tag));
    EXPECT_TRUE(GalleryRequestHandler::matchesETag("*", tag));
    EXPECT_FALSE(GalleryRequestHandler::matchesETag("", tag));
    // The quotes are part of the tag, so the bare word does not match. The next case shows that
    // the whole tag is compared and not just its beginning.
    EXPECT_FALSE(GalleryRequestHandler::matchesETag("abc", tag));
    EXPECT_FALSE(GalleryRequestHandler::matchesETag("\"abcd\"", tag));
}

// The role the server reads PostgreSQL as cannot change anything, even when it asks to.
TEST(PostgresGalleryRole, ReadsPublicRecordsAndWritesNothing) {
    cloud::test::PostgresServer server;
    auto alice = server.open("alice");
    ASSERT_TRUE(alice);
    auto db = cloud::postgres::PgConnection::open(server.connection(), "vantrel_gallery");
    ASSERT_TRUE(db) << db.error().message;
    // The unqualified names below are looked up in this schema. Without it a write could fail
    // because its table was not found, which would say nothing about the role's rights.
    ASSERT_TRUE((*db)->exec("SET search_path TO vantrel_development"));
    auto zones = (*db)->prepare("SELECT count(*) FROM zones");
    ASSERT_TRUE(zones.step());
    // Only the public zone: nobody's private zones show.
    EXPECT_EQ(zones.integer(0), 1);
    EXPECT_FALSE((*db)->exec("SELECT * FROM users"));
    // A session may change this default for itself, and the role succeeds in doing so. The writes
    // below must therefore fail for lack of rights, not because the session is read-only.
    ASSERT_TRUE((*db)->exec("SET default_transaction_read_only = off"));
    // The two function calls are tried as well as plain statements, since a function can run with
    // its owner's rights and so write where the caller may not.
    for (const char* write : {"INSERT INTO zones (scope, owner, name) VALUES (2, 'x', 'y')",
                              "DELETE FROM records", "UPDATE zones SET seq = seq + 1",
                              "SELECT vt_asset_begin()", "SELECT vt_note_zone_changed(1, 0)"})
        EXPECT_FALSE((*db)->exec(write)) << write;
}

}  // namespace
}  // namespace vt::gallery::test
