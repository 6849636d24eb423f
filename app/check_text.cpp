/*
 * Translates between the check's data and the text of its window: typed fields into a plan and
 * back, results into table rows, steps and waiting states into sentences. Numbers are written
 * through Fixed and Signed and read through ParseTypedNumber, on which ParseNumberList and
 * PlanFromFields build. Text that cannot be read comes back as an empty optional, with the
 * offending text handed out for the message. Apart from the constant headings nothing is kept
 * between calls.
 */
#include "app/check_text.h"

#include <charconv>
#include <cmath>

#include "check/decimal.h"

namespace {

// Begins with its own space, so callers append it straight to the number.
constexpr wchar_t kDegreesC[] = L" \u00B0C";

// The no-break space counts as blank too, since text pasted from a document may carry it.
bool Blank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\u00A0';
}

// Returns a view into the caller's text, valid only as long as that text lives. Text of blanks
// alone gives an empty view.
std::wstring_view Trimmed(std::wstring_view text) {
    while (!text.empty() && Blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && Blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Each char becomes one wchar_t, which is right for ASCII only; a longer UTF-8 sequence would come
// apart into separate characters.
std::wstring Wide(const std::string& ascii) {
    return {ascii.begin(), ascii.end()};
}

std::wstring Fixed(double value, int decimals) {
    return Wide(check::FormatFixed(value, decimals));
}

std::wstring Signed(double value, int decimals) {
    return Wide(check::FormatSigned(value, decimals));
}

// Skipped leaves the switch for the shared return at the end, which also serves a value outside
// the enumeration.
const wchar_t* StatusText(check::PointStatus status) {
    switch (status) {
        case check::PointStatus::Pass:
            return L"pass";
        case check::PointStatus::Fail:
            return L"FAIL";
        case check::PointStatus::Skipped:
            break;
    }
    return L"skipped";
}

// The index counts from 0 and is shown from 1: phase "As found" with index 0 gives "As found 1",
// plus a down arrow for a point approached from above. Cell positions must match the order in
// CheckTableHeadings().
CheckTableRow PointRow(const check::PointResult& r, const wchar_t* phase, std::size_t index) {
    CheckTableRow row;
    row[0] = std::wstring(phase) + L" " + std::to_wstring(index + 1) +
             (r.point.direction == check::Direction::Down ? L" \u2193" : L"");
    row[1] = Fixed(r.point.nominalC, check::DECIMALS_C) + kDegreesC;
    row[6] = StatusText(r.status);
    // A skipped point has no measurement to show, so the result cell is filled before this return
    // and the measured cells stay empty.
    if (r.status == check::PointStatus::Skipped) {
        return row;
    }
    row[2] = Fixed(r.referenceC, check::DECIMALS_C) + kDegreesC;
    row[3] = Fixed(r.readingC, check::DECIMALS_C) + kDegreesC;
    row[4] = Signed(r.errorC, check::DECIMALS_C) + kDegreesC;
    row[5] = Signed(r.errorPercentOfSpan, check::DECIMALS_PERCENT) + L" %";
    row[7] = r.early ? L"early" : L"";
    return row;
}

// The unit of the loop point sets both decimals and suffix for the expected, shown and error
// cells; the loop current itself is in mA with two decimals either way. The last column stays
// empty, as only PointRow fills it.
CheckTableRow LoopRow(const check::LoopPointResult& r, std::size_t index) {
    const bool ma = r.unit == check::LoopUnit::Milliampere;
    const int decimals = ma ? check::DECIMALS_MA : check::DECIMALS_C;
    const std::wstring unit = ma ? L" mA" : kDegreesC;
    CheckTableRow row;
    row[0] = L"Loop " + std::to_wstring(index + 1);
    row[1] = Fixed(r.currentMa, 2) + L" mA";
    row[2] = Fixed(r.expected, decimals) + unit;
    row[6] = StatusText(r.status);
    if (r.status == check::PointStatus::Skipped) {
        return row;
    }
    row[3] = Fixed(r.shown, decimals) + unit;
    // The error is taken from the rounded values, so that it agrees with the two cells beside it.
    // With two decimals, 12.004 shown against 11.996 expected prints as 12.00 and 12.00, and the
    // error as 0.00; the raw difference of 0.008 would print as 0.01.
    row[4] = Signed(check::RoundTo(r.shown, decimals) - check::RoundTo(r.expected, decimals), decimals) + unit;
    row[5] = Signed(r.errorPercentOfSpan, check::DECIMALS_PERCENT) + L" %";
    return row;
}

}  // namespace

// Accepts one number with a decimal point, blanks around it and an optional sign or exponent.
// Empty text, a decimal comma or anything left over gives no value.
std::optional<double> ParseTypedNumber(std::wstring_view text) {
    text = Trimmed(text);
    std::string ascii;
    for (const wchar_t c : text) {
        // Letting only these characters through keeps the cast below lossless, and keeps out "inf"
        // and "nan", which from_chars would accept.
        if (std::wstring_view(L"0123456789+-.eE").find(c) == std::wstring_view::npos) {
            return std::nullopt;
        }
        ascii += static_cast<char>(c);
    }
    // from_chars takes a '-' but no '+'.
    std::string_view digits = ascii;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        // Without this test "+-5" would lose its plus and be read as -5.
        if (!digits.empty() && digits.front() == '-') {
            return std::nullopt;
        }
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first character it cannot use, so the end must be checked: "1.5-2"
    // stops after 1.5 and is refused. A number too large for a double, such as 1e999, comes back
    // as an error.
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// A comma separates items here, so "1,5" is the two numbers 1 and 5. Blank text is an empty list,
// not a failure. Reading stops at the first bad item, which goes to `bad` unless that is null.
std::optional<std::vector<double>> ParseNumberList(std::wstring_view text, std::wstring* bad) {
    std::vector<double> values;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find_first_of(L",; \t", at);
        const std::wstring_view item = text.substr(at, end == std::wstring_view::npos ? end : end - at);
        // Neighbouring separators leave empty items between them, as the comma and space in "0,
        // 50" do; these are passed over.
        if (!item.empty()) {
            const std::optional<double> value = ParseTypedNumber(item);
            if (!value) {
                if (bad != nullptr) {
                    *bad = item;
                }
                return std::nullopt;
            }
            values.push_back(*value);
        }
        if (end == std::wstring_view::npos) {
            break;
        }
        at = end + 1;
    }
    return values;
}

// Fixed decimals without the trailing zeros: with two decimals 12.5 gives "12.50" and then "12.5",
// and 100 gives "100.00" and then "100".
std::wstring FormatNumber(double value, int decimals) {
    std::wstring text = Fixed(value, decimals);
    // Zeros are stripped only behind a decimal point; without this test "100" would shrink to "1".
    // The point also ends the loop, so the text never runs empty.
    if (text.find(L'.') != std::wstring::npos) {
        while (text.back() == L'0') {
            text.pop_back();
        }
        if (text.back() == L'.') {
            text.pop_back();
        }
    }
    // A small negative value that rounds to "-0.00" is trimmed to "-0", and the sign is dropped
    // here.
    return text == L"-0" ? L"0" : text;
}

// Joins with a comma and a space, which ParseNumberList takes back as separators.
std::wstring FormatNumberList(const std::vector<double>& values, int decimals) {
    std::wstring text;
    for (const double value : values) {
        text += (text.empty() ? L"" : L", ") + FormatNumber(value, decimals);
    }
    return text;
}

// The counterpart of PlanFromFields. Values are rounded to the decimals shown, so a plan that goes
// through the fields and back keeps only those decimals.
PlanFields FieldsFromPlan(const check::CheckPlan& plan) {
    PlanFields fields;
    fields.upPoints = FormatNumberList(plan.upPointsC, check::DECIMALS_C);
    fields.downPoints = FormatNumberList(plan.downPointsC, check::DECIMALS_C);
    fields.tolerance = FormatNumber(plan.tolerance.amount, check::DECIMALS_PERCENT);
    fields.tolerancePercent = plan.tolerance.unit == check::ToleranceUnit::PercentOfSpan;
    // Nothing is written when the plan has no limit; PlanFromFields reads a blank field as no
    // limit.
    if (plan.adjustLimit) {
        fields.adjustLimit = FormatNumber(plan.adjustLimit->amount, check::DECIMALS_PERCENT);
    }
    fields.band = FormatNumber(plan.stability.bandC, check::DECIMALS_C);
    fields.settleS = FormatNumber(plan.stability.settleS, 1);
    // The plan has no switch for the loop check: having loop points is what turns it on.
    fields.loopCheck = !plan.loopPointsMa.empty();
    // With the loop check off the field keeps the usual points, ready for when it is turned on.
    const std::vector<double> loopPoints = fields.loopCheck ? plan.loopPointsMa
                                                            : std::vector<double>(check::DEFAULT_LOOP_POINTS_MA.begin(),
                                                                                  check::DEFAULT_LOOP_POINTS_MA.end());
    fields.loopPoints = FormatNumberList(loopPoints, check::DECIMALS_MA);
    fields.loopInDegrees = plan.loopUnit == check::LoopUnit::DegreesC;
    fields.loopTolerance = FormatNumber(plan.loopTolerancePercent, check::DECIMALS_PERCENT);
    fields.alarmStep = plan.alarmStep;
    return fields;
}

// Starts from a copy of `base`, so whatever has no field keeps its value from there. Every field
// that applies is read even after a bad one, so that the user sees all the problems at once.
// `problems` must not be null; messages are added behind those already in it.
std::optional<check::CheckPlan> PlanFromFields(const PlanFields& fields, const check::CheckPlan& base,
                                               std::vector<std::wstring>* problems) {
    check::CheckPlan plan = base;
    const std::size_t before = problems->size();
    const auto list = [&](const std::wstring& text, const wchar_t* name, std::vector<double>* out) {
        std::wstring bad;
        if (const auto values = ParseNumberList(text, &bad)) {
            *out = *values;
        } else {
            problems->push_back(std::wstring(name) + L": \"" + bad + L"\" is not a number.");
        }
    };
    const auto number = [&](const std::wstring& text, const wchar_t* name, double* out) {
        if (const auto value = ParseTypedNumber(text)) {
            *out = *value;
        } else {
            problems->push_back(std::wstring(name) + L": \"" + text + L"\" is not a number.");
        }
    };
    list(fields.upPoints, L"Points up", &plan.upPointsC);
    list(fields.downPoints, L"Points down", &plan.downPointsC);
    plan.tolerance.unit =
        fields.tolerancePercent ? check::ToleranceUnit::PercentOfSpan : check::ToleranceUnit::DegreesC;
    number(fields.tolerance, L"Tolerance", &plan.tolerance.amount);
    // The copy may have brought a limit from `base`; it is dropped first, so that a blank field
    // means none.
    plan.adjustLimit.reset();
    if (!Trimmed(fields.adjustLimit).empty()) {
        // The limit has no unit of its own and takes the tolerance's, which must therefore be set
        // before: with a tolerance in percent of span, a limit typed as 0.5 is 0.5 % of span.
        check::Tolerance limit{0.0, plan.tolerance.unit};
        number(fields.adjustLimit, L"Adjust limit", &limit.amount);
        plan.adjustLimit = limit;
    }
    number(fields.band, L"Steady within", &plan.stability.bandC);
    number(fields.settleS, L"Settle time", &plan.stability.settleS);
    // Left empty when the loop check is off, which is how FieldsFromPlan recognises it. The points
    // and tolerance fields are then not read, so bad text in them does not hold up the plan.
    plan.loopPointsMa.clear();
    if (fields.loopCheck) {
        list(fields.loopPoints, L"Loop points", &plan.loopPointsMa);
        number(fields.loopTolerance, L"Loop tolerance", &plan.loopTolerancePercent);
    }
    plan.loopUnit = fields.loopInDegrees ? check::LoopUnit::DegreesC : check::LoopUnit::Milliampere;
    plan.alarmStep = fields.alarmStep;
    // Compared with the count at entry, so problems the caller had already collected do not make
    // this plan fail.
    if (problems->size() != before) {
        return std::nullopt;
    }
    return plan;
}

// The order is that of the cell numbers used in PointRow and LoopRow; a column moved here must be
// moved there too.
const std::array<const wchar_t*, CHECK_TABLE_COLUMNS>& CheckTableHeadings() {
    static const std::array<const wchar_t*, CHECK_TABLE_COLUMNS> headings = {
        L"Point", L"Nominal", L"Reference", L"Reading", L"Error", L"Error (% of span)", L"Result", L"Early"};
    return headings;
}

// Rows come in the order as found, as left, loop, and the numbering starts again at 1 in each
// group.
std::vector<CheckTableRow> CheckTableRows(const check::CheckResults& results) {
    std::vector<CheckTableRow> rows;
    for (std::size_t i = 0; i < results.asFound.size(); ++i) {
        rows.push_back(PointRow(results.asFound[i], L"As found", i));
    }
    for (std::size_t i = 0; i < results.asLeft.size(); ++i) {
        rows.push_back(PointRow(results.asLeft[i], L"As left", i));
    }
    for (std::size_t i = 0; i < results.loop.size(); ++i) {
        rows.push_back(LoopRow(results.loop[i], i));
    }
    return rows;
}

std::wstring StepHeading(const check::CheckSession& session) {
    const auto ofCount = [](int index, int count) {
        return L"point " + std::to_wstring(index + 1) + L" of " + std::to_wstring(count);
    };
    switch (session.CurrentStep()) {
        case check::Step::ReadConfiguration:
            return L"Reading the transmitter's configuration";
        case check::Step::ConfirmPlan:
            return L"The plan";
        case check::Step::AsFound:
        case check::Step::AsLeft: {
            // Relies on the session having a current point during both of these steps, as the loop
            // step below relies on a current loop point.
            const check::PointStep point = *session.CurrentPoint();
            return std::wstring(point.asLeft ? L"As left: " : L"As found: ") + ofCount(point.index, point.count);
        }
        case check::Step::Correction:
            return L"The correction";
        case check::Step::Loop: {
            const check::LoopStep loop = *session.CurrentLoopPoint();
            return L"Loop check: " + ofCount(loop.index, loop.count);
        }
        case check::Step::Alarm:
            return L"Alarm step";
        case check::Step::ReadFinalConfiguration:
            return L"Reading the configuration at the end";
        case check::Step::Done:
            return L"The check is done";
        case check::Step::Cancelled:
            // Cancelled shares the return after the switch, so that the function ends in a value
            // on every path.
            break;
    }
    return L"The check was cancelled";
}

std::wstring PointInstruction(const check::PointStep& point) {
    return L"Set the reference to " + Fixed(point.point.nominalC, check::DECIMALS_C) + kDegreesC +
           (point.point.direction == check::Direction::Down ? L", coming down from above" : L"");
}

std::wstring LoopInstruction(const check::LoopStep& loop) {
    return L"The loop is held at " + Fixed(loop.currentMa, 2) + L" mA: type what " +
           (loop.unit == check::LoopUnit::Milliampere ? L"the meter shows, in mA."
                                                      : L"the control system shows, in \u00B0C.");
}

std::wstring LoopExpected(const check::LoopStep& loop) {
    return loop.unit == check::LoopUnit::Milliampere
               ? L"expected " + Fixed(loop.expected, check::DECIMALS_MA) + L" mA"
               : L"expected " + Fixed(loop.expected, check::DECIMALS_C) + kDegreesC;
}

// A count of zero is told apart from slow progress: nothing has come in yet, so no seconds are
// shown.
std::wstring SettleText(const check::StabilityStatus& status, double settleS) {
    if (status.settled) {
        return L"Settled";
    }
    if (status.count == 0) {
        return L"Waiting for the PV";
    }
    // Progress is a fraction of the settle time: 0.5 of 30 s shows "15 of 30 s". Rounding down
    // keeps the full time from showing early: 0.99 of 30 s is 29.7 and shows 29.
    return L"Settling: " + std::to_wstring(static_cast<int>(std::floor(status.progress * settleS))) + L" of " +
           FormatNumber(settleS, 1) + L" s";
}

std::wstring BlockPointInstruction(const check::PointStep& point, double settleS) {
    return L"The dry block goes to " + Fixed(point.point.nominalC, check::DECIMALS_C) + kDegreesC +
           L"; the reading is taken when the block and the PV have held still for " + FormatNumber(settleS, 1) + L" s.";
}

// The text grows with what is known: without a status the set point is still on its way, with a
// status but no block temperature only the reading is missing, and after that temperature,
// steadiness and time limit are all shown.
std::wstring BlockText(double setpointC, const std::optional<check::PointWaitStatus>& status, double settleS) {
    std::wstring text = L"Dry block: set point " + Fixed(setpointC, check::DECIMALS_C) + kDegreesC;
    if (!status) {
        return text + L", being sent";
    }
    if (!status->blockC) {
        return text + L", no reading yet";
    }
    text += L", at " + Fixed(*status->blockC, check::DECIMALS_C) + kDegreesC;
    // Three cases: an empty flag adds nothing to the text, while a flag that is set says "stable"
    // or "not stable". The outer test is for presence, the inner one for the value.
    if (status->blockFlag) {
        text += *status->blockFlag ? L", stable" : L", not stable";
    }
    return text + L"; steady " + std::to_wstring(static_cast<int>(std::floor(status->blockProgress * settleS))) +
           L" of " + FormatNumber(settleS, 1) + L" s (given up after " + std::to_wstring(status->limitMs / 1000) +
           L" s)";
}

// Encodes by hand, one code point at a time, and replaces what is not a valid code point instead
// of failing.
std::string Utf8FromWide(std::wstring_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto code = static_cast<char32_t>(text[i]);
        // Where wchar_t has two bytes, as on Windows, a character above U+FFFF arrives as a
        // surrogate pair and must be joined first; with a wider wchar_t one element already holds
        // the whole code point.
        if constexpr (sizeof(wchar_t) == 2) {
            if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                text[i + 1] <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                // The index then steps over the second half.
                code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
                ++i;
            }
        }
        // A surrogate still here had no partner. It becomes U+FFFD, as does a value beyond the
        // Unicode range, since neither may appear in UTF-8.
        if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            // The lead byte tells the length and each following byte carries six bits: the degree
            // sign U+00B0 gives C2 B0. The longer forms below work the same way with three and
            // four bytes.
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}
