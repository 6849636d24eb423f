// What keeps a job or a revision out of the record, one reason a line: the same rules for any store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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

// A version of an instrument: a tag, an interval of 1 to 120 months, a tolerance that is positive and
// of a size a transmitter's check can use, texts that every database takes.
std::vector<std::string> InstrumentProblems(const Instrument& instrument, const Change& change);

// A version of a standard: an identifier, real calibration and due dates (the due date after the
// calibration), texts that every database takes.
std::vector<std::string> StandardProblems(const Standard& standard, const Change& change);

// The largest tolerances the register takes: beyond them the entry is a typing error, not a tolerance.
inline constexpr double MAX_TOLERANCE_PERCENT_OF_SPAN = 25.0;
inline constexpr double MAX_TOLERANCE_DEGREES_C = 50.0;

// UTF-8 without a NUL: PostgreSQL takes no other text, and JSON none but UTF-8.
bool IsStorableText(std::string_view text);

// The character that starts at utf8[i] (i < utf8.size()), read strictly: no overlong form, no
// surrogate, nothing beyond U+10FFFF, no sequence cut short. `i` moves past it; nothing for bytes that
// are not such a character, and `i` stays.
std::optional<char32_t> NextCodePoint(std::string_view utf8, std::size_t& i);

}  // namespace records
