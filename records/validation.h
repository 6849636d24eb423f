// What keeps a job or a revision out of the record, one reason a line: the same rules for any store.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/job.h"
#include "records/store.h"

namespace records {

// check::ValidateJob's reasons, and: an end time (only a finished or cancelled check is recorded), a
// plan that JSON can hold, texts that every database takes, a PDF.
std::vector<std::string> JobProblems(const check::CheckJob& job, std::span<const std::uint8_t> pdf,
                                     const Change& change);

// A PDF, a reason and texts that every database takes.
std::vector<std::string> RevisionProblems(std::span<const std::uint8_t> pdf, const Change& change);

// UTF-8 without a NUL: PostgreSQL takes no other text, and JSON none but UTF-8.
bool IsStorableText(std::string_view text);

}  // namespace records
