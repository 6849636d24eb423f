// The plant's server as only a server can fail: a password wanted or wrong, a server that is not
// there, a connection lost in the middle of a job, two writers at once, text in every script.
#include <gtest/gtest.h>

#include <string>

#include "records/store.h"
#include "tests/records/records_fixture.h"
#include "tests/support/pg_server.h"

namespace {

using namespace records;
using namespace records_test;

class PlantTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        server_ = test_support::PgServer::Get(&why);
        if (server_ == nullptr) {
            GTEST_SKIP() << why;
        }
        database_ = server_->NewDatabase("plant");
    }

    std::string Address(const std::string& user) const { return server_->ConnectionString(database_, user); }
    std::unique_ptr<Store> OpenAsAdmin(StoreOptions options = {}) const {
        return OpenPlantStore({Address(server_->Admin()), server_->AdminPassword()}, options);
    }

    test_support::PgServer* server_ = nullptr;
    std::string database_;
};

template <typename F>
std::optional<ErrorKind> ErrorOf(F&& call, std::string* message = nullptr) {
    try {
        call();
    } catch (const StoreError& e) {
        if (message != nullptr) {
            *message = e.what();
        }
        return e.Kind();
    }
    return std::nullopt;
}

TEST_F(PlantTest, AJobRoundTrips) {
    const check::CheckJob job = FullJob();
    const Revision r = OpenAsAdmin()->StoreJob(job, Pdf("x"), {});
    const auto record = OpenAsAdmin()->FindJob(job.uuid);
    ASSERT_TRUE(record);
    ExpectSameJob(record->job, job);
    EXPECT_EQ(record->revisions.at(0), r);
}

}  // namespace
