/*
 * Builds the PDF certificate of one calibration job in memory. MakeCertificate validates the job,
 * loads the fonts, lets a CertificateWriter lay out the sections, and only then saves; a failure
 * at one of these stages returns early with the error filled in and no bytes. The sections share
 * one PageFlow, whose page and height they move on, so the order of the calls in Write is the
 * order on paper. Footers come last because they need the final number of pages. Drawing calls are
 * not checked one by one: the document's failed state is asked once, after Save.
 */
#include "report/certificate.h"

#include <algorithm>
#include <string_view>

#include "check/decimal.h"
#include "report/page_flow.h"
#include "report/pdf_document.h"
#include "report/utf8.h"

namespace report {

namespace {

using check::DECIMALS_C;
using check::DECIMALS_MA;
using check::DECIMALS_PERCENT;
using check::FormatFixed;
using check::FormatSigned;

// Line heights, baselines and the heights of the framed boxes are worked out from these styles
// through PageFlow, so a changed size carries through to them without further edits.
constexpr TextStyle kBody{9.5, Weight::Regular};
constexpr TextStyle kBodyBold{9.5, Weight::Bold};
constexpr TextStyle kTitle{18.0, Weight::Bold};
constexpr TextStyle kNumber{11.0, Weight::Bold};
constexpr TextStyle kSmall{8.0, Weight::Regular};
constexpr TextStyle kVerdict{22.0, Weight::Bold};
constexpr TextStyle kBanner{16.0, Weight::Bold};
constexpr TextStyle kFooter{8.0, Weight::Regular};
constexpr TextStyle kFooterBold{8.0, Weight::Bold};

// What is shown at most of each text: typed fields are short, notes may fill pages, and what the
// check library writes (plan, rule, reasons) is bounded by the plan.
constexpr TextLimits kShortText{200, 2, false};
constexpr TextLimits kMediumText{500, 3, true};
constexpr TextLimits kLongText{2000, 8, true};
constexpr TextLimits kNotes{20000, 400, true};
constexpr TextLimits kGenerated{20000, 400, false};

constexpr std::string_view kDash = "—";
// The last resort of AsTyped: a value that needs more decimals than this is rounded to it.
constexpr int kMostDecimalsTyped = 6;
// MissingCharactersText names this many characters and only counts the rest.
constexpr std::size_t kMissingListed = 20;
// Heights measured up from the foot of the page, as y grows upwards in PDF: the rule at 46 lies 12
// above the footer's baseline at 34.
constexpr double kFooterBaseline = 34.0;
constexpr double kFooterRule = 46.0;

// The separator goes in only once some text has been gathered, so empty items at the front leave
// none behind: "", "a" and "b" joined with a space give "a b".
std::string Join(const std::vector<std::string>& items, std::string_view separator) {
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "" : std::string(separator)) + item;
    }
    return text;
}

// A value the technician typed, with the decimals typed (at least the usual ones): a reference of
// 100.005 °C shows as such, not as 100.01.
std::string AsTyped(double value, int decimals) {
    // Takes the first count of decimals, from the usual one upwards, that holds the value. With
    // the usual count at 2, 100.005 fails at 2 and passes at 3, while 100.5 passes at once and
    // shows as 100.50.
    for (int d = decimals; d < kMostDecimalsTyped; ++d) {
        if (check::HasAtMostDecimals(value, d)) {
            return FormatFixed(value, d);
        }
    }
    // Also reached when the usual count is already six or more, as the loop then does not run.
    return FormatFixed(value, kMostDecimalsTyped);
}

// "2026-12-17 10:42:07 +01:00" from ISO 8601 with the offset.
std::string Time(std::string_view iso) {
    // Must come before the cuts below, which go by position: on a short string iso.size() - 6
    // would wrap round and substr would throw.
    if (!check::IsIsoTimeWithOffset(iso)) {
        return "not recorded";
    }
    // Characters 0 to 9 are the date, 11 to 18 the time of day and the last six the offset.
    // Whatever stands between the seconds and the offset is dropped.
    return std::string(iso.substr(0, 10)) + " " + std::string(iso.substr(11, 8)) + " " +
           std::string(iso.substr(iso.size() - 6));
}

