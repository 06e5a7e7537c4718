// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Client/CloudSettings.h"
#include "Cloud/Client/DeviceTokenFile.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "StoreProtocol/EnrolmentCode.h"
#include "StoreServer/Accounts/SQLiteAccountRegistry.h"
#include "StoreServer/Accounts/Secrets.h"
#include "StoreServer/Server/StoreServer.h"
#include "StoreServer/Storage/EmbeddedStorageProvider.h"
#include "StoreServer/Tls/SelfMadeCertificates.h"
#include "Sync/UI/Settings/ServerEnrolmentDialog.h"
#include "support/TestEnvironment.h"
#include "support/UITestApplication.h"

#include <QCoreApplication>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <set>

#include <sys/stat.h>

namespace vt::test {
namespace {

namespace fs = std::filesystem;
using cloud::remote::DeviceEnrolment;
using cloud::remote::ServerFailure;

// Drives ServerEnrolmentDialog the way a person would, by filling its fields and clicking Connect,
// then checks both what the dialog shows and what it wrote to disk. Three tests hand it an
// enrolment function that answers at once, so the outcome is there as soon as click() returns. The
// fourth uses the dialog's own enrolment against a server on the loopback address and has to run
// the main queue and Qt's events until an answer arrives. Settings, token and authority file have
// fixed paths shared by all tests, so they are removed before and after each one.
class ServerEnrolmentDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before the first widget is built.
        uiTestApplication();
        clear();
    }
    void TearDown() override { clear(); }
    static void clear() {
        // With an error code, a removal that fails does not throw out of SetUp or TearDown; a file
        // that is not there is no error at all.
        std::error_code ec;
        fs::remove(cloud::CloudSettings::file(), ec);
        fs::remove(cloud::DeviceTokenFile::file(), ec);
        fs::remove(cloud::CloudSettings::file().parent_path() / cloud::CloudSettings::authorityFileName, ec);
    }

    // A dialog whose enrolment answers at once with `outcome`, keeping what was asked.
    std::unique_ptr<ServerEnrolmentDialog> dialogAnswering(ServerEnrolmentDialog::Outcome outcome) {
        // The lambda keeps a pointer to the fixture, so the dialog must not outlive the test. It
        // calls `done` before returning, which means the dialog has to cope with an answer
        // arriving inside its own click handler.
        return std::make_unique<ServerEnrolmentDialog>([this, outcome](ServerEnrolmentDialog::Request request, auto done) {
            asked = request;
            done(outcome);
        });
    }
    static void fill(ServerEnrolmentDialog& dialog, const char* address, const char* authority, const char* code) {
        // The object names tie the tests to the dialog: findChild returns null for a name it does
        // not find, so renaming a field there means renaming it here.
        dialog.findChild<QLineEdit*>("field.address")->setText(address);
        dialog.findChild<QLineEdit*>("field.authority")->setText(authority);
        dialog.findChild<QLineEdit*>("field.code")->setText(code);
    }

    // Stays empty until the dialog really asks for an enrolment, so it also tells whether Connect
    // got that far.
    std::optional<ServerEnrolmentDialog::Request> asked;
};

TEST_F(ServerEnrolmentDialogTest, SaysPlainlyWhatWentWrongAndWritesNothing) {
    const std::string address = "photos.example.com:8443";
    struct Case {
        ServerFailure failure;
        // A fragment that must appear in the shown problem; the rest of the wording is free to
        // change.
        const char* says;
    } cases[] = {
        {ServerFailure::unreachable, "cannot be reached"},
        {ServerFailure::certificateNotTrusted, "its certificate is not signed by the authority file"},
        {ServerFailure::codeRejected, "unknown, already used or expired"},
        {ServerFailure::deviceRevoked, "revoked"},
    };
    for (const Case& c : cases) {
        auto dialog = dialogAnswering(DeviceEnrolment::Failed{c.failure, cloud::remote::describe(c.failure, address)});
        // The blanks around the address imitate a careless paste.
        fill(*dialog, " photos.example.com:8443 ", "/etc/vantrel/ca.pem", "ABCD-EFGH");
        dialog->findChild<QPushButton*>("button.connect")->click();
        EXPECT_NE(dialog->problem().toStdString().find(c.says), std::string::npos) << dialog->problem().toStdString();
        // A dialog that was never closed has the result Rejected, so this only says that the
        // failure did not accept it.
        EXPECT_NE(dialog->result(), QDialog::Accepted);
        EXPECT_TRUE(dialog->findChild<QPushButton*>("button.connect")->isEnabled()) << "the person may try again";
        EXPECT_FALSE(fs::exists(cloud::CloudSettings::file())) << c.says;
        EXPECT_FALSE(fs::exists(cloud::DeviceTokenFile::file())) << c.says;
    }
    // The texts tell the failures apart.
    std::set<std::string> texts;
    for (const Case& c : cases) texts.insert(cloud::remote::describe(c.failure, address));
    // The set merges equal texts, so four entries mean that no two failures read alike.
    EXPECT_EQ(texts.size(), std::size(cases));
}

