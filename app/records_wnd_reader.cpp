/*
 * Answers questions about the records on a detached thread of its own. Ask queues a request and
 * wakes Run, which takes the oldest one, unlocks, opens the store if none is open and lets Answer
 * query it; then it locks again, appends the answer and calls `answered`, after which TakeAnswers
 * empties the list. The mutex covers the queue, the answers, the password and the flags, while the
 * store is touched by the thread alone. Reader and thread share one Shared object, so it outlives
 * whichever ends first. Exceptions become sentences in the answer.
 */
#include "app/records_wnd_reader.h"

#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "diag/trace.h"
#include "records/settings.h"

namespace {

// u8string() gives char8_t characters, which do not convert to std::string; the UTF-8 bytes are
// copied one by one.
std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

std::unique_ptr<records::Store> OpenSource(const RecordsSource& source, const std::string& password) {
    if (source.server) {
        return records::OpenPlantStore(records::ServerAddress{source.address, password});
    }
    return records::OpenSqliteStore(source.file);
}

// The store's own message says what and where; the sentence around it says what it means here.
std::string Sentence(const records::StoreError& e) {
    const std::string what = e.what();
    switch (e.Kind()) {
        case records::ErrorKind::NeedsPassword:
            return "The plant's server wants a password, or refused the one given: " + what + ".";
        case records::ErrorKind::Unreachable:
            return "The plant's server cannot be reached: " + what + ". Nothing was changed; press Show to try again.";
        case records::ErrorKind::Damaged:
            return "The certificate's bytes no longer match the SHA-256 in its record, so it is not opened: " + what +
                   ".";
        case records::ErrorKind::Busy:
            return "Another program held the records for too long: " + what + ". Press Show to try again.";
        default:
            return "The records could not be read: " + what + ".";
    }
}

}  // namespace

// Throws std::runtime_error with a complete sentence, which Run puts into the answer unchanged.
std::filesystem::path WriteTemporaryCertificate(const std::string& fileName, const std::vector<std::uint8_t>& pdf) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error) / "veldrin-certificates";
    // When the temporary folder is unknown, temp_directory_path returns an empty path and `folder`
    // would be relative; skipping the creation keeps it out of the current directory. The test
    // below handles either failure.
    if (!error) {
        std::filesystem::create_directories(folder, error);
    }
    if (error) {
        throw std::runtime_error("The certificate could not be written to the temporary folder: " + error.message() +
                                 ".");
    }
    std::filesystem::path path = folder / fileName;
    // Written beside and put in place in one step: a viewer that has the old copy open never sees half.
    const std::filesystem::path part = folder / (fileName + ".part");
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
        // Closed before the test, because buffered bytes may reach the disk only now: a full disk
        // can show up here first. A failed open ends in the same test, since the stream stays
        // failed.
        out.close();
        if (!out) {
            std::filesystem::remove(part, error);
            throw std::runtime_error("The certificate could not be written to " + PathText(part) + ".");
        }
    }
    std::filesystem::rename(part, path, error);
    if (error) {
        // A second error code, so that the removal does not overwrite the rename's reason before
        // it goes into the message.
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        throw std::runtime_error("The certificate could not be written to " + PathText(path) + ": " + error.message() +
                                 ".");
    }
    return path;
}

struct RecordsReader::Shared {
    // `source` and `answered` are set before the thread starts and not changed afterwards, so Run
    // reads `source` without the lock.
    RecordsSource source;
    std::function<void()> answered;

    std::mutex mutex;
    std::condition_variable wake;
    // Holds at most one request of each kind, because Ask removes the older one.
    std::deque<RecordsRequest> requests;
    std::vector<RecordsAnswer> answers;
    std::string password;
    bool passwordChanged = false;
    bool stop = false;
    bool inCall = false;    // the reader is inside a call of the store
    bool finished = false;  // the reader's thread has let go of the store

    // The reader's thread alone.
    std::unique_ptr<records::Store> store;

    void Run();
    RecordsAnswer Answer(const RecordsRequest& request);
};

RecordsReader::RecordsReader(RecordsSource source, std::string password, std::function<void()> answered)
    : shared_(std::make_shared<Shared>()) {
    shared_->source = std::move(source);
    shared_->password = std::move(password);
    shared_->answered = std::move(answered);
    // The lambda holds a copy of the shared_ptr and not `this`: the thread may still be in a call
    // when the reader is gone.
    std::thread([shared = shared_] {
        diag::SetThreadName("records reader");
        shared->Run();
    }).detach();
}

RecordsReader::~RecordsReader() {
    // Told to stop, the thread never calls `answered` again. Idle, it ends at once and is waited
    // for; inside a call it holds the shared state and ends after the call, and nobody waits.
    std::unique_lock lock(shared_->mutex);
    shared_->stop = true;
    shared_->requests.clear();
    shared_->wake.notify_all();
    // Waiting gives up the mutex, which an idle thread needs to see `stop`, close the store and
    // set `finished`. With `inCall` set the condition holds at once and the destructor returns.
    shared_->wake.wait(lock, [&] { return shared_->finished || shared_->inCall; });
}