// One writer serves one certificate: Write appends to the pages of the flow, so a second call
// would print everything again. Running text and tables go through flow_, while boxes, the
// signature block and the footers are drawn directly on doc_ at computed coordinates.
class CertificateWriter {
public:
    CertificateWriter(PdfDocument& doc, const check::CheckJob& job)
        : doc_(doc), job_(job), results_(job.results), cancelled_(job.results.cancelled), flow_(doc) {}

    void Write() {
        SetInfo();
        Title();
        Transmitter();
        Standard();
        Conditions();
        Plan();
        Points("As found", results_.asFound, "No as-found point was read: the check ended before them.");
        Correction();
        // A correction that was sent brings up this section even when no as-left point followed,
        // and its text then says so. With neither a correction nor points it is left out.
        if (results_.correctionSentTenths || !results_.asLeft.empty()) {
            Points("As left", results_.asLeft, "No as-left point was read: the check ended before them.");
        }
        Loop();
        Alarm();
        Verdict();
        Closing();
        Footers();
    }

    // Final only after Write has returned, since sections add pages as they need them.
    [[nodiscard]] int PageCount() const { return static_cast<int>(flow_.Pages().size()); }

private:
    void SetInfo() {
        // The document properties are cut to the same number of code points as a short field on
        // the page.
        const auto text = [](const std::string& utf8) { return DecodeUtf8(utf8, kShortText.codePoints).text; };
        doc_.SetInfo(HPDF_INFO_TITLE, text("Calibration certificate " + job_.certificateNumber));
        doc_.SetInfo(HPDF_INFO_SUBJECT, text("Transmitter " + job_.tag));
        doc_.SetInfo(HPDF_INFO_AUTHOR, text(job_.technician));
        doc_.SetInfo(HPDF_INFO_CREATOR, text("VELDRIN " + job_.programVersion));
    }

    void Title() {
        flow_.Paragraph("Calibration certificate", kTitle, kShortText);
        flow_.Space(2);
        flow_.Paragraph("Certificate No. " + job_.certificateNumber, kNumber, kShortText);
        flow_.Paragraph("Transmitter " + job_.tag, kNumber, kShortText);
        flow_.Paragraph("Job " + job_.uuid, kSmall, kShortText);
        if (cancelled_) {
            // Said before anything else, so that no page of it can be taken for a passed check.
            flow_.Space(8);
            // Taken off both sides of the width, so that the reason is broken into lines that fit
            // inside a frame as wide as the text.
            const double padding = 6;
            const std::vector<GlyphLine> reason =
                flow_.Lines(CancelledSentence(), kBody, TEXT_WIDTH - 2 * padding, kLongText);
            // Worked out before anything is drawn: one banner line, the lines of the reason, and
            // the padding above and below. A change to what is drawn in the box must be made here
            // too.
            const double height = PageFlow::LineHeight(kBanner) +
                                  PageFlow::LineHeight(kBody) * static_cast<double>(reason.size()) + 2 * padding;
            // Has to come before top is read, because it may move the flow to a new page, and the
            // frame would then be measured from a height on the old one.
            flow_.KeepTogether(height);
            const double top = flow_.Y();
            flow_.MoveDown(padding);
            flow_.DrawLines(flow_.Lines("CANCELLED", kBanner, TEXT_WIDTH, kShortText), kBanner, MARGIN_LEFT + padding);
            flow_.DrawLines(reason, kBody, MARGIN_LEFT + padding);
            flow_.MoveDown(padding);
            // The frame comes last because its lower edge is where the flow has arrived. As y
            // falls on the way down the page, top minus the present height is the positive height
            // of the box.
            doc_.StrokeRectangle(flow_.Page(), MARGIN_LEFT, flow_.Y(), TEXT_WIDTH, top - flow_.Y(), 1.5, 0);
        }
    }

    // The recorded reason goes in brackets in the middle; without one the sentence still reads
    // whole, as "This check was cancelled and did not finish."
    [[nodiscard]] std::string CancelledSentence() const {
        std::string why = results_.cancelReason.empty() ? "" : " (" + results_.cancelReason + ")";
        return "This check was cancelled" + why +
               " and did not finish. This certificate records what was done; it states no pass or fail.";
    }

