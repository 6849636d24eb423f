/*
 * Takes a check to disk in stages that can be repeated: certificate bytes, certificate file, store
 * record, and a JSON copy while the record is missing. The state passed in carries the outcome of
 * each stage from one call to the next, and the first three stages are skipped once their outcome
 * is there. Order matters: the file and the record both need the PDF bytes, and both files go to a
 * folder derived from the store path.
 */
#include "app/check_record.h"

#include <exception>
#include <span>
#include <system_error>

#include "platform/files/atomic_file.h"
#include "records/job_json.h"
#include "records/settings.h"
#include "records/store.h"
#include "report/certificate.h"

namespace {

// The path as the window shows it (UTF-8).
std::string Shown(const std::filesystem::path& path) {
    // u8string() yields char8_t, which does not convert to std::string, so the bytes are copied
    // one by one, unchanged.
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// Written whole into its folder, which is made first; empty on success, else why not.
std::string WriteBeside(const std::filesystem::path& path, std::string_view bytes) {
    // With an error_code the call reports failure instead of throwing, and a folder that already
    // exists is no error. The same variable then takes the write's result, so the one return below
    // covers both steps.
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (!error) {
        error = files::WriteFileAtomically(path, bytes);
    }
    return error ? Shown(path) + " could not be written: " + files::ErrorText(error) + "." : std::string();
}

}  // namespace

std::filesystem::path LocalRecordsFile() {
    const records::RecordsSettings settings = records::LoadRecordsSettings(records::SettingsPath());
    return settings.localFile.empty() ? records::DefaultStorePath() : settings.localFile;
}

void RecordCheck(CheckRecordState& state) {
    state.certificateError.clear();
    state.storeError.clear();
    // If the settings cannot be read the path stays empty: the PDF is still made in memory, but
    // the folder is empty too, so the file, record and JSON steps are passed over.
    if (state.storePath.empty()) {
        try {
            state.storePath = LocalRecordsFile();
        } catch (const records::StoreError& e) {
            state.storeError = e.what();
        }
    }
    if (state.pdf.empty()) {
        const report::FoundFonts fonts = report::FindFonts();
        if (!fonts) {
            state.certificateError = "No certificate could be made: " + fonts.error;
        } else {
            const report::Certificate certificate = report::MakeCertificate(state.job, fonts.fonts);
            if (!certificate) {
                state.certificateError = "No certificate could be made: " + certificate.error;
            } else {
                state.pdf = certificate.pdf;
                state.missingCharacters = report::MissingCharactersText(certificate.missingCharacters);
            }
        }
    }
    // Beside the store, so that the technician finds the certificates where the records are.
    const std::filesystem::path folder =
        state.storePath.empty() ? std::filesystem::path() : state.storePath.parent_path() / "certificates";
    // Names both files: a store at data/jobs.db and number 17 give data/certificates/17.pdf, and
    // 17.json while the job is unrecorded.
    const std::string number = state.job.certificateNumber;
    if (!state.pdf.empty() && state.certificatePath.empty() && !folder.empty()) {
        const std::filesystem::path path = folder / (number + ".pdf");
        state.certificateError = WriteBeside(path, state.pdf);
        if (state.certificateError.empty()) {
            state.certificatePath = path;
        }
    }
    if (!state.recorded && !state.storePath.empty()) {
        if (state.pdf.empty()) {
            state.storeError = "The job is not recorded: the record keeps a job with its certificate.";
        } else {
            try {
                const records::Change change{state.job.technician,
                                             state.job.results.cancelled ? state.job.results.cancelReason : ""};
                // The span only views state.pdf, so the string must stay unchanged until StoreJob
                // returns.
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(state.pdf.data());
                records::OpenSqliteStore(state.storePath)
                    ->StoreJob(state.job, std::span<const std::uint8_t>(bytes, state.pdf.size()), change);
                // Reached only when neither opening nor storing threw; otherwise the flag stays
                // false and the next call tries again.
                state.recorded = true;
            } catch (const std::exception& e) {
                state.storeError = e.what();
            }
        }
    }
    if (state.recorded && !state.jsonPath.empty()) {
        // The store has it now; the copy of an earlier try would only be read as another job.
        std::error_code ignored;
        std::filesystem::remove(state.jsonPath, ignored);
        state.jsonPath.clear();
    }
    if (!state.recorded && !folder.empty()) {
        // Until the store takes the job, a copy on the disk keeps it.
        const std::filesystem::path path = folder / (number + ".json");
        std::string failure;
        try {
            failure = WriteBeside(path, records::JobToJson(state.job).dump(2) + "\n");
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (failure.empty()) {
            state.jsonPath = path;
        } else {
            // Appended, so that the reason the store refused the job still comes first.
            state.storeError += (state.storeError.empty() ? "" : " ") + failure;
        }
    }
}
