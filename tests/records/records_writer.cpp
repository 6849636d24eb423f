// records_writer FILE TAG COUNT: adds COUNT jobs of TAG to the store at FILE, as a second program
// would (the two-writers test runs two of these at once).
#include <exception>
#include <iostream>
#include <string>

#include "records/store.h"
#include "tests/records/records_fixture.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: records_writer FILE TAG COUNT\n";
        return 2;
    }
    try {
        auto store = records::OpenSqliteStore(argv[1]);
        const int count = std::stoi(argv[3]);
        for (int i = 0; i < count; ++i) {
            const check::CheckJob job = records_test::FullJob(argv[2]);
            store->StoreJob(job, records_test::Pdf(job.uuid, 20 * 1024), {});
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