TEST_F(ServerEnrolmentDialogTest, ASuccessfulEnrolmentNamesTheServerAndKeepsTheTokenPrivate) {
    auto dialog = dialogAnswering(DeviceEnrolment::Enrolled{"the-device-token", "d1", "alice"});
    EXPECT_FALSE(dialog->findChild<QPushButton*>("button.connect")->isEnabled()) << "nothing to connect with yet";
    // The address names a local socket and the authority stays empty, so Connect must work without
    // an authority file. The blanks around address and code have to be gone from the request and
    // from the saved settings.
    fill(*dialog, " unix:/run/vantrel/store.sock", "", " ABCD-EFGH ");
    dialog->findChild<QPushButton*>("button.connect")->click();
    // Ends the test if nothing was asked, since the next lines dereference the request.
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->address, "unix:/run/vantrel/store.sock");
    EXPECT_EQ(asked->code, "ABCD-EFGH");
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(dialog->problem().isEmpty());

    const auto settings = cloud::CloudSettings::load();
    EXPECT_EQ(settings.backend, cloud::CloudSettings::Backend::server);
    EXPECT_EQ(settings.address, "unix:/run/vantrel/store.sock");
    EXPECT_EQ(cloud::DeviceTokenFile::read(), "the-device-token");
    struct stat info {};
    ASSERT_EQ(::stat(cloud::DeviceTokenFile::file().c_str(), &info), 0);
    // The mask drops the file type bits from st_mode, leaving the permissions: read and write for
    // the owner, nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The code exactly as `vantrel-store device code` prints it, with the real enrolment against a