    // Optional texts left empty show as a dash. Each lambda below turns a configuration that may
    // be missing into text, and row applies one of them to the start and the end of the check.
    void Transmitter() {
        flow_.Heading("Transmitter");
        flow_.Field("Tag", job_.tag, kShortText);
        flow_.Field("Description", job_.description.empty() ? std::string(kDash) : job_.description, kLongText);
        flow_.Field("Location", job_.location.empty() ? std::string(kDash) : job_.location, kMediumText);
        flow_.Space(4);
        const auto sensor = [](const std::optional<check::DeviceConfig>& c) {
            if (!c) {
                return std::string("not read");
            }
            const std::string_view name = check::SensorName(c->sensorCode);
            // A sensor code without a name still appears, as its number: "code 7".
            return name.empty() ? "code " + std::to_string(c->sensorCode) : std::string(name);
        };
        const auto range = [](const std::optional<check::DeviceConfig>& c) {
            // The sum is made in long long so that large values do not overflow a narrower type. A
            // zero of -50 with a span of 200 gives "-50 to 150 °C".
            return c ? std::to_string(c->zeroC) + " to " + std::to_string(static_cast<long long>(c->zeroC) + c->spanC) +
                           " °C"
                     : std::string("not read");
        };
        const auto alarm = [](const std::optional<check::DeviceConfig>& c) {
            return c ? std::string(check::AlarmCurrentText(c->alarm)) : std::string("not read");
        };
        const auto row = [&](const std::string& what, const auto& value) {
            const std::optional<check::DeviceConfig>& start = results_.configAtStart;
            const std::optional<check::DeviceConfig>& end = results_.configAtEnd;
            std::string left = value(end);
            // Both configurations must have been read, otherwise "not read" against a value would
            // count as a change. The comparison is between the texts shown, so a range going from
            // "0 to 100 °C" to "0 to 150 °C" is marked.
            if (start && end && value(start) != left) {
                left += " (changed)";
            }
            return std::vector<std::string>{what, value(start), left};
        };
        // The last column takes what the first two leave: 130 + 176 = 306. Change that number
        // along with either width.
        flow_.Table("Configuration", "Configuration (continued)",
                    {{"", 130}, {"As found", 176}, {"As left", TEXT_WIDTH - 306}},
                    {row("Sensor", sensor), row("Range", range), row("Alarm current", alarm)});
    }

    void Standard() {
        flow_.Heading("Reference standard");
        flow_.Field("Identifier", job_.standard.identifier, kShortText);
        flow_.Field("Serial number",
                    job_.standard.serialNumber.empty() ? std::string(kDash) : job_.standard.serialNumber, kShortText);
        // Judged against the start of the check, so a standard whose calibration ran out
        // afterwards is not reported as expired. The reason for using it is printed only when it
        // was.
        const bool expired = check::StandardExpired(job_.standard, job_.startTime);
        flow_.Field("Calibration due", job_.standard.calibrationDue + (expired ? ": EXPIRED before this check" : ""),
                    kShortText);
        if (expired) {
            flow_.Field("Used anyway because", job_.expiredStandardReason, kLongText);
        }
    }

    void Conditions() {
        flow_.Heading("Conditions");
        flow_.Field("Ambient temperature",
                    job_.ambientC ? FormatFixed(*job_.ambientC, DECIMALS_C) + " °C" : "not recorded", kShortText);
        flow_.Field("Started", Time(job_.startTime), kShortText);
        flow_.Field("Ended", Time(job_.endTime), kShortText);
        flow_.Field("Program", "VELDRIN " + job_.programVersion, kShortText);
        flow_.Field("Technician", job_.technician, kShortText);
    }

    void Plan() {
        flow_.Heading("Plan as run");
        // The plan is described in terms of the configuration read at the start, which is
        // dereferenced below, so nothing can be listed without it.
        if (!results_.configAtStart) {
            flow_.Paragraph("No plan was run: the transmitter's configuration was never read.", kBody, kGenerated);
            return;
        }
        for (const std::string& line : check::DescribePlan(results_.plan, *results_.configAtStart)) {
            flow_.Paragraph(line, kBody, kGenerated, 0, U"•");
        }
    }

    // Skipped is answered first, as such a point has no result. A cancelled check gets no pass or
    // fail, only the note: a point that passed early reads "pass, taken early" in a finished check
    // and "taken early" in a cancelled one, and the text may be empty.
    [[nodiscard]] std::string PointStatusText(const check::PointResult& p) const {
        if (p.status == check::PointStatus::Skipped) {
            return "skipped";
        }
        std::string text;
        if (!cancelled_) {
            text = p.status == check::PointStatus::Pass ? "pass" : "FAIL";
        }
        if (p.early) {
            text += text.empty() ? "taken early" : ", taken early";
        }
        return text;
    }

