// veldrin-plant-setup: the part of the plant's set-up (scripts/plant-db.sh) that only the program
// knows: its own migrations, applied to the server as the owner role, and which tables are
// append-only (the set-up grants the technicians INSERT and SELECT on those, and nothing more).
//
//   veldrin-plant-setup migrate <address>       brings the records' layout up to date
//   veldrin-plant-setup append-only-tables      prints them, one a line
//
// The password of the address's user comes from VELDRIN_PLANT_PASSWORD (kept in memory only), else
// from the DSN or the driver's password file (~/.pgpass).
#include <cstdlib>
#include <iostream>
#include <string>

#include "records/schema.h"
#include "records/store.h"

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "append-only-tables" && argc == 2) {
        for (const std::string_view table : records::AppendOnlyTables()) {
            std::cout << table << '\n';
        }
        return 0;
    }
    if (command == "migrate" && argc == 3) {
        records::ServerAddress server{argv[2], ""};
        // NOLINTNEXTLINE(concurrency-mt-unsafe): one thread, nobody sets it
        if (const char* password = std::getenv("VELDRIN_PLANT_PASSWORD"); password != nullptr) {
            server.password = password;
        }
        try {
            records::OpenPlantStore(server);
        } catch (const records::StoreError& e) {
            std::cerr << "veldrin-plant-setup: " << e.what() << '\n';
            return 1;
        }
        std::cout << "the records' layout is version " << records::LatestSchemaVersion() << '\n';
        return 0;
    }
    std::cerr << "usage: veldrin-plant-setup migrate <address> | append-only-tables\n";
    return 2;
}
