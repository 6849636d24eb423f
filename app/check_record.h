// Where a finished or cancelled check goes: its certificate (a PDF, written beside the record store
// as <data folder>/certificates/<number>.pdf for the technician to open, and kept in the store) and
// its record in the store. A step that fails leaves the job whole for another try; while the store
// has not taken it, the job is also written as JSON beside the certificate, so that closing the
// program loses nothing. Runs off the window thread: the fonts, the PDF and a store that another
// program holds may each take a while.
#pragma once

#include <filesystem>
#include <string>

#include "check/job.h"

struct CheckRecordState {
    check::CheckJob job;
    // Where the store is; empty: the user's default store (records::DefaultStorePath).
    std::filesystem::path storePath;

    // What has been done, so that another try does only the rest.
    std::string pdf;                        // the certificate's bytes, once made
    std::filesystem::path certificatePath;  // once written
    bool recorded = false;                  // the store holds the job and its certificate
    std::filesystem::path jsonPath;         // the job as JSON, written while it is not recorded

    // Why the last try fell short, in sentences; empty when that part is done.
    std::string certificateError;
    std::string storeError;
    // Characters no font could draw (report::MissingCharactersText), or empty.
    std::string missingCharacters;

    bool Complete() const { return recorded && !certificatePath.empty(); }
};

// Makes what is missing: the certificate, its file, the record (with the technician and, for a
// cancelled check, the reason in its audit entry), and the JSON while the record is missing.
void RecordCheck(CheckRecordState& state);

// The record store on this computer: the file the records' settings name, or the default one. Throws
// records::StoreError when the settings cannot be read.
std::filesystem::path LocalRecordsFile();