    // Serves both phases, as found and as left. The heading is printed even without points,
    // followed by the sentence in none, so that a phase cut off is stated rather than missing.
    void Points(const std::string& phase, const std::vector<check::PointResult>& points, const char* none) {
        flow_.Heading(phase);
        if (points.empty()) {
            flow_.Paragraph(none, kBody, kGenerated);
            return;
        }
        // The seven fixed widths add up to 364, and the last column takes the rest of the text
        // width. Its title changes for a cancelled check because PointStatusText then gives no
        // result.
        const std::vector<Column> columns = {
            {"#", 24, Align::Right},
            {"Direction", 50},
            {"Nominal °C", 56, Align::Right},
            {"Reference °C", 62, Align::Right},
            {"PV reading °C", 60, Align::Right},
            {"Error °C", 52, Align::Right},
            {"Error % of span", 60, Align::Right},
            {cancelled_ ? "Note" : "Result", TEXT_WIDTH - 364},
        };
        std::vector<std::vector<std::string>> rows;
        rows.reserve(points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            const check::PointResult& p = points[i];
            const bool read = p.status != check::PointStatus::Skipped;
            // A skipped point keeps its number, direction and nominal value, but its measured
            // cells become dashes, so that the values left in its fields are not taken for
            // readings.
            const auto shown = [read](std::string text) { return read ? std::move(text) : std::string(kDash); };
            // Only the reference goes through AsTyped, since the technician typed it; the reading
            // and the errors have a fixed number of decimals.
            rows.push_back({std::to_string(i + 1), p.point.direction == check::Direction::Up ? "up" : "down",
                            FormatFixed(p.point.nominalC, DECIMALS_C), shown(AsTyped(p.referenceC, DECIMALS_C)),
                            shown(FormatFixed(p.readingC, DECIMALS_C)), shown(FormatSigned(p.errorC, DECIMALS_C)),
                            shown(FormatSigned(p.errorPercentOfSpan, DECIMALS_PERCENT)), PointStatusText(p)});
        }
        flow_.Table("", phase + " points (continued)", columns, rows);

        // Hysteresis in percent needs the span, which is taken from the configuration at the
        // start, so the second table is left out without it.
        if (!results_.configAtStart) {
            return;
        }
        const std::vector<check::HysteresisResult> hysteresis =
            check::Hysteresis(points, static_cast<double>(results_.configAtStart->spanC));
        if (!hysteresis.empty()) {
            flow_.Space(6);
            std::vector<std::vector<std::string>> hysteresisRows;
            hysteresisRows.reserve(hysteresis.size());
            for (const check::HysteresisResult& h : hysteresis) {
                hysteresisRows.push_back({FormatFixed(h.nominalC, DECIMALS_C), FormatSigned(h.differenceC, DECIMALS_C),
                                          FormatSigned(h.differencePercentOfSpan, DECIMALS_PERCENT)});
            }
            const std::string caption = phase + " hysteresis (down point's error minus up point's)";
            flow_.Table(caption, caption + " (continued)",
                        {{"Nominal °C", 90, Align::Right},
                         {"Hysteresis °C", 90, Align::Right},
                         {"Hysteresis % of span", 100, Align::Right}},
                        hysteresisRows);
        }
    }

    // One sentence is chosen, and the order of the tests matters: a correction that was sent
    // settles the question, and a missing proposal must be caught before the later branches
    // dereference it.
    void Correction() {
        flow_.Heading("Correction");
        const std::optional<check::CorrectionProposal>& proposal = results_.proposal;
        std::string text;
        if (results_.correctionSentTenths) {
            text = "Sent to the transmitter: " + check::FormatCorrection(*results_.correctionSentTenths) +
                   ", added to its reading.";
        } else if (!proposal) {
            text = "None: the check ended before a correction was considered.";
        } else if (check::CanSend(*proposal)) {
            // The correction could have been sent but was not. Only the advice Proposed adds that
            // it was declined; with other advice the description stands alone.
            text = "None was sent. " + check::DescribeCorrection(*proposal, results_.plan) +
                   (proposal->advice == check::CorrectionAdvice::Proposed ? " The proposal was declined." : "");
        } else {
            // Here nothing could be sent, and the description alone gives the outcome.
            text = check::DescribeCorrection(*proposal, results_.plan);
        }
        flow_.Paragraph(text, kBody, kGenerated);
    }

