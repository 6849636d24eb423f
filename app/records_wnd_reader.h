// The records window's reader: one thread of its own that opens the store (the local file or the
// plant's server) and answers the window's questions, so that the window thread never waits for a
// database. The window asks (Ask), the reader queues the answer and calls `answered` from its own
// thread (the window posts itself a message there); the window takes the answers (TakeAnswers).
//
// A question of a kind that has not been started yet is replaced by a newer one of the same kind.
// Ending the reader never waits for a call into the database: a reader still inside one (a server
// that does not answer) is left to finish on its own, with everything it uses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "records/store.h"

// Where the window reads the records.
struct RecordsSource {
    bool server = false;
    std::filesystem::path file;  // the local store (server false)
    std::string address;         // the plant's server (server true)
};

// The source the user's settings file names (records/settings.h): the plant's server when it says to
// read from there, else the local file. Throws StoreError when the file cannot be read or is not valid.
RecordsSource ChosenRecordsSource();
// "Records: the local file /home/ada/.local/share/veldrin/records.sqlite3"
std::string DescribeSource(const RecordsSource& source);

enum class RecordsAsk { Statuses, History, Certificate };

struct RecordsRequest {
    RecordsAsk ask = RecordsAsk::Statuses;
    records::StatusQuery statuses;  // Statuses
    std::string tag;                // History
    std::string revisionUuid;       // Certificate: which revision's PDF
    std::string fileName;           // Certificate: the temporary file's name ("20261217-3F9A-C21B-7D04-r2.pdf")
};

struct RecordsAnswer {
    RecordsAsk ask = RecordsAsk::Statuses;
    std::vector<records::InstrumentStatus> statuses;
    std::string tag;
    std::vector<records::JobRecord> history;  // newest job first
    std::filesystem::path certificate;        // the PDF written for the viewer
    std::string error;                        // what went wrong, in sentences; empty: answered
    bool needsPassword = false;               // the server wants a password (or refused the one given)
};

class RecordsReader {
public:
    RecordsReader(RecordsSource source, std::string password, std::function<void()> answered);
    ~RecordsReader();
    RecordsReader(const RecordsReader&) = delete;
    RecordsReader& operator=(const RecordsReader&) = delete;

    void Ask(RecordsRequest request);
    // Taken by the next opening of the store; a store open already is opened again with it.
    void SetPassword(std::string password);
    std::vector<RecordsAnswer> TakeAnswers();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// The certificate PDF's bytes as a file for the system's viewer, in the temporary folder, written
// whole; the system's reason in a sentence when it cannot be.
std::filesystem::path WriteTemporaryCertificate(const std::string& fileName, const std::vector<std::uint8_t>& pdf);
