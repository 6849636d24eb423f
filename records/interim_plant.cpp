// INTERIM: sync is being built; it refuses until then.
#include "records/store.h"
#include "records/sync.h"

namespace records {

SyncReport SyncStores(Store&, Store&, const SyncOptions&) {
    throw StoreError(ErrorKind::Refused, "sync is not built yet");
}

}  // namespace records
