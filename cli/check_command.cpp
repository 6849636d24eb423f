// veldrin-cli check: a whole calibration check, from the options to the certificate and the record.
//
//   options, the readings file, the fonts and the record store are checked ─┐ nothing is sent before
//   the port is opened ───────────────────────────────────────────────────┘ all of them are right
//   the driver runs the session (cli/check_driver.h)
//   the verdict; the certificate (report/), its file, the record (records/): each failure is said
//   with its own exit code, and the result is never lost without a word
#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <system_error>

#include "check/decimal.h"
#include "check/reference_wait.h"
#include "cli/check_driver.h"
#include "cli/check_options.h"
#include "cli/check_output.h"
#include "cli/check_readings.h"
#include "cli/commands.h"
#include "cli/keyboard.h"
#include "cli/messages.h"
#include "cli/stop_request.h"
#include "config/config_file.h"
#include "platform/files/atomic_file.h"
#include "records/job_json.h"
#include "records/names.h"
#include "records/station.h"
#include "records/store.h"
#include "records/times.h"
#include "reference/instrument.h"
#include "report/certificate.h"
#include "report/fonts.h"

namespace cli {

namespace {

// Converts through UTF-8 and not the narrow code page, so a folder name with letters outside that
// page still reads right in messages and in the JSON.
std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// Reports the message and hands back the same exit code, so a refusal in Check is a single return
// statement and the two codes cannot drift apart.
int Usage(bool json, const std::string& message) {
    ReportError(json, message, EXIT_USAGE);
    return EXIT_USAGE;
}

// The job's JSON as it is, when it could not be recorded: the check's results are not lost without a word.
void PrintUnrecorded(bool json, const check::CheckJob& job) {
    // The replace handler puts a substitute character for bytes that are not valid UTF-8, where
    // the default handler would throw and lose the results at the last chance to show them. An
    // indent of -1 keeps the JSON on one line.
    const std::string text =
        records::JobToJson(job).dump(json ? -1 : 2, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!json) {
        ReportNote(false, "the check's results follow as JSON, so that they are not lost");
    }
    PrintLine(json, text);
}

// The plain text puts each reason on its own line under the verdict, so two reasons make three
// lines. The JSON keeps them as an array, and has cancel_reason only when the check was cancelled.
void PrintVerdict(CheckOutput& out, const check::CheckResults& results) {
    const check::VerdictResult& verdict = results.verdict;
    Json json{{"event", "verdict"},
              {"verdict", std::string(records::NameOf(verdict.verdict))},
              {"text", std::string(check::VerdictText(verdict.verdict))},
              {"reasons", verdict.reasons}};
    if (results.cancelled) {
        json["cancel_reason"] = results.cancelReason;
    }
    // A cancelled check's reason is among the verdict's reasons.
    std::string plain = "verdict: " + std::string(check::VerdictText(verdict.verdict));
    for (const std::string& reason : verdict.reasons) {
        plain += "\n  - " + reason;
    }
    out.Event(plain, json);
}

// Gives the exit code for the measuring part alone. Check starts from it and replaces it when the
// certificate's file or the record fails.
int EndingCode(const CheckDriver& driver) {
    switch (driver.HowItEnded()) {
        case CheckDriver::Ending::Done: {
            // Only a check that reached its end is judged by its verdict. A pass after an
            // adjustment counts as done; every other verdict gives the code for a failed check.
            const check::Verdict verdict = driver.Session().Results().verdict.verdict;
            return verdict == check::Verdict::Pass || verdict == check::Verdict::PassAfterAdjustment
                       ? EXIT_DONE
                       : EXIT_CHECK_FAILED;
        }
        case CheckDriver::Ending::CancelledByUser:
            return EXIT_INTERRUPTED;
        case CheckDriver::Ending::Stopped:
            return StopExitCode();
        // Run leaves no ending at Running, and Check returns for a refused plan before it asks for
        // this code. They stand here so that the switch names each ending.
        case CheckDriver::Ending::Running:
        case CheckDriver::Ending::DeviceFailed:
        case CheckDriver::Ending::NotSettled:
        case CheckDriver::Ending::PlanRefused:
            break;
    }
    return EXIT_DEVICE;
}

}  // namespace

// The returned code is that of the last thing that went wrong: a failed check whose PDF cannot be
// written returns EXIT_FILE, and EXIT_RECORD if the store refuses it as well.
int Check(const Context& context, const CheckOptions& options) {
    const bool json = context.json;
    if (context.port == 0) {
        return Usage(json, "check needs the port: --port COMn (see: veldrin-cli ports)");
    }
    // Taken once and used both for reading the options and for the job, so the two cannot disagree
    // about when the check began.
    const std::string startTime = records::LocalTimeNow();
    const std::string user = records::OsUserName();
    // The word "unknown" stands for no user name, so it is passed on as an empty text and cannot
    // be taken for somebody's name.
    const CheckRequestRead read =
        ReadCheckOptions(options, user == "unknown" ? std::string() : user, startTime, context.port);
    // All the problems are printed before returning, so that a command line with three mistakes
    // needs one more try and not three.
    if (!read.problems.empty()) {
        for (const std::string& problem : read.problems) {
            ReportError(json, problem, EXIT_USAGE);
        }
        return EXIT_USAGE;
    }
    const CheckRequest& request = read.request;

    // The driver gets a pointer into this object, so it has to be declared before the driver and
    // stay unchanged while the driver runs.
    std::optional<ScriptedReadings> readings;
    // Against a dry block only the loop check asks the technician.
    const bool asksTechnician = !request.block || !request.plan.loopPointsMa.empty();
    if (request.readings) {
        // The numbers of points and loop points and the alarm step come from the request, so the
        // file can be held against the plan while the transmitter is still untouched.
        const ReadingsShape shape{PlanPointCount(request), request.plan.loopPointsMa.size(), request.plan.alarmStep,
                                  request.block.has_value()};
        const ReadingsRead loaded = LoadReadingsFile(*request.readings, shape);
        if (!loaded.readings) {
            return Usage(
                json, fmt::format("{}{}: {}. Nothing was sent.", *options.readings,
                                  loaded.line > 0 ? ":" + std::to_string(loaded.line) : std::string(), loaded.reason));
        }
        readings = loaded.readings;
    } else if (asksTechnician && !InputIsTerminal()) {
        // A run against a dry block without loop points does not come here, and may have its
        // standard input redirected.
        return Usage(json,
                     "check asks the technician at a terminal, and standard input is none: give the answers in a "
                     "file with --readings FILE (see: man veldrin-cli). Nothing was sent.");
    }
    // The error code keeps exists from throwing. A path that cannot be examined counts as absent
    // here, and its trouble is reported when the certificate is written.
    std::error_code probe;
    if (request.pdf && std::filesystem::exists(*request.pdf, probe)) {
        return Usage(json, fmt::format("--pdf {}: the file exists, and a certificate is never written over another. "
                                       "Nothing was sent.",
                                       *options.pdf));
    }

    // What the end needs is there before anything is sent: a check that cannot be kept is not run.
    const report::FoundFonts fonts = report::FindFonts();
    if (!fonts) {
        ReportError(json, "no certificate can be made: " + fonts.error + " Nothing was sent.", EXIT_CERTIFICATE);
        return EXIT_CERTIFICATE;
    }
    std::filesystem::path storePath;
    std::unique_ptr<records::Store> store;
    try {
        // This path also decides where the certificate goes when --pdf is not given, as the
        // certificates folder is placed beside the store.
        storePath = request.records ? *request.records : LocalRecordsPath();
        store = records::OpenSqliteStore(storePath);
    } catch (const records::StoreError& e) {
        ReportError(json, fmt::format("the records cannot be opened: {} Nothing was sent.", e.what()), EXIT_RECORD);
        return EXIT_RECORD;
    }

    PortLink link;
    OpenError error;
    if (!link.Open(context.port, error)) {
        ReportError(json, error.message, EXIT_PORT);
        return EXIT_PORT;
    }
    // The block's port is opened now, and nothing is sent to it before the plan has been confirmed.
    std::unique_ptr<reference::Instrument> block;
    if (request.block) {
        // Opening the instrument reports failure by an exception; it is caught here so that it
        // becomes a message with the port's exit code.
        try {
            block = reference::OpenScpiInstrument("COM" + std::to_string(request.block->port), request.block->profile);
        } catch (const std::exception& e) {
            ReportError(json,
                        fmt::format("the dry block's port COM{} cannot be opened: {}", request.block->port, e.what()),
                        EXIT_PORT);
            return EXIT_PORT;
        }
    }

    // The job gets its uuid and certificate number here. The results, the end time and, with a dry
    // block, the final entry for the standard are filled in after the run.
    check::CheckJob job = check::NewJob(startTime, VELDRIN_VERSION);
    job.tag = request.job.tag;
    job.description = request.job.description;
    job.location = request.job.location;
    job.technician = request.job.technician;
    job.standard = request.job.standard;
    job.expiredStandardReason = request.job.expiredStandardReason;
    job.ambientC = request.job.ambientC;
    job.notes = request.job.notes;

    // A check against a block that asks nobody is a scripted run: its progress goes with the results.
    CheckOutput out(json, !readings && asksTechnician);
    out.Event(fmt::format("check of {} on COM{}, certificate {}", job.tag, context.port, job.certificateNumber),
              Json{{"event", "start"},
                   {"tag", job.tag},
                   {"port", "COM" + std::to_string(context.port)},
                   {"uuid", job.uuid},
                   {"certificate_number", job.certificateNumber},
                   {"start_time", job.startTime}});
    std::optional<KeyReader> keys;
    if (!readings && asksTechnician) {
        keys.emplace();
    }
    // At most one of readings and keys is set. Both are null for a check against a block that has
    // no questions, and the driver tells from these pointers where its answers come from.
    CheckDriver driver(context, link, request, readings ? &*readings : nullptr, keys ? &*keys : nullptr, out,
                       block.get());
    driver.Run();
    keys.reset();  // the terminal as it was, before anything else is said
    link.Close();
    // Run has already moved the block to its safe set point or left it, so it can go now. The
    // driver still holds the bare pointer: after this line only its stored results may be asked
    // for.
    block.reset();
    if (request.block) {
        // Where the record keeps the standard: what the block said it is, and that it gave the references.
        job.standard =
            driver.Identification()
                ? check::StandardFromInstrument(job.standard, *driver.Identification(), request.block->profile.name)
                : check::StandardWithoutIdentification(job.standard, "COM" + std::to_string(request.block->port),
                                                       request.block->profile.name);
    }

    // A refused plan has no results to certify, so this returns before the certificate and the
    // store are used.
    if (driver.HowItEnded() == CheckDriver::Ending::PlanRefused) {
        const auto& config = driver.Session().Results().configAtStart;
        std::string message = fmt::format("the plan does not fit the transmitter ({}):",
                                          config ? check::DescribeConfig(*config) : std::string("not read"));
        // The driver separates its problems with newlines, and this puts them on one line. For
        // "A\nB" the first turn takes 0 to 1 and the second 2 to 3; then at is 4, past the size of
        // 3, and the loop ends.
        for (std::size_t at = 0, end = 0; at < driver.PlanProblems().size(); at = end + 1) {
            end = driver.PlanProblems().find('\n', at);
            end = end == std::string::npos ? driver.PlanProblems().size() : end;
            message += " " + driver.PlanProblems().substr(at, end - at);
        }
        return Usage(json, message + " Nothing was measured or recorded.");
    }
    // Only a warning: the run goes on, so that what was measured still gets its certificate and
    // record.
    if (driver.LoopMayBeForced()) {
        ReportError(json,
                    fmt::format("the loop may still be forced: the exit frame could not be sent. When the transmitter "
                                "answers again, run: veldrin-cli --port COM{} loop-exit",
                                context.port),
                    EXIT_DEVICE);
    }

    job.results = driver.Session().Results();
    job.endTime = records::LocalTimeNow();
    // Printed before the certificate, its file and the record are tried, so the verdict is seen
    // whichever of them fails.
    PrintVerdict(out, job.results);
    int code = EndingCode(driver);

    // The certificate has to come first because the store takes its bytes together with the job.
    // Without it nothing is stored, and the results are printed instead.
    const report::Certificate certificate = report::MakeCertificate(job, fonts.fonts);
    if (!certificate) {
        ReportError(json, "no certificate could be made, so the check is in no record either: " + certificate.error,
                    EXIT_CERTIFICATE);
        PrintUnrecorded(json, job);
        return EXIT_CERTIFICATE;
    }
    if (!certificate.missingCharacters.empty()) {
        ReportNote(json, report::MissingCharactersText(certificate.missingCharacters));
    }

    // The certificate beside the record by default: <data folder>/certificates/<number>.pdf.
    const std::filesystem::path pdfPath =
        request.pdf ? *request.pdf
                    : storePath.parent_path() / "certificates" / PathFromUtf8(job.certificateNumber + ".pdf");
    // Carries the error of whichever step failed first: if the folder cannot be made, the write is
    // not tried. A bare file name has no parent path and needs no folder.
    std::error_code written;
    if (pdfPath.has_parent_path()) {
        std::filesystem::create_directories(pdfPath.parent_path(), written);
    }
    if (!written) {
        written = files::WriteFileAtomically(pdfPath, certificate.pdf);
    }
    if (written) {
        ReportError(json,
                    fmt::format("the certificate could not be written to {}: {} (the record holds it)",
                                PathText(pdfPath), files::ErrorText(written)),
                    EXIT_FILE);
        code = EXIT_FILE;
    } else {
        out.Event("certificate: " + PathText(pdfPath),
                  Json{{"event", "certificate"}, {"file", PathText(pdfPath)}, {"pages", certificate.pages}});
    }

    std::optional<records::JobRecord> record;
    try {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(certificate.pdf.data());
        // The reason for the change is filled only for a cancelled check; otherwise it is empty.
        const records::Change change{job.technician, job.results.cancelled ? job.results.cancelReason : std::string()};
        store->StoreJob(job, std::span<const std::uint8_t>(bytes, certificate.pdf.size()), change);
        // The job is read back to prove that it is there. A missing one is thrown as a StoreError,
        // so it takes the same way out as a failed write.
        record = store->FindJob(job.uuid);
        if (!record) {
            throw records::StoreError(records::ErrorKind::Damaged, "the job was stored but cannot be read back.");
        }
    } catch (const records::StoreError& e) {
        ReportError(json, fmt::format("the check could not be recorded in {}: {}", PathText(storePath), e.what()),
                    EXIT_RECORD);
        code = EXIT_RECORD;
    }
    if (record) {
        out.Event(
            fmt::format("record: {} in {}", job.certificateNumber, PathText(storePath)),
            Json{{"event", "record"}, {"file", PathText(storePath)}, {"certificate_number", job.certificateNumber}});
        // With --json the record follows its event as one line, and it is the one read back from
        // the store, not the job held in memory.
        if (json) {
            PrintLine(true,
                      records::RecordToJson(*record).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
    } else {
        PrintUnrecorded(json, job);
    }
    return code;
}

}  // namespace cli