    void Loop() {
        flow_.Heading("Loop check");
        // Asked of the plan before the results, so that a plan without loop points is not reported
        // as a check that ended too early.
        if (results_.plan.loopPointsMa.empty()) {
            flow_.Paragraph("None in the plan.", kBody, kGenerated);
            return;
        }
        if (results_.loop.empty()) {
            flow_.Paragraph("No loop point was read: the check ended before them.", kBody, kGenerated);
            return;
        }
        // The plan's unit decides the titles, the decimals and the caption together. The forced
        // current stays in mA whichever unit was read.
        const bool ma = results_.plan.loopUnit == check::LoopUnit::Milliampere;
        const std::string unit = ma ? "mA" : "°C";
        const int decimals = ma ? DECIMALS_MA : DECIMALS_C;
        // The five fixed widths add up to 314, and the last column takes the rest.
        const std::vector<Column> columns = {
            {"#", 24, Align::Right},
            {"Forced mA", 60, Align::Right},
            {"Expected " + unit, 80, Align::Right},
            {"Shown " + unit, 80, Align::Right},
            {"Error % of span", 70, Align::Right},
            {cancelled_ ? "Note" : "Result", TEXT_WIDTH - 314},
        };
        std::vector<std::vector<std::string>> rows;
        rows.reserve(results_.loop.size());
        for (std::size_t i = 0; i < results_.loop.size(); ++i) {
            const check::LoopPointResult& p = results_.loop[i];
            const bool read = p.status != check::PointStatus::Skipped;
            std::string status = read ? "" : "skipped";
            // In a cancelled check a point that was read keeps an empty note, while a skipped one
            // says so in either case.
            if (read && !cancelled_) {
                status = p.status == check::PointStatus::Pass ? "pass" : "FAIL";
            }
            rows.push_back({std::to_string(i + 1), FormatFixed(p.currentMa, 1), FormatFixed(p.expected, decimals),
                            read ? AsTyped(p.shown, decimals) : std::string(kDash),
                            read ? FormatSigned(p.errorPercentOfSpan, DECIMALS_PERCENT) : std::string(kDash), status});
        }
        const std::string caption = ma ? "Read on a meter" : "Read on the control system";
        flow_.Table(caption, "Loop check (continued)", columns, rows);
    }

    void Alarm() {
        flow_.Heading("Alarm step");
        std::string text;
        const std::string current(check::AlarmCurrentText(results_.alarm.current));
        if (!results_.plan.alarmStep) {
            text = "None in the plan.";
        } else {
            // There is no default branch: an outcome without a case here would leave the paragraph
            // empty, so a new one needs its own sentence.
            switch (results_.alarm.outcome) {
                case check::AlarmOutcome::Raised:
                    text = "With " + current + " forced, the control system raised its alarm.";
                    break;
                case check::AlarmOutcome::NotRaised:
                    text = "With " + current + " forced, the control system raised no alarm.";
                    break;
                case check::AlarmOutcome::Skipped:
                    text = "Skipped by the technician.";
                    break;
                case check::AlarmOutcome::NotRun:
                    text = "Not done: the check ended before it.";
                    break;
            }
        }
        flow_.Paragraph(text, kBody, kGenerated);
    }

