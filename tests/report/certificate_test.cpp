// Certificates of real check jobs, in both builds (the Windows one under Wine). Each PDF is checked
// here for what the program itself can see (it was made, its pages, the characters no font had),
// and written into VELDRIN_REPORT_OUT with a file of what it must show: check_certificate.py then
// reads both on the build machine with qpdf and poppler (structure, embedded fonts and glyphs, the
// text of each page, every table row, nothing off the page).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "check/decimal.h"
#include "check_jobs.h"
#include "report/certificate.h"
#include "report/fonts.h"

namespace {

namespace fs = std::filesystem;
using namespace check;
using report_test::AdjustedRun;
using report_test::CheckRun;
using report_test::QuickPlan;
using report_test::RunCheck;

// Written to the JSON as max_bytes; nothing in this program compares it. 400 * 1024 is 409,600
// bytes, the default in Expected, which a test with Chinese text raises by hand.
constexpr std::size_t kLatinMaxBytes = 400U * 1024U;
constexpr std::size_t kChineseMaxBytes = 1024U * 1024U;

// A path made from plain char text is read in the platform's narrow encoding, which on Windows is
// a code page and could garble 温 or °. char8_t text is taken as UTF-8 on both platforms; the bytes
// are copied because the two string types do not convert.
fs::path Utf8Path(std::string_view utf8) {
    std::u8string name(utf8.size(), u8'\0');
    std::memcpy(name.data(), utf8.data(), utf8.size());
    return fs::path(name);
}

// Emptied once a run, so that no file of an earlier run can pass for this one's.
fs::path OutDir() {
    // The first call, from whichever test comes first, empties and makes the folder; later calls
    // in the same process only return the path. A plain variable here would delete what earlier
    // tests had written.
    static const fs::path dir = [] {
        fs::path out = Utf8Path(VELDRIN_REPORT_OUT);
        fs::remove_all(out);
        fs::create_directories(out);
        return out;
    }();
    return dir;
}

std::string Json(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            // Six characters and the closing NUL need 7 of the 8 bytes. The cast in the condition
            // matters where char is signed: 0xE6 would be negative there, count as below 0x20 and
            // be escaped.
            std::array<char, 8> escaped{};
            std::snprintf(escaped.data(), escaped.size(), "\\u%04x", static_cast<unsigned>(c));
            out += escaped.data();
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string Json(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += (i > 0 ? ", " : "") + Json(items[i]);
    }
    return out + "]";
}

// What check_certificate.py must find in a PDF.
struct Expected {
    int pages = 0;
    std::size_t maxBytes = kLatinMaxBytes;
    std::vector<std::string> contains;  // in the text, whitespace aside
    std::vector<std::string> absent;
    std::vector<std::string> fonts;              // embedded fonts whose name holds this
    std::vector<std::string> noFonts;            // no embedded font's name holds this
    std::vector<std::vector<std::string>> rows;  // cells on one line, in order
    std::string header;                          // on every page that holds one of the rows
};

// Both files share the name, which pairs a PDF with its expectations, so each test needs a name of
// its own. A failed ASSERT here returns from Write alone; the test goes on, marked as failed.
void Write(const std::string& name, const report::Certificate& certificate, const Expected& expected) {
    const fs::path dir = OutDir();
    // Binary mode for both files: text mode on Windows would put a carriage return before each
    // line feed and so shift the byte offsets a PDF keeps of its own objects.
    std::ofstream pdf(dir / (name + ".pdf"), std::ios::binary | std::ios::trunc);
    pdf.write(certificate.pdf.data(), static_cast<std::streamsize>(certificate.pdf.size()));
    ASSERT_TRUE(pdf.good());
    std::string rows;
    for (const std::vector<std::string>& row : expected.rows) {
        rows += (rows.empty() ? "" : ",\n    ") + Json(row);
    }
    std::ofstream json(dir / (name + ".json"), std::ios::binary | std::ios::trunc);
    json << "{\n  \"pages\": " << expected.pages << ",\n  \"max_bytes\": " << expected.maxBytes
         << ",\n  \"contains\": " << Json(expected.contains) << ",\n  \"absent\": " << Json(expected.absent)
         << ",\n  \"fonts\": " << Json(expected.fonts) << ",\n  \"no_fonts\": " << Json(expected.noFonts)
         << ",\n  \"header\": " << Json(expected.header) << ",\n  \"rows\": [\n    " << rows << "\n  ]\n}\n";
    ASSERT_TRUE(json.good());
}

const report::Fonts& DefaultFonts() {
    // Searched once and kept until the program ends, so the reference stays valid. A failed search
    // is not reported here; a test that needs other fonts changes a copy.
    static const report::FoundFonts found = report::FindFonts();
    return found.fonts;
}

// The rows of a table of points as the certificate must show them: the numbers as the check library
// rounds them; "pass"/"FAIL" only when the check was not cancelled.
void AddPointRows(const std::vector<PointResult>& points, bool judged, Expected& expected) {
    // Cells stand in the order of the table's columns. A point that was read gives 7 cells and a
    // status if it has one; a skipped point gives 8, with dashes for its values.
    for (std::size_t i = 0; i < points.size(); ++i) {
        const PointResult& p = points[i];
        std::vector<std::string> row = {std::to_string(i + 1), p.point.direction == Direction::Up ? "up" : "down",
                                        FormatFixed(p.point.nominalC, DECIMALS_C)};
        if (p.status == PointStatus::Skipped) {
            row.insert(row.end(), {"—", "—", "—", "—", "skipped"});
        } else {
            row.insert(row.end(),
                       {FormatFixed(p.referenceC, DECIMALS_C), FormatFixed(p.readingC, DECIMALS_C),
                        FormatSigned(p.errorC, DECIMALS_C), FormatSigned(p.errorPercentOfSpan, DECIMALS_PERCENT)});
            // Skipped points are gone by now, so what is not Pass is FAIL. A passed point taken
            // early reads "pass, taken early" when judged, and only "taken early" when not.
            std::string status = judged ? (p.status == PointStatus::Pass ? "pass" : "FAIL") : "";
            if (p.early) {
                status += status.empty() ? "taken early" : ", taken early";
            }
            // An empty cell leaves nothing to find in the text of a PDF, so the row of an unjudged
            // point taken in the normal way ends with its error in percent.
            if (!status.empty()) {
                row.push_back(status);
            }
        }
        expected.rows.push_back(row);
    }
}

// For loops read in mA; one read in °C needs other decimals, so ChineseTagAndNotes builds its own
// rows. There is no judged flag, so this fits finished checks only.
void AddLoopRows(const std::vector<LoopPointResult>& loop, Expected& expected) {
    for (std::size_t i = 0; i < loop.size(); ++i) {
        const LoopPointResult& p = loop[i];
        expected.rows.push_back({std::to_string(i + 1), FormatFixed(p.currentMa, 1),
                                 FormatFixed(p.expected, DECIMALS_MA), FormatFixed(p.shown, DECIMALS_MA),
                                 FormatSigned(p.errorPercentOfSpan, DECIMALS_PERCENT),
                                 p.status == PointStatus::Pass ? "pass" : "FAIL"});
    }
}

// What every finished job's certificate shows.
Expected Common(const CheckJob& job, const report::Certificate& certificate) {
    // Reads the job as it stands at the call, so a test must change the tag or the plan's texts
    // first. The time and temperature are the fixed ones RunCheck sets, as the certificate prints
    // them: 21.5 becomes 21.50 °C.
    Expected expected;
    expected.pages = certificate.pages;
    expected.contains = {"Calibration certificate",
                         job.certificateNumber,
                         job.tag,
                         job.technician,
                         job.standard.serialNumber,
                         "2026-12-17 10:42:07 +01:00",
                         "21.50 °C",
                         "The results relate only to the item checked.",
                         "— End of certificate —"};
    // configAtStart is an optional read without a test, so the job must come from a check that got
    // as far as reading the configuration. The cancelled job here did too.
    for (const std::string& line : DescribePlan(job.results.plan, *job.results.configAtStart)) {
        expected.contains.push_back(line);
    }
    expected.fonts = {"DejaVuSans", "DejaVuSans-Bold"};
    expected.header = "Nominal";
    return expected;
}

TEST(Certificate, AdjustedCheck) {
    const CheckJob job = RunCheck(AdjustedRun());
    ASSERT_EQ(job.results.verdict.verdict, Verdict::PassAfterAdjustment);
    ASSERT_TRUE(job.results.correctionSentTenths.has_value());

    const report::Certificate certificate = report::MakeCertificate(job, DefaultFonts());
    ASSERT_TRUE(certificate) << certificate.error;
    EXPECT_EQ(certificate.pdf.substr(0, 5), "%PDF-");
    // Looks only in the last 8 bytes: the 5 of %%EOF and up to 3 more for line ends. A file under
    // 8 bytes fails as well, because the unsigned start wraps round to far past the end and find
    // returns npos.
    EXPECT_NE(certificate.pdf.find("%%EOF", certificate.pdf.size() - 8), std::string::npos) << "the file is whole";
    EXPECT_GE(certificate.pages, 2);
    EXPECT_TRUE(certificate.missingCharacters.empty());

    Expected expected = Common(job, certificate);
    expected.contains.push_back("PASS after adjustment");
    expected.contains.push_back("Sent to the transmitter: " + FormatCorrection(*job.results.correctionSentTenths));
    expected.contains.push_back(DecisionRule(job.results.plan, *job.results.configAtStart));
    expected.contains.push_back("not within its tolerance");  // as found, before the correction
    for (const HysteresisResult& h : Hysteresis(job.results.asFound, 100)) {
        expected.rows.push_back({FormatFixed(h.nominalC, DECIMALS_C), FormatSigned(h.differenceC, DECIMALS_C),
                                 FormatSigned(h.differencePercentOfSpan, DECIMALS_PERCENT)});
    }
    expected.noFonts = {"WenQuanYi"};  // a Latin certificate embeds no Chinese font
    expected.absent = {"CANCELLED", "\xEF\xBF\xBD"};
    AddPointRows(job.results.asFound, true, expected);
    AddPointRows(job.results.asLeft, true, expected);
    AddLoopRows(job.results.loop, expected);
    Write("adjusted", certificate, expected);
}

TEST(Certificate, SameJobGivesTheSameBytes) {
    const CheckJob job = RunCheck(AdjustedRun());
    const report::Certificate first = report::MakeCertificate(job, DefaultFonts());
    const report::Certificate second = report::MakeCertificate(job, DefaultFonts());
    // A refused job gives an empty pdf, and two empty ones would compare as equal, so both must
    // have succeeded first.
    ASSERT_TRUE(first && second);
    // The comparison stands inside EXPECT_TRUE because EXPECT_EQ would print both binary files
    // when they differ.
    EXPECT_TRUE(first.pdf == second.pdf) << "a certificate made again for the record is the same file";
}

TEST(Certificate, ChineseTagAndNotes) {
    ASSERT_FALSE(DefaultFonts().fallback.empty()) << "no Chinese font was found";
    CheckRun run;
    run.plan = QuickPlan();
    // The loop points are then read as temperatures, so their rows further down use DECIMALS_C,
    // not DECIMALS_MA.
    run.plan.loopUnit = LoopUnit::DegreesC;
    run.errorC = [](int, double) { return -0.12; };
    run.acceptCorrection = false;  // every point passed: the correction on offer is declined
    CheckJob job = RunCheck(run);
    job.tag = "温度变送器 TT-205";
    job.description = "反应釜夹套出口温度（备用）";
    job.notes = "校准前已清洁传感器。Sensor cleaned before the check; 20.8 mA alarm confirmed.";
    ASSERT_EQ(job.results.verdict.verdict, Verdict::Pass);

    const report::Certificate certificate = report::MakeCertificate(job, DefaultFonts());
    ASSERT_TRUE(certificate) << certificate.error;
    EXPECT_TRUE(certificate.missingCharacters.empty()) << report::MissingCharactersText(certificate.missingCharacters);

    Expected expected = Common(job, certificate);
    expected.maxBytes = kChineseMaxBytes;
    expected.contains.insert(expected.contains.end(), {"PASS", "反应釜夹套出口温度（备用）", "校准前已清洁传感器。"});
    expected.fonts.push_back("WenQuanYi");
    expected.absent = {"\xEF\xBF\xBD", "FAIL", "CANCELLED"};
    AddPointRows(job.results.asFound, true, expected);
    for (std::size_t i = 0; i < job.results.loop.size(); ++i) {  // read in °C on the control system
        const LoopPointResult& p = job.results.loop[i];
        expected.rows.push_back({std::to_string(i + 1), FormatFixed(p.currentMa, 1),
                                 FormatFixed(p.expected, DECIMALS_C), FormatFixed(p.shown, DECIMALS_C),
                                 FormatSigned(p.errorPercentOfSpan, DECIMALS_PERCENT), "pass"});
    }
    Write("chinese", certificate, expected);
}

TEST(Certificate, CancelledCheckSaysSoAndNeverPass) {
    CheckRun run;
    run.plan = QuickPlan();
    run.errorC = [](int, double) { return 0.05; };  // the points read would pass
    // The driver counts skipped points too: index 0 is read, 1 is skipped, 2 is read, and at 3 the
    // check is cancelled.
    run.skipAsFoundIndex = 1;
    run.cancelAfterAsFoundPoints = 3;
    run.cancelReason = "the dry block failed at 50 °C";
    const CheckJob job = RunCheck(run);
    ASSERT_TRUE(job.results.cancelled);

    const report::Certificate certificate = report::MakeCertificate(job, DefaultFonts());
    ASSERT_TRUE(certificate) << certificate.error;
    Expected expected = Common(job, certificate);
    expected.contains.insert(expected.contains.end(),
                             {"CANCELLED", "the dry block failed at 50 °C", "states no pass or fail"});
    // Nothing in it may read as a verdict: no PASS or FAIL, no result column, no decision rule.
    expected.absent = {"PASS", "FAIL", "Result", "pass,", DecisionRule(job.results.plan, *job.results.configAtStart)};
    AddPointRows(job.results.asFound, false, expected);
    Write("cancelled", certificate, expected);
}

// Many points, many failed: the proposed correction is declined, so the check fails with a reason for
// each failed point; the tables and the reasons run over several pages.
TEST(Certificate, LongFailedJobBreaksAcrossPages) {
    CheckRun run;
    run.plan = QuickPlan();
    run.plan.upPointsC.clear();
    for (int c = 0; c <= 100; c += 2) {
        run.plan.upPointsC.push_back(c);
    }
    // Made again from the new 51 up points (0, 2, 4 to 100); those QuickPlan set belong to the
    // list just cleared.
    run.plan.downPointsC = DownPointsFor(run.plan.upPointsC);
    // Errors climb from 0.30 to 0.69 °C over 40 points and then start again: index 10 gives 0.40,
    // index 35 gives 0.65. The table thus mixes points within ±0.50 °C and points beyond it.
    run.errorC = [](int index, double) { return 0.30 + 0.01 * (index % 40); };
    run.acceptCorrection = false;
    CheckJob job = RunCheck(run);
    ASSERT_EQ(job.results.verdict.verdict, Verdict::Fail);
    ASSERT_GT(job.results.verdict.reasons.size(), 30u);
    for (int paragraph = 1; paragraph <= 30; ++paragraph) {
        job.notes += "Paragraph " + std::to_string(paragraph) +
                     ": the transmitter was checked on the bench after its sensor had been replaced; the "
                     "readings drifted by a few hundredths while the block settled, as the table shows.\n\n";
    }
    job.notes += "Last line of the notes.";

    const report::Certificate certificate = report::MakeCertificate(job, DefaultFonts());
    ASSERT_TRUE(certificate) << certificate.error;
    EXPECT_GE(certificate.pages, 5);
    Expected expected = Common(job, certificate);
    expected.contains.insert(expected.contains.end(),
                             {"FAIL", "None was sent. " + DescribeCorrection(*job.results.proposal, job.results.plan),
                              "The proposal was declined.", "Paragraph 1:", "Paragraph 30:", "Last line of the notes.",
                              "As found points (continued)"});
    expected.contains.insert(expected.contains.end(), job.results.verdict.reasons.begin(),
                             job.results.verdict.reasons.end());
    // "PASS" in capitals is the verdict. The table may still hold a lower-case "pass", so the
    // search must tell the two apart.
    expected.absent = {"[cut]", "Sent to the transmitter", "PASS"};
    AddPointRows(job.results.asFound, true, expected);
    Write("long", certificate, expected);
}

// Text no technician should type, and more of it than any certificate can hold.
TEST(Certificate, HostileTextIsCutAndShownNotLost) {
    CheckJob job = RunCheck(AdjustedRun());
    std::string huge;
    for (int i = 0; i < 20000; ++i) {
        huge += "TT-Ж温";
    }
    job.tag = "TT-9" + huge;
    // In order: control characters, the three kinds of line end, bytes that are not UTF-8 (a lone
    // FF, an overlong slash, a surrogate), an emoji beyond U+FFFF, a combining accent, a
    // zero-width space and right-to-left text. The NUL is added as a char, because a literal
    // turned into std::string ends at its first NUL.
    job.description = std::string("bell\x07, nul") + '\0' +
                      "\x01 tab\there\r\nCRLF\rCR; bad bytes \xFF\xC0\xAF\xED\xA0\x80; "
                      "emoji \xF0\x9F\x98\x80; e\xCC\x81; \xE2\x80\x8Bzero-width; RTL שלום";
    job.location = std::string(5000, 'L');  // one word longer than any line
    job.standard.serialNumber = "\xF0\x9F\x94\xA7\xF0\x9F\x94\xA7";
    job.standard.calibrationDue = "2026-01-31";  // expired before the check
    job.expiredStandardReason = huge;
    // Each seventh piece is a line end, the first included: 14,286 of them, far more lines than 20
    // pages can hold.
    for (int i = 0; i < 100000; ++i) {
        job.notes += i % 7 == 0 ? "\n" : "note 温度 ";
    }

    const report::Certificate certificate = report::MakeCertificate(job, DefaultFonts());
    ASSERT_TRUE(certificate) << certificate.error;
    EXPECT_LT(certificate.pages, 20) << "cut, not printed in full";
    // Control characters are reported along with the emoji. Finding NUL shows that the text did
    // not end at it, and the two emoji come from different fields, the description and the serial
    // number.
    for (const char32_t c : {U'\0', U'\x01', U'\x07', U'\U0001F600', U'\U0001F527'}) {
        EXPECT_NE(std::find(certificate.missingCharacters.begin(), certificate.missingCharacters.end(), c),
                  certificate.missingCharacters.end())
            << "U+" << std::hex << static_cast<unsigned>(c) << " is reported";
    }
    EXPECT_NE(report::MissingCharactersText(certificate.missingCharacters).find("U+1F600"), std::string::npos);

    // Common does not fit: it asks for the whole tag and serial number, but here the one is cut
    // and the other has no character the fonts can draw. Only the tag's start is asked for.
    Expected expected;
    expected.pages = certificate.pages;
    expected.maxBytes = kChineseMaxBytes;
    expected.contains = {job.certificateNumber,   "TT-9TT-Ж温", "[cut]", "EXPIRED", "\xEF\xBF\xBD", "zero-width",
                         "— End of certificate —"};
    expected.absent = {"\xE2\x80\x8B"};
    expected.fonts = {"DejaVuSans", "WenQuanYi"};
    Write("hostile", certificate, expected);
}

// A folder whose name is not ASCII, with DejaVu Sans only: the fonts are read through it (libharu's
// own file functions could not open it on Windows), and Chinese shows as U+FFFD, reported.
TEST(Certificate, WithoutAFallbackFontChineseIsShownAsReplacement) {
    const fs::path folder = OutDir() / Utf8Path("字体 °C");
    fs::create_directories(folder);
    // The copies keep the file names FindFonts looks for. overwrite_existing lets the test be
    // repeated in one process, where OutDir() does not empty the folder a second time.
    for (const fs::path& font : {DefaultFonts().regular, DefaultFonts().bold}) {
        fs::copy_file(font, folder / font.filename(), fs::copy_options::overwrite_existing);
    }
    // With a list given, only its folders count; otherwise a Chinese font installed on the machine
    // could turn up as the fallback and defeat the test.
    const report::FoundFonts found = report::FindFonts({folder});
    ASSERT_TRUE(found) << found.error;
    EXPECT_EQ(found.fonts.regular, folder / "DejaVuSans.ttf");
    EXPECT_TRUE(found.fonts.fallback.empty());

    CheckJob job = RunCheck(AdjustedRun());
    job.tag = "温度 TT-3";
    const report::Certificate certificate = report::MakeCertificate(job, found.fonts);
    ASSERT_TRUE(certificate) << certificate.error;
    // The list is in order of code point, not as typed: 度 is U+5EA6 and 温 is U+6E29, although the
    // tag has 温 first.
    EXPECT_EQ(certificate.missingCharacters, (std::vector<char32_t>{U'度', U'温'}));

    Expected expected;
    expected.pages = certificate.pages;
    expected.contains = {"\xEF\xBF\xBD\xEF\xBF\xBD TT-3", job.certificateNumber};
    expected.fonts = {"DejaVuSans"};
    expected.noFonts = {"WenQuanYi"};
    Write("nofallback", certificate, expected);
}

TEST(Certificate, RefusesAnInvalidJob) {
    CheckJob job = RunCheck(AdjustedRun());
    // Blanks alone count as no tag. The one error must name both this and the empty certificate
    // number, so checking goes on after the first fault.
    job.tag = "  ";
    job.certificateNumber.clear();
    const report::Certificate certificate = report::MakeCertificate(job, DefaultFonts());
    EXPECT_FALSE(certificate);
    EXPECT_TRUE(certificate.pdf.empty());
    EXPECT_NE(certificate.error.find("tag is required"), std::string::npos) << certificate.error;
    EXPECT_NE(certificate.error.find("certificate number"), std::string::npos) << certificate.error;
}

TEST(Certificate, TooManyPagesIsAnError) {
    CheckJob job = RunCheck(AdjustedRun());
    // A copy, not a reference, because assign() replaces the element it would refer to. To fit
    // 30,000 rows on 500 pages, each page would have to hold 60.
    const PointResult point = job.results.asFound.front();
    job.results.asFound.assign(30000, point);
    const report::Certificate certificate = report::MakeCertificate(job, DefaultFonts());
    EXPECT_FALSE(certificate);
    EXPECT_NE(certificate.error.find("more than 500 pages"), std::string::npos) << certificate.error;
}

// A font that is missing, is no font, is cut short or has CFF outlines: a clear error naming the
// file, no certificate, no crash.
TEST(Certificate, UnusableFontIsAClearError) {
    const fs::path dir = OutDir() / "bad fonts";
    fs::create_directories(dir);
    std::ifstream in(DefaultFonts().regular, std::ios::binary);
    // The braces keep this from being read as a function declaration. istreambuf_iterator takes
    // each byte as it is, where istream_iterator would skip those that look like white space.
    const std::string dejavu{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(dejavu.size(), 100000u);
    struct Case {
        const char* file;
        std::string bytes;
        const char* reason;
    };
    // Each file fails in its own way: not there, wrong first bytes, a real beginning with the rest
    // gone, the OTTO tag of OpenType fonts with CFF outlines, and the ttcf tag of a font
    // collection with nothing behind it.
    const std::vector<Case> cases = {
        {"missing.ttf", "", "could not be read"},
        {"text.ttf", "This is no font at all, only text.", "not a TrueType font"},
        {"cut.ttf", dejavu.substr(0, 4000), "cannot be used"},
        {"cff.otf", std::string("OTTO") + std::string(400, '\0'), "CFF outlines"},
        {"empty.ttc", "ttcf", "cannot be used"},
    };
    const CheckJob job = RunCheck(AdjustedRun());
    for (const Case& c : cases) {
        const fs::path file = dir / c.file;
        fs::remove(file);
        if (!c.bytes.empty()) {
            // The stream is a temporary that closes at the end of this statement, so the file is
            // complete before MakeCertificate reads it.
            std::ofstream(file, std::ios::binary) << c.bytes;
        }
        // Only the regular weight is replaced, so the bold and fallback fonts cannot be the cause
        // of the error.
        report::Fonts fonts = DefaultFonts();
        fonts.regular = file;
        const report::Certificate certificate = report::MakeCertificate(job, fonts);
        EXPECT_FALSE(certificate) << c.file;
        EXPECT_TRUE(certificate.pdf.empty()) << c.file;
        EXPECT_NE(certificate.error.find(c.file), std::string::npos) << certificate.error;
        EXPECT_NE(certificate.error.find(c.reason), std::string::npos) << certificate.error;
    }
}

// The fallback font is read only when a text needs it: a broken one stops only a certificate with
// Chinese text, and says so.
TEST(Certificate, FallbackFontIsReadOnlyWhenNeeded) {
    const fs::path broken = OutDir() / "broken fallback.ttc";
    // Starts like a font collection but holds only text. Reading it must fail, so a success below
    // means that it was not read.
    std::ofstream(broken, std::ios::binary) << "ttcf and nothing more";
    report::Fonts fonts = DefaultFonts();
    fonts.fallback = broken;
    CheckJob job = RunCheck(AdjustedRun());
    EXPECT_TRUE(report::MakeCertificate(job, fonts)) << "a Latin certificate never reads it";
    job.notes = "温度";
    const report::Certificate certificate = report::MakeCertificate(job, fonts);
    EXPECT_FALSE(certificate);
    EXPECT_NE(certificate.error.find("broken fallback.ttc"), std::string::npos) << certificate.error;
}

// One file for both weights: the font is loaded once and stands for both.
TEST(Certificate, OneFontForBothWeights) {
    report::Fonts fonts = DefaultFonts();
    fonts.bold = fonts.regular;
    const report::Certificate certificate = report::MakeCertificate(RunCheck(AdjustedRun()), fonts);
    ASSERT_TRUE(certificate) << certificate.error;
    EXPECT_TRUE(certificate.missingCharacters.empty());
    // An embedded bold font would put its name into the file; with both paths the same, it must
    // not appear.
    EXPECT_EQ(certificate.pdf.find("DejaVuSans-Bold"), std::string::npos);
}

TEST(Fonts, FoundWhereThePlatformKeepsThem) {
    const report::FoundFonts found = report::FindFonts();
    ASSERT_TRUE(found) << found.error;
    EXPECT_EQ(found.fonts.regular.filename(), "DejaVuSans.ttf");
    EXPECT_EQ(found.fonts.bold.filename(), "DejaVuSans-Bold.ttf");
    EXPECT_FALSE(found.fonts.fallback.empty());
    const std::vector<fs::path> folders = report::DefaultFontFolders();
#ifdef _WIN32
    // Beside the program (the test set-up put them there, as the installer does), then Windows' own.
    ASSERT_GE(folders.size(), 2u);
    EXPECT_EQ(found.fonts.regular.parent_path(), folders.front());
    EXPECT_EQ(folders.front().filename(), "fonts");
    EXPECT_EQ(folders[1].filename(), "Fonts");
#else
    // Debian and Ubuntu packages install the fonts here; a system that keeps them elsewhere fails
    // this test.
    EXPECT_EQ(found.fonts.regular, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    EXPECT_EQ(found.fonts.fallback, "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");
#endif
}

TEST(Fonts, MissingDejaVuSaysWhereItLooked) {
    const fs::path empty = OutDir() / "no fonts";
    fs::create_directories(empty);
    const report::FoundFonts found = report::FindFonts({empty});
    EXPECT_FALSE(found);
    EXPECT_NE(found.error.find("DejaVuSans.ttf and DejaVuSans-Bold.ttf"), std::string::npos) << found.error;
    // "no fonts" is the name of the folder searched, so the message gives the place as well as the
    // missing files.
    EXPECT_NE(found.error.find("no fonts"), std::string::npos) << found.error;
}

}  // namespace
