// INTERIM: the plant's server is being built; it refuses until then.
#include "records/store.h"

namespace records {

std::unique_ptr<Store> OpenPlantStore(const ServerAddress&, const StoreOptions&) {
    throw StoreError(ErrorKind::Refused, "the plant's server is not built yet");
}

}  // namespace records