    void Verdict() {
        flow_.Heading("Verdict");
        // A cancelled check is CANCELLED whatever its verdict field says.
        const check::Verdict verdict = cancelled_ ? check::Verdict::Cancelled : results_.verdict.verdict;
        const double padding = 8;
        const double height = PageFlow::LineHeight(kVerdict) + 2 * padding;
        // Asks for two body lines beyond the box, so that the verdict does not stand alone at the
        // foot of a page with its first reason on the next.
        flow_.KeepTogether(height + PageFlow::LineHeight(kBody) * 2);
        const double top = flow_.Y();
        flow_.MoveDown(padding);
        flow_.DrawLines(flow_.Lines(check::VerdictText(verdict), kVerdict, TEXT_WIDTH - 2 * padding, kShortText),
                        kVerdict, MARGIN_LEFT + padding);
        flow_.MoveDown(padding);
        doc_.StrokeRectangle(flow_.Page(), MARGIN_LEFT, flow_.Y(), TEXT_WIDTH, top - flow_.Y(), 1.5, 0);
        flow_.Space(4);

        // A copy, because the fallback below may add a line while the results are const.
        std::vector<std::string> reasons = results_.verdict.reasons;
        // A cancelled check says so here even when its verdict brought no reasons; the recorded
        // cause is used if there is one.
        if (cancelled_ && reasons.empty()) {
            reasons.push_back(results_.cancelReason.empty() ? "The check was cancelled."
                                                            : "Cancelled: " + results_.cancelReason);
        }
        for (const std::string& reason : reasons) {
            flow_.Paragraph(reason, kBody, kLongText, 0, U"•");
        }
        // Without a correction this would add nothing to the verdict. A cancelled check is
        // excluded because the sentence amounts to a pass or fail.
        if (!cancelled_ && results_.correctionSentTenths) {
            flow_.Paragraph(results_.verdict.asFoundPassed
                                ? "As found, before the correction, the transmitter was within its tolerance."
                                : "As found, before the correction, the transmitter was not within its tolerance.",
                            kBody, kGenerated);
        }
    }

    void Closing() {
        flow_.Heading("Decision rule");
        if (cancelled_) {
            flow_.Paragraph("The check was cancelled, so no rule was applied: this certificate states no pass or fail.",
                            kBody, kGenerated);
        } else if (results_.configAtStart) {
            flow_.Paragraph(check::DecisionRule(results_.plan, *results_.configAtStart), kBody, kGenerated);
        }
        flow_.Space(4);
        flow_.Paragraph("The results relate only to the item checked.", kBodyBold, kGenerated);

        if (!job_.notes.empty()) {
            flow_.Heading("Notes");
            flow_.Paragraph(job_.notes, kBody, kNotes);
        }

        // The signature block and the end mark stay together on one page.
        const double lineHeight = PageFlow::LineHeight(kBody);
        flow_.Space(12);
        // The eight lines are two for the name, two of space, three from the signature line down
        // to the end mark, and one for the mark itself. Keep the number in step with the moves
        // below.
        flow_.KeepTogether(lineHeight * 8);  // a name of two lines, the lines to sign on, the end mark
        flow_.Field("Checked by", job_.technician, kShortText);
        flow_.Space(lineHeight * 2);
        // From here on text is placed by coordinates and the flow does not follow, so the MoveDown
        // calls below account for the room used.
        const double baseline = PageFlow::Baseline(flow_.Y(), kBody);
        const GlyphLine signature = doc_.Shape(U"Signature", Weight::Bold);
        const GlyphLine date = doc_.Shape(U"Date", Weight::Bold);
        const double dateX = MARGIN_LEFT + 330;
        doc_.DrawGlyphs(flow_.Page(), MARGIN_LEFT, baseline, kBody.size, signature);
        // Measured from the left margin, this line runs from 150 to 315 and the one for the date
        // from 365 to the right edge, both 2 below the baseline.
        doc_.DrawLine(flow_.Page(), MARGIN_LEFT + 150, baseline - 2, dateX - 15, baseline - 2, 0.6, 0);
        doc_.DrawGlyphs(flow_.Page(), dateX, baseline, kBody.size, date);
        doc_.DrawLine(flow_.Page(), dateX + 35, baseline - 2, MARGIN_LEFT + TEXT_WIDTH, baseline - 2, 0.6, 0);
        flow_.MoveDown(lineHeight * 3);
        const GlyphLine end = doc_.Shape(U"— End of certificate —", Weight::Regular);
        // Centred by putting half of the unused width on the left: a mark 100 wide in a text width
        // of 500 would start 200 from the margin.
        doc_.DrawGlyphs(flow_.Page(), MARGIN_LEFT + (TEXT_WIDTH - PageFlow::Width(end, kBody)) / 2,
                        PageFlow::Baseline(flow_.Y(), kBody), kBody.size, end);
        flow_.MoveDown(lineHeight);
    }

