// INTERIM: the plant's server and sync are being built; both refuse until then.
#include "records/store.h"
#include "records/sync.h"

namespace records {

std::unique_ptr<Store> OpenPlantStore(const ServerAddress&, const StoreOptions&) {
    throw StoreError(ErrorKind::Refused, "the plant's server is not built yet");
}

SyncReport SyncStores(Store&, Store&, const SyncOptions&) {
    throw StoreError(ErrorKind::Refused, "sync is not built yet");
}

}  // namespace records
