// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Client/CloudSettings.h"
#include "Cloud/Client/DeviceTokenFile.h"
#include "Platform/Files/Paths.h"
#include "Platform/Foundation/SHA256.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vt::cloud::test {
namespace {

namespace fs = std::filesystem;

// Writes cloud settings to disk and checks what comes back from CloudSettings::load(): the
// backend, address, authority and refusal read from given JSON, and what an enrolment through
// rememberServer() leaves behind. The tests share the settings and token files at their fixed
// paths, so the fixture removes both before and after each test. In the enrolment test three
// enrolments follow one another on the same files, so the order of its steps matters.
class CloudSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        // The error_code overload keeps a failed removal from throwing out of the fixture.
        std::error_code ec;
        fs::remove(CloudSettings::file(), ec);
        fs::remove(DeviceTokenFile::file(), ec);
    }
};

TEST_F(CloudSettingsTest, ServerSettingsNameTheAddressAndTheAuthority) {
    const fs::path config = CloudSettings::file().parent_path();
    struct Case {
        const char* json;
        CloudSettings::Backend backend;
        const char* address;
        fs::path authority;
        bool refused;
    } cases[] = {
        {R"({"backend": "server", "address": "photos.example.com:8443", "ca": "/etc/vantrel/ca.pem"})",
         CloudSettings::Backend::server, "photos.example.com:8443", "/etc/vantrel/ca.pem", false},
        // A relative authority lies beside cloud.json, wherever the process runs.
        {R"({"backend": "server", "address": "photos.example.com:8443", "ca": "ca.pem"})",
         CloudSettings::Backend::server, "photos.example.com:8443", config / "ca.pem", false},
        {R"({"backend": "server", "address": "unix:/run/vantrel/store.sock"})", CloudSettings::Backend::server,
         "unix:/run/vantrel/store.sock", "", false},
        {R"({"backend": "server", "ca": "/etc/vantrel/ca.pem"})", CloudSettings::Backend::server, "",
         "/etc/vantrel/ca.pem", true},
        {R"({"accountFolder": "/srv/cloud"})", CloudSettings::Backend::embedded, "", "", false},
    };
    // Each round overwrites the same file and calls load() afresh, so no case sees the settings of
    // the one before.
    for (const Case& c : cases) {
        vt::test::writeFile(CloudSettings::file(), c.json);
        const CloudSettings settings = CloudSettings::load();
        EXPECT_EQ(settings.backend, c.backend) << c.json;
        EXPECT_EQ(settings.address, c.address) << c.json;
        EXPECT_EQ(settings.authority, c.authority) << c.json;
        EXPECT_EQ(!settings.refusal.empty(), c.refused) << c.json;
        if (c.refused) {
            // The case without an address is the refused one, and its message has to contain the
            // section's name.
            EXPECT_NE(settings.refusal.find(CloudSettings::serverSection), std::string::npos) << c.json;
        }
    }
}

TEST_F(CloudSettingsTest, AnEnrolmentKeepsTheTokenForTheUserAloneAndANewOneIsANewAccount) {
    // What the user set before stays; the store is the server from now on.
    vt::test::writeFile(CloudSettings::file(),
                        R"({"accountFolder": "/srv/cloud", "galleryBaseAddress": "https://photos.example.com"})");
    ::umask(022);  // what a desktop session usually has: new files readable by everyone
    ASSERT_FALSE(CloudSettings::rememberServer("unix:/run/vantrel/store.sock", "/etc/vantrel/ca.pem", "first-token"));
    const CloudSettings before = CloudSettings::load();
    EXPECT_EQ(before.backend, CloudSettings::Backend::server);
    EXPECT_EQ(before.address, "unix:/run/vantrel/store.sock");
    EXPECT_EQ(before.authority, "/etc/vantrel/ca.pem");
    // The earlier accountFolder no longer shows once the server is the backend, while the gallery
    // address is carried over.
    EXPECT_TRUE(before.accountFolder.empty());
    EXPECT_EQ(before.galleryBaseAddress, "https://photos.example.com");
    EXPECT_EQ(DeviceTokenFile::read(), "first-token");
    struct stat info {};
    ASSERT_EQ(::stat(DeviceTokenFile::file().c_str(), &info), 0);
    // Under umask 022 a file created with 0666 would come out as 0644, so 0600 shows that the
    // writer narrows the mode itself.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Enrolled again: the file is replaced whole, keeps its mode and leaves no temporary.
    ASSERT_FALSE(CloudSettings::rememberServer("unix:/run/vantrel/store.sock", "/etc/vantrel/ca.pem", "second-token"));
    ASSERT_EQ(::stat(DeviceTokenFile::file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    for (const auto& entry : fs::directory_iterator(DeviceTokenFile::file().parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    const CloudSettings after = CloudSettings::load();
    // Address and authority are the same in both; the token is what tells the two enrolments
    // apart.
    EXPECT_FALSE(after.sameAccount(before)) << "another enrolment may be another user";

    // Nothing the program shows or keeps elsewhere carries the token.
    EXPECT_EQ(after.deviceTokenDigest, platform::SHA256::hexHash("second-token"));
    for (const std::string& shown : {after.storeDescription(), after.signInAdvice()})
        EXPECT_EQ(shown.find("second-token"), std::string::npos) << shown;
    // The search is for the bare word, so a key named after the token would fail it as well as the
    // value second-token.
    EXPECT_EQ(vt::test::readFile(CloudSettings::file()).find("token"), std::string::npos);

    // The settings and the server's authority kept beside them are the user's alone from their
    // first write, not only once a later start has narrowed them.
    ASSERT_FALSE(CloudSettings::rememberServer("photos.example.com:8443", {}, "third-token",
                                               "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n"));
    // The third enrolment passes no authority path but the PEM text itself, which is kept under
    // authorityFileName beside the settings file. The umask is still 022 here.
    for (const fs::path& kept : {CloudSettings::file(), CloudSettings::file().parent_path() / CloudSettings::authorityFileName}) {
        ASSERT_EQ(::stat(kept.c_str(), &info), 0) << kept;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << kept;
    }
}

}  // namespace
}  // namespace vt::cloud::test
