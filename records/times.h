// The times of the record: now, as the user's clock shows it, and the UTC key that orders times
// taken under different offsets (summer and winter time, or laptops in other zones).
#pragma once

#include <string>
#include <string_view>

namespace records {

// Now in local time with its offset: "2026-12-17T10:42:07.125+01:00".
std::string LocalTimeNow();

// The same instant in UTC with three decimals, "2026-12-17T09:42:07.125+00:00", so that the text
// orders as the instants do. The time must pass check::IsIsoTimeWithOffset; decimals beyond the
// millisecond are dropped.
std::string UtcSortKey(std::string_view isoTimeWithOffset);

}  // namespace records