// throw-away server: no authority file is asked for, and the settings trust the authority the
// code names, kept beside them.
TEST_F(ServerEnrolmentDialogTest, TakesTheCodeAsTheAdministratorPrintsItWithoutAnAuthorityFile) {
    // Declared first, so it is destroyed last, after the server and the registry that keep their
    // files in it.
    TempDir data;
    auto opened = storeserver::SQLiteAccountRegistry::open(data.path());
    ASSERT_TRUE(opened);
    // Shared between the server and this test, so a user or code added here is known to the
    // running server.
    std::shared_ptr<storeserver::AccountRegistry> registry = std::move(*opened);
    ASSERT_TRUE(registry->addUser({"alice", "alice@example.com", "", "Alice Tester"}));
    // The certificate has to name the address the client connects to, or its check of the host
    // would fail.
    auto tls = storeserver::SelfMadeCertificates::ensure(data.path() / "tls", {"127.0.0.1"});
    ASSERT_TRUE(tls);
    storeserver::ServerConfiguration configuration;
    // Port 0 lets the system pick a free one, so parallel runs do not collide; the real port is
    // read from addresses() later.
    configuration.listen = {"127.0.0.1:0"};
    configuration.certificate = tls->certificate;
    configuration.key = tls->key;
    auto server = storeserver::StoreServer::start({configuration, registry,
                                                   std::make_shared<storeserver::EmbeddedStorageProvider>(data.path()),
                                                   data.path() / "staging"});
    ASSERT_TRUE(server) << server.error().message;
    const std::string authority = *platform::readFile(tls->authority);
    // The printed code has two parts: the secret the server checks and the fingerprint of the
    // authority's certificate, which lets the dialog recognise the right authority without being
    // given a file.
    const storeprotocol::EnrolmentCode code{storeserver::Secrets::normalizedEnrolmentCode(storeserver::Secrets::newEnrolmentCode()),
                                            storeprotocol::certificateFingerprint(authority).value_or("")};
    // The registry gets only a hash, taken over the normalized code without the fingerprint.
    // Hashing the whole printed text instead would never match. The code is valid for an hour, far
    // longer than the wait below.
    ASSERT_TRUE(registry->addEnrolmentCode("alice", storeserver::Secrets::hashed(code.code),
                                              std::chrono::system_clock::now() + std::chrono::hours(1)));

    ServerEnrolmentDialog dialog;
    fill(dialog, (*server)->addresses().front().c_str(), "", code.text().c_str());
    // Only starts the enrolment; unlike the injected answers, this one is not there when click()
    // returns.
    dialog.findChild<QPushButton*>("button.connect")->click();
    // The bound only ends a broken test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Either an accepted dialog or a shown problem ends the wait. Both queues need turns on this
    // thread: work posted to the main queue and Qt's own events, the latter for at most 20 ms a
    // round.
    while (dialog.result() != QDialog::Accepted && dialog.problem().isEmpty() && std::chrono::steady_clock::now() < deadline) {
        platform::MainQueue::runPending();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_EQ(dialog.result(), QDialog::Accepted) << dialog.problem().toStdString();
    const auto settings = cloud::CloudSettings::load();
    EXPECT_EQ(settings.address, (*server)->addresses().front());
    EXPECT_EQ(settings.authority, cloud::CloudSettings::file().parent_path() / cloud::CloudSettings::authorityFileName);
    // The kept file has to equal the server's authority certificate byte for byte, as later
    // connections are checked against it.
    EXPECT_EQ(platform::readFile(settings.authority).valueOr(""), authority);
    EXPECT_TRUE(cloud::DeviceTokenFile::read());
    (*server)->shutdown();
}

// The code as printed, fingerprint and all, is seen whole; a problem shown below the fields
// makes the dialog taller instead of squeezing the lines above it.
TEST_F(ServerEnrolmentDialogTest, TheWholeCodeStaysInSightAndAProblemSqueezesNothing) {
    // The server's own words for a failure it has no name for can run to several lines.
    std::string words = "The server refused: ";
    // Twelve repeats of a 68-character phrase make over 800 characters, enough to force the label
    // onto several lines.
    for (int i = 0; i < 12; ++i) words += "the account of this person is held for review by the administrator; ";
    auto dialog = dialogAnswering(DeviceEnrolment::Failed{ServerFailure::other, words});
    // W is among the widest letters in a proportional font, so a field that shows this code whole
    // has room for ordinary ones too.
    const storeprotocol::EnrolmentCode printed{std::string(storeprotocol::EnrolmentCode::codeLetters, 'W'),
                                               std::string(32, '\xff')};
    fill(*dialog, "photos.example.com:8443", "", printed.text().c_str());
    dialog->show();
    // Sizes are settled only once the shown window has processed its layout events; measuring
    // earlier would read provisional values.
    QCoreApplication::processEvents();
    auto* code = dialog->findChild<QLineEdit*>("field.code");
    // contentsRect leaves out the frame, so the comparison is between the space inside it and the
    // full width of the text.
    EXPECT_GE(code->contentsRect().width(), code->fontMetrics().horizontalAdvance(code->text()))
        << "the code as printed has " << printed.text().size() << " characters";

    dialog->findChild<QPushButton*>("button.connect")->click();
    // The problem text changes the layout, so the labels need another round of events before they
    // are measured.
    QCoreApplication::processEvents();
    ASSERT_FALSE(dialog->problem().isEmpty());
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        // Hidden labels are not laid out, and a label without word wrap has no height that depends
        // on its width.
        if (!label->isVisible() || !label->wordWrap()) continue;
        // A label lower than its text needs at the current width would cut lines off, which is how
        // squeezing shows.
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    }
}

}  // namespace
}  // namespace vt::test
