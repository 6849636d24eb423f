/*
 * Decides whether a job, a revision, an instrument or a standard may be recorded, and says why not
 * in sentences for the user. Each check goes on after a problem and gathers the reasons in one
 * vector, so they can be shown together; an empty vector means accepted. The helpers append to
 * that same vector, so the order of the calls is the order of the reasons. The text checks rest on
 * a strict UTF-8 decoder that IsStorableText steps through one character at a time.
 */
#include "records/validation.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <utility>

#include "records/job_json.h"

namespace records {

namespace {

constexpr std::string_view kPdfMagic = "%PDF-";

// True for an empty text as well, so it serves as the test for a missing field. The cast matters:
// isspace is undefined for negative values, which bytes of UTF-8 text are where char is signed.
bool Blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

// Looks at the first bytes only; the rest of the document is not parsed. The size is compared
// first because std::equal would otherwise read past the end of a shorter file.
void PdfProblems(std::span<const std::uint8_t> pdf, std::vector<std::string>& reasons) {
    if (pdf.empty()) {
        reasons.emplace_back("The certificate's PDF is empty.");
    } else if (pdf.size() < kPdfMagic.size() ||
               !std::equal(kPdfMagic.begin(), kPdfMagic.end(), pdf.begin(),
                           [](char a, std::uint8_t b) { return static_cast<unsigned char>(a) == b; })) {
        reasons.emplace_back("The certificate is not a PDF (it does not begin with %PDF-).");
    }
}

void TextProblems(std::initializer_list<std::pair<const char*, std::string_view>> texts,
                  std::vector<std::string>& reasons) {
    for (const auto& [name, text] : texts) {
        // The reason names the field and does not quote its text, which may hold bytes that cannot
        // be shown. The names are worded to follow "The ".
        if (!IsStorableText(text)) {
            reasons.push_back(std::string("The ") + name +
                              " cannot be stored: it holds a NUL character or bytes that are not UTF-8 text.");
        }
    }
}

void ChangeProblems(const Change& change, std::vector<std::string>& reasons) {
    TextProblems({{"name of who made the change", change.technician}, {"reason for the change", change.reason}},
                 reasons);
}

// The trip goes through the dumped text because that is where the loss happens: the JSON value in
// memory still holds a NaN, while its text says null.
bool ReadsBack(const check::CheckPlan& plan) {
    try {
        return PlanFromJson(nlohmann::json::parse(PlanToJson(plan).dump())) == plan;
    } catch (const std::invalid_argument&) {
        return false;  // a NaN or an infinity became null
    }
}

}  // namespace

std::optional<char32_t> NextCodePoint(std::string_view utf8, std::size_t& i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    // A NUL comes through here as an ordinary character; turning it away is left to
    // IsStorableText.
    if (byte < 0x80) {
        ++i;
        return byte;
    }
    // The length of the sequence, and the smallest code point it may hold (no overlong forms).
    std::size_t length = 0;
    char32_t point = 0;
    char32_t least = 0;
    if ((byte & 0xE0) == 0xC0) {
        // The lead byte's high bits give the length and its low bits start the code point. E2 82
        // AC starts with 2, becomes 0x82 after the second byte and 0x20AC, the euro sign, after
        // the third.
        length = 2, point = byte & 0x1F, least = 0x80;
    } else if ((byte & 0xF0) == 0xE0) {
        length = 3, point = byte & 0x0F, least = 0x800;
    } else if ((byte & 0xF8) == 0xF0) {
        length = 4, point = byte & 0x07, least = 0x10000;
    } else {
        // A continuation byte without a lead byte, and the bytes F8 to FF, end here.
        return std::nullopt;
    }
    // Checked before any further byte is read, so the loop below stays inside the text.
    if (i + length > utf8.size()) {
        return std::nullopt;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(utf8[i + k]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        point = (point << 6) | (next & 0x3F);
    }
    // C0 80 decodes to 0, below the least of 0x80 for two bytes, so a NUL in disguise is refused;
    // F4 90 80 80 gives 0x110000, one past the last code point.
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        return std::nullopt;
    }
    i += length;
    return point;
}

bool IsStorableText(std::string_view text) {
    // The header has no step because NextCodePoint moves `i` by at least one byte when it
    // succeeds, and a failure leaves the loop.
    for (std::size_t i = 0; i < text.size();) {
        const std::optional<char32_t> point = NextCodePoint(text, i);
        if (!point || *point == 0) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> JobProblems(const check::CheckJob& job, std::span<const std::uint8_t> pdf,
                                     const Change& change) {
    std::vector<std::string> reasons = check::ValidateJob(job);
    if (job.endTime.empty()) {
        reasons.emplace_back("The job has no end time: only a finished or cancelled check is recorded.");
    }
    // JSON has no NaN or infinity: a plan that does not read back as it was is refused, not stored.
    if (!ReadsBack(job.results.plan)) {
        reasons.emplace_back("The plan holds a value that is not a number.");
    }
    TextProblems({{"tag", job.tag},
                  {"description", job.description},
                  {"location", job.location},
                  {"technician's name", job.technician},
                  {"standard's identifier", job.standard.identifier},
                  {"standard's serial number", job.standard.serialNumber},
                  {"reason to use an expired standard", job.expiredStandardReason},
                  {"notes", job.notes},
                  {"program's version", job.programVersion},
                  {"reason the check was cancelled", job.results.cancelReason}},
                 reasons);
    // The verdict has a varying number of reasons, so each is checked by itself and may add its
    // own line.
    for (const std::string& reason : job.results.verdict.reasons) {
        TextProblems({{"verdict's reason", reason}}, reasons);
    }
    ChangeProblems(change, reasons);
    PdfProblems(pdf, reasons);
    return reasons;
}

std::vector<std::string> RevisionProblems(std::span<const std::uint8_t> pdf, const Change& change) {
    std::vector<std::string> reasons;
    PdfProblems(pdf, reasons);
    // A reason of spaces alone counts as none. JobProblems has no such rule: there the reason for
    // the change only has to be storable.
    if (Blank(change.reason)) {
        reasons.emplace_back("A new revision needs a reason: what was wrong with the one it replaces.");
    }
    ChangeProblems(change, reasons);
    return reasons;
}

std::vector<std::string> InstrumentProblems(const Instrument& instrument, const Change& change) {
    std::vector<std::string> reasons;
    if (Blank(instrument.tag)) {
        reasons.emplace_back("The tag is required: the transmitter's tag number, e.g. TT-101.");
    }
    if (instrument.intervalMonths < 1 || instrument.intervalMonths > 120) {
        reasons.push_back("The check interval must be 1 to 120 months, not " +
                          std::to_string(instrument.intervalMonths) + ".");
    }
    const double amount = instrument.tolerance.amount;
    const bool percent = instrument.tolerance.unit == check::ToleranceUnit::PercentOfSpan;
    // The limit depends on the unit: an amount of 30 is refused as a percentage of span, being
    // over 25, but passes in degrees, being under 50.
    const double largest = percent ? MAX_TOLERANCE_PERCENT_OF_SPAN : MAX_TOLERANCE_DEGREES_C;
    // The test for a finite number is needed by itself: a NaN compares false with everything, so
    // it would slip through both "<= 0" and "> largest".
    if (!std::isfinite(amount) || amount <= 0) {
        reasons.emplace_back("The tolerance must be a number greater than zero.");
    } else if (amount > largest) {
        reasons.push_back(std::string("The tolerance must be at most ") + (percent ? "25 % of span" : "50 °C") +
                          ": a larger one checks nothing.");
    }
    TextProblems({{"tag", instrument.tag}, {"description", instrument.description}, {"location", instrument.location}},
                 reasons);
    ChangeProblems(change, reasons);
    return reasons;
}

std::vector<std::string> StandardProblems(const Standard& standard, const Change& change) {
    std::vector<std::string> reasons;
    if (Blank(standard.identifier)) {
        reasons.emplace_back("The standard's identifier is required: the lab's or plant's number for it.");
    }
    const bool calibrated = check::IsIsoDate(standard.calibrationDate);
    const bool due = check::IsIsoDate(standard.dueDate);
    if (!calibrated) {
        reasons.emplace_back("The calibration date must be a real date, as YYYY-MM-DD.");
    }
    if (!due) {
        reasons.emplace_back("The due date must be a real date, as YYYY-MM-DD.");
    }
    // Dates written as YYYY-MM-DD order as text just as the days do, so no conversion is needed.
    // They are compared only when both are real dates, which spares the user a second reason drawn
    // from a bad one. A due date equal to the calibration date is refused.
    if (calibrated && due && standard.dueDate <= standard.calibrationDate) {
        reasons.emplace_back("The due date must come after the calibration date.");
    }
    TextProblems({{"identifier", standard.identifier},
                  {"description", standard.description},
                  {"serial number", standard.serialNumber},
                  {"uncertainty", standard.uncertainty}},
                 reasons);
    ChangeProblems(change, reasons);
    return reasons;
}

}  // namespace records
