// sync_runner LAPTOP SERVER: syncs the SQLite store LAPTOP into SERVER (a SQLite file, or an ODBC
// connection string with the password in VELDRIN_TEST_SERVER_PASSWORD) and says "pushed N/TOTAL" on its
// standard output after each job, so that a test can kill it part-way (the resumed-sync test).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "records/store.h"
#include "records/sync.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sync_runner LAPTOP SERVER\n");
        return 2;
    }
    try {
        auto laptop = records::OpenSqliteStore(argv[1]);
        const std::string server_address = argv[2];
        const char* password = std::getenv("VELDRIN_TEST_SERVER_PASSWORD");
        auto server = server_address.rfind("Driver=", 0) == 0
                          ? records::OpenPlantStore({server_address, password != nullptr ? password : ""})
                          : records::OpenSqliteStore(server_address);
        records::SyncOptions options;
        options.progress = [](int done, int total) {
            std::printf("pushed %d/%d\n", done, total);
            std::fflush(stdout);
        };
        const records::SyncReport report = records::SyncStores(*laptop, *server, options);
        std::printf("done %d\n", report.jobsPushed);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