void RecordsReader::Ask(RecordsRequest request) {
    const std::lock_guard lock(shared_->mutex);
    // The newer request joins the end of the queue: with Statuses and History waiting, another
    // Statuses leaves History, Statuses. A request Run has already taken is not affected and still
    // gets its answer.
    std::erase_if(shared_->requests, [&](const RecordsRequest& r) { return r.ask == request.ask; });
    shared_->requests.push_back(std::move(request));
    shared_->wake.notify_all();
}

// Does not wake the thread; the password counts from the next request that Run takes.
void RecordsReader::SetPassword(std::string password) {
    const std::lock_guard lock(shared_->mutex);
    shared_->password = std::move(password);
    shared_->passwordChanged = true;
}

std::vector<RecordsAnswer> RecordsReader::TakeAnswers() {
    const std::lock_guard lock(shared_->mutex);
    // One call may return several answers, so a call made for a later notification can find the
    // list empty.
    return std::exchange(shared_->answers, {});
}

void RecordsReader::Shared::Run() {
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [&] { return stop || !requests.empty(); });
        if (stop) {
            break;
        }
        RecordsRequest request = std::move(requests.front());
        requests.pop_front();
        // Copied under the lock, since SetPassword may change the member while the store is being
        // opened.
        const std::string pass = password;
        if (passwordChanged) {
            passwordChanged = false;
            store.reset();
        }
        // Set before the mutex is released, so the destructor cannot mistake a thread about to
        // enter the store for an idle one.
        inCall = true;
        lock.unlock();
        RecordsAnswer answer;
        // When Answer throws, its partial result is lost and only this kind and the error reach
        // the window.
        answer.ask = request.ask;
        try {
            if (store == nullptr) {
                store = OpenSource(source, pass);
            }
            answer = Answer(request);
        } catch (const records::StoreError& e) {
            answer.error = Sentence(e);
            answer.needsPassword = e.Kind() == records::ErrorKind::NeedsPassword;
            // A lost connection or a refused login is opened anew by the next question.
            if (e.Kind() == records::ErrorKind::Unreachable || e.Kind() == records::ErrorKind::NeedsPassword) {
                store.reset();
            }
        } catch (const std::exception& e) {
            answer.error = e.what();
        }
        diag::Trace("records", "answered: {}", answer.error.empty() ? "done" : answer.error);
        lock.lock();
        inCall = false;
        // The reader was ended during the call: the answer is dropped and `answered` is not
        // called.
        if (stop) {
            break;
        }
        answers.push_back(std::move(answer));
        // Runs with the mutex held, so it must not call Ask, SetPassword or TakeAnswers itself:
        // the mutex is not recursive. Posting a message is enough.
        answered();
    }
    lock.unlock();
    // Closed before `finished` is set, so the destructor of an idle reader returns only after the
    // store is closed.
    store.reset();
    lock.lock();
    finished = true;
    wake.notify_all();
}

// Needs an open store and runs without the lock; exceptions pass through to Run.
RecordsAnswer RecordsReader::Shared::Answer(const RecordsRequest& request) {
    RecordsAnswer answer;
    answer.ask = request.ask;
    switch (request.ask) {
        case RecordsAsk::Statuses:
            answer.statuses = store->Statuses(request.statuses);
            break;
        case RecordsAsk::History: {
            answer.tag = request.tag;
            records::ListQuery query;
            query.tag = request.tag;
            for (const records::JobSummary& summary : store->ListJobs(query)) {
                // A job that is listed but no longer found is left out, so the history can be
                // shorter than the list.
                if (std::optional<records::JobRecord> job = store->FindJob(summary.uuid)) {
                    answer.history.push_back(std::move(*job));
                }
            }
            break;
        }
        case RecordsAsk::Certificate: {
            const std::optional<std::vector<std::uint8_t>> pdf = store->ReadPdf(request.revisionUuid);
            if (!pdf) {
                answer.error = "That certificate is not in the records any more.";
                break;
            }
            answer.certificate = WriteTemporaryCertificate(request.fileName, *pdf);
            break;
        }
    }
    return answer;
}

RecordsSource ChosenRecordsSource() {
    // The same settings file as veldrin-cli's records commands: both read the same records.
    const records::RecordsSettings settings = records::LoadRecordsSettings(records::SettingsPath());
    RecordsSource source;
    // Without a server address the local file is used, even if the settings ask for the server.
    if (settings.readFromServer && !settings.server.empty()) {
        source.server = true;
        source.address = settings.server;
        return source;
    }
    source.file = settings.localFile.empty() ? records::DefaultStorePath() : settings.localFile;
    return source;
}

std::string DescribeSource(const RecordsSource& source) {
    return source.server ? "Records: the plant's server " + source.address
                         : "Records: the local file " + PathText(source.file);
}
