/*
 * Takes the default place of the records from the records library unchanged.
 */
#include "cli/check_options.h"
#include "records/store.h"

namespace cli {

std::filesystem::path DefaultRecordsPath() {
    return records::DefaultStorePath();
}

}  // namespace cli