    // Drawn once the number of pages is known: libharu lets a page be drawn on until it is saved.
    void Footers() {
        const std::vector<HPDF_Page>& pages = flow_.Pages();
        // Shaped once, as the number is the same on each page, while the page count is shaped anew
        // in the loop.
        const std::vector<GlyphLine> number =
            flow_.Lines("Certificate No. " + job_.certificateNumber, kFooter, TEXT_WIDTH * 0.5, {200, 1, false}, U"…");
        const GlyphLine cancelled = doc_.Shape(U"CANCELLED", Weight::Bold);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            doc_.DrawLine(pages[i], MARGIN_LEFT, kFooterRule, MARGIN_LEFT + TEXT_WIDTH, kFooterRule, 0.5, 0.5);
            // Calling front() on an empty vector is undefined, so a number that gives no line
            // leaves its place blank.
            if (!number.empty()) {
                doc_.DrawGlyphs(pages[i], MARGIN_LEFT, kFooterBaseline, kFooter.size, number.front());
            }
            // Repeated on each page, so that a single sheet taken from the certificate still shows
            // its state.
            if (cancelled_) {
                doc_.DrawGlyphs(pages[i], MARGIN_LEFT + (TEXT_WIDTH - PageFlow::Width(cancelled, kFooterBold)) / 2,
                                kFooterBaseline, kFooterBold.size, cancelled);
            }
            const std::string page = "Page " + std::to_string(i + 1) + " of " + std::to_string(pages.size());
            // The text is plain ASCII, so its size in bytes is also its number of code points and
            // nothing is cut off.
            const GlyphLine count = doc_.Shape(DecodeUtf8(page, page.size()).text, Weight::Regular);
            // Starts its own width before the right edge, so that "Page 9 of 12" and "Page 10 of
            // 12" end at the same place.
            doc_.DrawGlyphs(pages[i], MARGIN_LEFT + TEXT_WIDTH - PageFlow::Width(count, kFooter), kFooterBaseline,
                            kFooter.size, count);
        }
    }

    PdfDocument& doc_;
    // Borrowed, like the document; results_ refers to a part of this job. The caller must keep
    // both alive as long as the writer.
    const check::CheckJob& job_;
    const check::CheckResults& results_;
    // Taken from the results and not from the verdict. The sections ask this one flag, so they
    // cannot disagree on whether to state a pass or fail.
    const bool cancelled_;
    PageFlow flow_;
};

}  // namespace

Certificate MakeCertificate(const check::CheckJob& job, const Fonts& fonts) {
    Certificate certificate;
    // Comes before the fonts are loaded, so a rejected job costs no such work. The reasons are
    // joined with spaces into one error text.
    if (const std::vector<std::string> reasons = check::ValidateJob(job); !reasons.empty()) {
        certificate.error = "No certificate can be made for this job. " + Join(reasons, " ");
        return certificate;
    }
    PdfDocument doc;
    if (!doc.LoadFonts(fonts)) {
        certificate.error = doc.Error();
        return certificate;
    }
    CertificateWriter writer(doc, job);
    writer.Write();
    // Saved before Failed is asked, so that one test covers drawing and saving. The bytes are
    // handed over only after it, which keeps pdf empty and pages at 0 on failure.
    std::string pdf = doc.Save();
    if (doc.Failed()) {
        certificate.error = doc.Error();
        return certificate;
    }
    certificate.pdf = std::move(pdf);
    certificate.pages = writer.PageCount();
    // Read after Write, once the text has been drawn, and copied because the document ends with
    // this function.
    certificate.missingCharacters.assign(doc.Missing().begin(), doc.Missing().end());
    return certificate;
}

std::string MissingCharactersText(const std::vector<char32_t>& missing) {
    if (missing.empty()) {
        return {};
    }
    // Noun and verb both follow the count: "1 character ... shows" but "2 characters ... show".
    std::string text = std::to_string(missing.size()) + (missing.size() == 1 ? " character" : " characters") +
                       " could not be drawn with the fonts at hand and show" + (missing.size() == 1 ? "s" : "") +
                       " as \xEF\xBF\xBD: ";
    for (std::size_t i = 0; i < missing.size() && i < kMissingListed; ++i) {
        text += (i > 0 ? ", " : "") + CodePointName(missing[i]);
        // Control and invalid code points are given by name only; writing them out would put
        // unprintable or malformed text into the message.
        if (!IsControlOrInvalid(missing[i])) {
            text += " ";
            AppendUtf8(text, missing[i]);
        }
    }
    // With 23 missing characters, 20 are listed and " and 3 more" follows.
    if (missing.size() > kMissingListed) {
        text += " and " + std::to_string(missing.size() - kMissingListed) + " more";
    }
    return text + ".";
}

}  // namespace report
