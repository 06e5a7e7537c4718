// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/FaultInjectingBackend.h"
#include "CountingBackend.h"
#include "Cloud/Client/Container.h"
#include "Cloud/Embedded/EmbeddedBackend.h"
#include "VTLibraryKit/FolderShare/VTFolderShareCore.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vt::test {

// Alice owns the zones through a container over a fault-injecting embedded back end; Bob is
// another user of the same account folder.
class FolderShareFixture : public ::testing::Test {
protected:
    // The counter wraps the fault injector, which wraps the embedded back end. Requests are thus
    // counted as the container issues them, including those that an injected fault then fails.
    void SetUp() override {
        auto opened = cloud::embedded::EmbeddedBackend::open({dir / "account", "alice", nullptr},
                                                             {"alice@example.com", "Alice Tester"});
        ASSERT_TRUE(opened);
        faults = std::make_shared<cloud::FaultInjectingBackend>(*opened);
        counter = std::make_shared<CountingBackend>(faults);
        container = cloud::Container::withBackend("iCloud.test.folders", cloud::Environment::development, counter);
        database = container->privateCloudDatabase();
    }

    // Opens the same account folder for another user, past both the counter and the fault
    // injector. Returns null if opening fails, since the expectation lets the test go on.
    std::shared_ptr<cloud::CloudBackend> openUser(const std::string& user) {
        auto opened = cloud::embedded::EmbeddedBackend::open({dir / "account", user, nullptr},
                                                             {user + "@example.com", user + " Tester"});
        EXPECT_TRUE(opened);
        return opened ? std::shared_ptr<cloud::CloudBackend>(*opened) : nullptr;
    }

    // An invited participant as the directory knows the user.
    cloud::ShareParticipant invitee(const std::string& user) {
        auto identity = faults->lookUpIdentityByEmail(user + "@example.com");
        EXPECT_TRUE(identity);
        cloud::ShareParticipant p;
        if (identity) p.userIdentity = *identity;
        p.role = cloud::ShareParticipant::Role::privateUser;
        p.permission = cloud::ShareParticipant::Permission::readOnly;
        return p;
    }

    // Gives a default error when the failure holds another alternative, where `std::get` would
    // throw.
    static cloud::CloudError cloudError(const VTFolderShareFailure& failure) {
        const auto* e = std::get_if<cloud::CloudError>(&failure);
        return e ? *e : cloud::CloudError();
    }

    // Declared first so that it is destroyed last, after the fixture has released its back ends.
    TempDir dir;
    std::shared_ptr<cloud::FaultInjectingBackend> faults;
    std::shared_ptr<CountingBackend> counter;
    std::shared_ptr<cloud::Container> container;
    std::shared_ptr<cloud::Database> database;
};

}  // namespace vt::test
