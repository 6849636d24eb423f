/*
 * Runs one serving thread that polls two pseudo-terminals and a wake pipe. Bytes from the
 * transmitter's line go through the frame reader to the device, whose reply is shaped by the
 * current fault, queued as timed writes and put out when due; the dry block's commands have a
 * similar path and queue. Other threads leave a fault, a stop flag or a task under mutex_ and
 * write to the pipe. Descriptors and queues belong to the serving thread while it runs, so it uses
 * them unlocked. Counter changes are made under the mutex and then notified, which the waiting
 * calls depend on.
 */
#include "tools/transmitter-sim/simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <system_error>

#include "diag/trace.h"

namespace sim {

namespace {

// Random bytes for a flood never come from the device's generator, so a flood leaves the PV sequence
// of a seed unchanged.
constexpr std::uint64_t kFloodSeedMix = 0x5DEECE66DULL;

// At most this many reads of the line per pass, so a babbling peer cannot starve the writes.
constexpr int kReadsPerPass = 16;

// More than a reader's 100 ms wait after the last byte, so the last reply is read before the line drops.
constexpr std::chrono::milliseconds kHangUpLinger{200};

// The dry block's noise has a generator of its own, so a block leaves the PV noise of a seed unchanged.
constexpr std::uint64_t kBlockSeedMix = 0x2545F4914F6CDD1DULL;
// The longest command line the block takes; a longer one is dropped as it comes, never kept.
constexpr std::size_t kBlockLineBytes = 256;

}  // namespace

// config_ is declared before the members built from it, so it is filled when they read it; the
// parameter has been moved from by then. No descriptor is opened until Start.
Simulator::Simulator(SimConfig config)
    : config_(std::move(config)),
      device_(config_.start, config_.seed),
      fault_(config_.fault),
      log_(config_.log),
      flood_random_(config_.seed ^ kFloodSeedMix) {
    // com_dir "/tmp/d" with com_number 3 gives "/tmp/d/COM3". With no directory the path stays
    // empty, and Start and DoComeBack then publish no link.
    if (!config_.com_dir.empty()) {
        link_path_ = config_.com_dir + "/COM" + std::to_string(config_.com_number);
    }
    if (config_.block) {
        block_ = std::make_unique<DryBlock>(*config_.block, config_.seed ^ kBlockSeedMix);
    }
}

// The thread uses the members, so it has to be joined before they are destroyed. Stop returns at
// once when nothing is running.
Simulator::~Simulator() {
    Stop();
}

// The mutex is held throughout, so other calls see either nothing started or everything. The
// thread is created last, when all it reads is in place; a failure undoes the earlier steps and
// leaves the reason in error_.
bool Simulator::Start() {
    std::lock_guard lock(mutex_);
    if (running_) {
        error_ = "already serving";
        return false;
    }
    int fds[2];
    // Both ends are non-blocking: Wake writes with the mutex held and must not wait on a full
    // pipe, and the drain loop in Serve ends when a read finds the pipe empty.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error_ = std::string("pipe: ") + std::generic_category().message(errno);
        return false;
    }
    wake_read_ = fds[0];
    wake_write_ = fds[1];
    // The block's line is published first: whoever waits for the transmitter's link finds both.
    const std::string block_link = config_.block ? config_.block->link : std::string();
    const bool block_up =
        !config_.block || (OpenPtyLine(block_line_, error_) &&
                           (block_link.empty() || PublishLink(block_link, block_line_.slave_path, error_)));
    // The checks stop at the first failure, so error_ keeps the reason for that one. Publishing
    // the transmitter's link is the last step that can fail, so that link never needs removing
    // here.
    if (!block_up || !OpenPtyLine(line_, error_) ||
        (!link_path_.empty() && !PublishLink(link_path_, line_.slave_path, error_))) {
        // If the block's own setup failed, its link was not published by this call and is not
        // touched.
        if (block_up) {
            RemoveLink(block_link, block_line_.slave_path);
        }
        ClosePtyLine(block_line_);
        ClosePtyLine(line_);
        close(wake_read_);
        close(wake_write_);
        wake_read_ = wake_write_ = -1;
        return false;
    }
    slave_path_ = line_.slave_path;
    block_slave_path_ = block_line_.slave_path;
    block_epoch_ = Clock::now();
    stop_ = false;
    // Makes the first pass apply the configured fault in the same way as one given later to
    // SetFault.
    fault_changed_ = true;
    running_ = true;
    thread_ = std::thread([this] { Serve(); });
    return true;
}

// The lock is released before the join because the thread needs the mutex to see stop_ and finish
// its pass. Must not be called from the log sink: that runs on the serving thread, which would
// then join itself.
void Simulator::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (!running_) {
            return;
        }
        stop_ = true;
        Wake();
    }
    thread_.join();
    // With the thread gone, its descriptors and queues may be used here. The lock is still needed:
    // a concurrent SetFault calls Wake, which must find the pipe either open or marked -1.
    std::lock_guard lock(mutex_);
    RemoveLink(link_path_, line_.slave_path);
    ClosePtyLine(line_);
    if (config_.block) {
        RemoveLink(config_.block->link, block_line_.slave_path);
    }
    ClosePtyLine(block_line_);
    close(wake_read_);
    close(wake_write_);
    wake_read_ = wake_write_ = -1;
    slave_path_.clear();
    block_slave_path_.clear();
    block_out_.clear();
    running_ = false;
}

std::string Simulator::Error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::string Simulator::SlavePath() const {
    std::lock_guard lock(mutex_);
    return slave_path_;
}

// No lock: the path is set in the constructor and does not change afterwards.
std::string Simulator::LinkPath() const {
    return link_path_;
}

std::string Simulator::BlockSlavePath() const {
    std::lock_guard lock(mutex_);
    return block_slave_path_;
}

std::string Simulator::BlockLinkPath() const {
    return config_.block ? config_.block->link : std::string();
}

std::optional<BlockState> Simulator::Block() const {
    std::lock_guard lock(mutex_);
    if (!block_) {
        return std::nullopt;
    }
    return block_->State(BlockTime(Clock::now()));
}

// Real time since Start, multiplied by the block's speed: at speed 60, two real seconds are 120
// simulated ones. Callers on any thread get the same scale, since the epoch is set before serving
// starts.
double Simulator::BlockTime(Clock::time_point now) const {
    const double speed = config_.block ? config_.block->speed : 1.0;
    return std::chrono::duration<double>(now - block_epoch_).count() * speed;
}

// The path doubles as the sign that the line is up, because line_ itself belongs to the serving
// thread. Start and DoComeBack fill it, DoHangUp and Stop clear it.
bool Simulator::Connected() const {
    std::lock_guard lock(mutex_);
    return !slave_path_.empty();
}

// With a dry block configured, the value lasts only until the next frame, since HandleFrame sets
// the well's temperature before each one.
void Simulator::SetProcessTemperature(std::optional<double> celsius) {
    std::lock_guard lock(mutex_);
    device_.SetProcessTemperature(celsius);
}

DeviceState Simulator::State() const {
    std::lock_guard lock(mutex_);
    return device_.State();
}

SimCounters Simulator::Counters() const {
    std::lock_guard lock(mutex_);
    return counters_;
}

// The condition is tested before any waiting, so one that already holds returns true at once. It
// runs with the mutex held and must not call the locking methods of this object, or it would
// deadlock.
bool Simulator::WaitFor(const std::function<bool(const SimCounters&)>& done, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(counters_); });
}

// `total` counts from construction, not from this call: to wait for two more frames after five,
// pass 7.
bool Simulator::WaitForFrames(std::uint64_t total, std::chrono::milliseconds timeout) const {
    return WaitFor([total](const SimCounters& c) { return c.frames >= total; }, timeout);
}

// The mode can change without SetFault: it returns to kNone after a hang-up fault has fired or a
// timed flood has run out.
FaultConfig Simulator::Fault() const {
    std::lock_guard lock(mutex_);
    return fault_;
}

// HandleFrame reads fault_ directly, so replies change with the next frame. Stalling, flooding and
// the hang-up count are set by ApplyFault on the next pass; of several faults set before that
// pass, only the last is applied.
void Simulator::SetFault(const FaultConfig& fault) {
    {
        std::lock_guard lock(mutex_);
        fault_ = fault;
        fault_changed_ = true;
        Wake();
    }
}

// Runs on the serving thread, which owns the line. False when the line is already down or nothing
// is serving.
bool Simulator::HangUp() {
    return RunOnLoop([this] { return DoHangUp(Clock::now()); });
}

// A line that is already up counts as success and keeps its pseudo-terminal.
bool Simulator::ComeBack() {
    return RunOnLoop([this] { return line_.master >= 0 || DoComeBack(); });
}

// Called with the mutex held, which also keeps the pipe open meanwhile.
void Simulator::Wake() {
    char byte = 1;
    // One byte serves any number of requests, because a pass picks up everything that is waiting.
    // Before Start and after Stop the descriptor is -1 and there is nobody to wake.
    if (wake_write_ >= 0) {
        [[maybe_unused]] ssize_t n = write(wake_write_, &byte, 1);  // a full pipe is awake already
    }
}

// Hands a task to the serving thread and blocks for its answer. Calling it from that thread, for
// example from the log sink, would wait for ever.
bool Simulator::RunOnLoop(std::function<bool()> task) {
    // Shared because std::function needs a copyable callable and a promise cannot be copied.
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> result = done->get_future();
    {
        std::lock_guard lock(mutex_);
        // Tested under the same lock in which Serve reads stop_ and takes the tasks, so an
        // accepted task is always picked up by a later pass, the final one included.
        if (!running_ || stop_) {
            return false;
        }
        tasks_.emplace_back([task = std::move(task), done] { done->set_value(task()); });
        Wake();
    }
    return result.get();
}

void Simulator::Serve() {
    diag::SetThreadName("sim");
    log_.Note("serving " + line_.slave_path + (link_path_.empty() ? "" : " as " + link_path_));
    if (block_line_.master >= 0) {
        const std::string& block_link = config_.block->link;
        log_.Note("dry block serving " + block_line_.slave_path + (block_link.empty() ? "" : " as " + block_link));
    }
    for (;;) {
        std::vector<std::function<void()>> tasks;
        std::optional<FaultConfig> fault;
        bool stopping = false;
        {
            // The stop flag, the tasks and the fault are taken in one locked step. They are acted
            // on after unlocking, because DoHangUp, DoComeBack and the log sink may need the
            // mutex.
            std::lock_guard lock(mutex_);
            stopping = stop_;
            tasks.swap(tasks_);
            if (fault_changed_) {
                fault = fault_;
                fault_changed_ = false;
            }
        }
        auto now = Clock::now();
        // Applied before the tasks, so a fault set just before a call to HangUp is in force when
        // the hang-up runs.
        if (fault) {
            ApplyFault(*fault, now);
        }
        // Tasks run even when stopping, so nobody waits for ever on an answer.
        for (auto& task : tasks) {
            task();
        }
        if (stopping) {
            break;
        }

        now = Clock::now();
        WriteBlockDue(now);
        if (line_.master >= 0) {
            // The order matters: Flood stays silent while out_ holds anything, and the hang-up
            // check needs an empty queue, so both come after the due writes have left it.
            Take(reader_.Expire(now));
            WriteDue(now);
            Flood(now);
            // Scheduled replies go out in full first. The pass that finds the queue empty only
            // sets the time, and a later one closes the line: emptied at 1000 ms, it closes from
            // 1200 ms on.
            if (hang_up_pending_ && out_.empty()) {
                // A hang-up discards what the other end has not read yet; give it time to take the last reply.
                if (!hang_up_at_) {
                    hang_up_at_ = now + kHangUpLinger;
                } else if (now >= *hang_up_at_) {
                    DoHangUp(now);
                }
            }
        } else if (come_back_at_ && now >= *come_back_at_) {
            come_back_at_.reset();
            DoComeBack();
        }

        // The line's entry starts with no events requested; poll reports hang-ups and errors even
        // then.
        pollfd fds[3] = {{wake_read_, POLLIN, 0}, {line_.master, 0, 0}, {block_line_.master, POLLIN, 0}};
        // Once a hang-up is due nothing more is read: the cable is as good as pulled. A stalled
        // device reads nothing either, so what the program sends piles up in the line's queue.
        if (line_.master >= 0 && !hang_up_pending_ && !stalled_) {
            fds[1].events = POLLIN;
        }
        // poll ignores an entry whose descriptor is negative: a line that is down, or no block.
        const nfds_t count = 3;
        timespec wait{};
        timespec* timeout = nullptr;
        // With nothing timed ahead the timeout stays null and only input or Wake ends the wait. An
        // overdue time becomes zero, so poll returns at once. 1.5 s is split into 1 s and
        // 500000000 ns.
        if (auto next = NextWake()) {
            auto left = std::max(*next - Clock::now(), Clock::duration::zero());
            auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
            wait.tv_sec = secs.count();
            wait.tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(left - secs).count();
            timeout = &wait;
        }
        // An interrupted wait is simply an early pass: revents are still zero from the
        // initialisation, so nothing is read.
        if (ppoll(fds, count, timeout, nullptr) < 0 && errno != EINTR) {
            log_.Note(std::string("cannot wait: ") + std::generic_category().message(errno));
            std::lock_guard lock(mutex_);
            stop_ = true;  // the next pass answers waiting tasks and ends
            continue;
        }
        // Emptied completely, or poll would keep returning at once. No request is lost, since what
        // was asked before the drain is picked up under the lock at the top of the next pass.
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (read(wake_read_, drain, sizeof drain) > 0) {
            }
        }
        if (fds[1].fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            ReadLine(Clock::now());
        }
        if (fds[2].fd >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            ReadBlockLine(Clock::now());
        }
    }
}

void Simulator::ReadBlockLine(Clock::time_point now) {
    char buffer[512];
    for (int i = 0; i < kReadsPerPass && block_line_.master >= 0; ++i) {
        const ssize_t n = read(block_line_.master, buffer, sizeof buffer);
        if (n > 0) {
            for (ssize_t k = 0; k < n; ++k) {
                if (buffer[k] != '\n') {
                    if (block_rx_.size() < kBlockLineBytes) {
                        block_rx_ += buffer[k];
                    } else {
                        block_rx_overflow_ = true;
                    }
                    continue;
                }
                if (block_rx_overflow_) {
                    log_.Note("block: a command line longer than " + std::to_string(kBlockLineBytes) +
                              " bytes dropped: error -113");
                    std::lock_guard lock(mutex_);
                    block_->LineTooLong();
                } else {
                    HandleBlockLine(block_rx_, now);
                }
                block_rx_.clear();
                block_rx_overflow_ = false;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        // The slave we hold keeps the line up; should it fail anyway, drop the line rather than spin.
        log_.Note(std::string("block line failed: ") +
                  (n == 0 ? "end of file" : std::generic_category().message(errno)));
        // Nothing reopens this line before the next Start. The transmitter's line goes on being
        // served.
        RemoveLink(config_.block->link, block_line_.slave_path);
        ClosePtyLine(block_line_);
        block_out_.clear();
        std::lock_guard lock(mutex_);
        block_slave_path_.clear();
        return;
    }
}

// Accepts both "\r\n" and "\n" line ends by removing one '\r'. The block is used under the mutex
// because Block() reads it from other threads, while logging is done unlocked so that the sink may
// call State() or Counters().
void Simulator::HandleBlockLine(const std::string& line, Clock::time_point now) {
    std::string command = line;
    if (!command.empty() && command.back() == '\r') {
        command.pop_back();
    }
    DryBlock::Answer answer;
    {
        std::lock_guard lock(mutex_);
        answer = block_->Handle(command, BlockTime(now));
    }
    // Logged before it is counted, so whoever waits for the count finds the line written.
    log_.BlockReceived(command, answer.what);
    {
        std::lock_guard lock(mutex_);
        ++counters_.block_commands;
    }
    changed_.notify_all();
    // A command without a reply is still counted. Every reply gets the same delay, so the queue
    // stays in due order and WriteBlockDue need only look at its front.
    if (answer.reply) {
        block_out_.push_back({now + config_.reply_delay, *answer.reply, answer.reply_what});
    }
}

void Simulator::WriteBlockDue(Clock::time_point now) {
    while (!block_out_.empty() && block_out_.front().due <= now && block_line_.master >= 0) {
        const BlockWrite write = std::move(block_out_.front());
        block_out_.pop_front();
        const std::string bytes = write.reply + "\r\n";
        std::size_t done = 0;
        // A write may take only part of the reply, so the loop continues from where it stopped.
        // When the buffer is full the rest is given up rather than queued again; such a reply is
        // still counted, and the log says it was cut.
        while (done < bytes.size()) {
            const ssize_t n = ::write(block_line_.master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;  // the line's buffer is full: nobody is reading
            }
        }
        log_.BlockSent(write.reply, done == bytes.size() ? write.what : write.what + " (line full: not all sent)");
        {
            std::lock_guard lock(mutex_);
            ++counters_.block_replies;
        }
        changed_.notify_all();
    }
}

// Does the part of a fault that is more than reshaping a reply. The frame count restarts and a
// pending hang-up is cancelled; replies already in out_ keep the form they were queued in.
void Simulator::ApplyFault(const FaultConfig& fault, Clock::time_point now) {
    frames_since_fault_ = 0;
    hang_up_pending_ = false;
    hang_up_at_.reset();
    stalled_ = fault.mode == FaultMode::kStall;
    if (flooding_ && fault.mode != FaultMode::kFlood) {
        flooding_ = false;
        log_.Note("flood: ended");
    }
    if (fault.mode == FaultMode::kFlood) {
        flooding_ = true;
        next_flood_ = now;
        flood_end_.reset();
        // A flood time of zero sets no end: the flood lasts until another fault or a hang-up.
        if (fault.flood_time.count() > 0) {
            flood_end_ = now + fault.flood_time;
        }
    }
    if (fault.mode != FaultMode::kNone) {
        log_.Note("fault: " + std::string(FaultName(fault.mode)));
    }
}

// Takes at most 16 reads of 512 bytes, 8192 bytes, in a pass; whatever is left makes the next poll
// return at once. Replies are only queued here and written by a later WriteDue.
void Simulator::ReadLine(Clock::time_point now) {
    std::uint8_t buffer[512];
    for (int i = 0; i < kReadsPerPass && line_.master >= 0; ++i) {
        ssize_t n = read(line_.master, buffer, sizeof buffer);
        if (n > 0) {
            Take(reader_.Feed(buffer, static_cast<std::size_t>(n), now));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        // The slave we hold keeps the line up; should it fail anyway, drop the line rather than spin.
        log_.Note(std::string("line failed: ") + (n == 0 ? "end of file" : std::generic_category().message(errno)));
        DoHangUp(now);
        return;
    }
}

// Shared by fresh input and by the reader's timeout. Frames from one result get the same time;
// their replies still do not overlap, because Schedule lines them up behind line_free_.
void Simulator::Take(const FrameReader::Result& result) {
    auto now = Clock::now();
    if (!result.skipped.empty()) {
        log_.Skipped(result.skipped);
        {
            std::lock_guard lock(mutex_);
            counters_.skipped_bytes += result.skipped.size();
        }
        changed_.notify_all();
    }
    for (const Bytes& frame : result.frames) {
        HandleFrame(frame, now);
    }
}

void Simulator::HandleFrame(const Bytes& frame, Clock::time_point now) {
    Device::Outcome outcome;
    FaultConfig fault;
    {
        std::lock_guard lock(mutex_);
        if (block_) {
            // The sensor sits in the block's well: the reading follows the well as the sensor sees it.
            device_.SetProcessTemperature(block_->SensorTemperature(BlockTime(now)));
        }
        // The fault is copied under the same lock, so the read-only decision and the shaping of
        // the reply follow one setting even if SetFault is called in between.
        outcome = device_.Handle(frame, fault_.mode == FaultMode::kReadOnly);
        fault = fault_;
    }
    // Logged before it is counted, so whoever waits for the count finds the line written.
    log_.Received(frame, outcome.what);
    {
        std::lock_guard lock(mutex_);
        ++counters_.frames;
        ++counters_.frames_by_code[frame[2]];
    }
    changed_.notify_all();
    if (outcome.reply) {
        Schedule(ShapeReply(*outcome.reply, fault, config_.reply_delay), outcome.reply_what, now);
    }
    // Counts frames with or without a reply, and only in this mode. With hang_up_after 3 the third
    // frame sets the flag; its reply is already queued and still goes out.
    if (fault.mode == FaultMode::kHangUp && ++frames_since_fault_ >= fault.hang_up_after) {
        hang_up_pending_ = true;
    }
}

void Simulator::Schedule(const std::vector<Burst>& bursts, const std::string& what, Clock::time_point now) {
    if (bursts.empty()) {
        log_.Note(what + " not sent (silent)");
        return;
    }
    Clock::time_point start = now;
    for (std::size_t b = 0; b < bursts.size(); ++b) {
        const Burst& burst = bursts[b];
        // A burst starts after its gap, or when the line is free if that is later. With pacing, a
        // start at 20 ms and three bytes give 28.333, 36.666 and 44.999 ms; a next burst with a 5
        // ms gap starts at 49.999 ms.
        start = std::max(start + burst.gap, line_free_);
        Clock::time_point end = start;
        if (config_.pacing) {
            // Each byte is handed over when its last bit would have arrived.
            for (std::size_t i = 0; i < burst.bytes.size(); ++i) {
                end = start + kByteTime * static_cast<int>(i + 1);
                out_.push_back({end, Bytes{burst.bytes[i]}, std::nullopt, {}, false});
            }
        } else {
            out_.push_back({start, burst.bytes, std::nullopt, {}, false});
        }
        // The last write carries the whole burst, so a paced burst is logged once, when its final
        // byte goes out. Only the last burst ends the reply, so a reply sent in pieces counts as
        // one.
        Write& last = out_.back();
        last.burst = burst.bytes;
        last.what = burst.note.empty() ? what : what + " [" + burst.note + "]";
        last.ends_reply = b + 1 == bursts.size();
        line_free_ = end;
        start = end;
    }
}

// Schedule queues writes in due order, so the front is the earliest. After a late wake all overdue
// writes go out together.
void Simulator::WriteDue(Clock::time_point now) {
    while (!out_.empty() && out_.front().due <= now && line_.master >= 0) {
        Write write = std::move(out_.front());
        out_.pop_front();
        Put(write.bytes.data(), write.bytes.size());
        if (write.burst) {
            log_.Sent(*write.burst, write.what);
        }
        if (write.ends_reply) {
            {
                std::lock_guard lock(mutex_);
                ++counters_.replies;
            }
            changed_.notify_all();
        }
    }
}

void Simulator::Flood(Clock::time_point now) {
    if (!flooding_) {
        return;
    }
    if (flood_end_ && now >= *flood_end_) {
        flooding_ = false;
        {
            std::lock_guard lock(mutex_);
            // SetFault may have stored another fault since this pass took its copy; that one must
            // not be cleared.
            if (fault_.mode == FaultMode::kFlood) {
                fault_.mode = FaultMode::kNone;
            }
        }
        log_.Note("flood: ended");
        return;
    }
    // Replies keep their place on the line; the flood fills the time between them.
    if (!out_.empty()) {
        return;
    }
    // Time taken by a reply is not made up afterwards with flood bytes.
    next_flood_ = std::max(next_flood_, line_free_);
    Bytes bytes;
    // A late wake catches up, a little at a time, so the average stays at line speed.
    while (now >= next_flood_ && bytes.size() < 16) {
        bytes.push_back(flood_random_.Byte());
        next_flood_ += kByteTime;
    }
    if (bytes.empty()) {
        return;
    }
    // True only when the 16-byte limit ended the loop. The remaining backlog is dropped: 200 ms
    // behind, 16 bytes cover about 133 ms and the other 67 ms are skipped.
    if (now >= next_flood_) {
        next_flood_ = now;
    }
    // Reserves the line for these bytes, so a reply scheduled next starts after them.
    line_free_ = next_flood_;
    Put(bytes.data(), bytes.size());
    {
        std::lock_guard lock(mutex_);
        counters_.flood_bytes += bytes.size();
    }
    changed_.notify_all();
}

// Never waits for a reader: what does not fit is counted and dropped. The note appears once per
// full spell, and a write that fits completely arms it again.
void Simulator::Put(const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = write(line_.master, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // the line's buffer is full: nobody is reading
        }
    }
    if (done < size) {
        {
            std::lock_guard lock(mutex_);
            counters_.dropped_bytes += size - done;
        }
        if (!line_full_noted_) {
            log_.Note("line full: nobody reads, bytes dropped");
            line_full_noted_ = true;
        }
    } else {
        line_full_noted_ = false;
    }
}

// Gives the earliest time at which Serve has something to do, or nothing for an unlimited wait. It
// has to match the timed steps in Serve: one left out here would run only when something else woke
// the loop.
std::optional<Simulator::Clock::time_point> Simulator::NextWake() const {
    std::optional<Clock::time_point> next;
    auto consider = [&next](Clock::time_point t) {
        if (!next || t < *next) {
            next = t;
        }
    };
    if (!block_out_.empty()) {
        consider(block_out_.front().due);
    }
    if (line_.master < 0) {
        if (come_back_at_) {
            consider(*come_back_at_);
        }
        return next;
    }
    if (!out_.empty()) {
        consider(out_.front().due);
    }
    if (hang_up_at_) {
        consider(*hang_up_at_);
    }
    if (auto deadline = reader_.Deadline()) {
        consider(*deadline);
    }
    if (flooding_) {
        if (flood_end_) {
            consider(*flood_end_);
        }
        // While replies are queued the flood is silent and its next time may already be past;
        // considering it then would make the loop spin.
        if (out_.empty()) {
            consider(std::max(next_flood_, line_free_));
        }
    }
    return next;
}

bool Simulator::DoHangUp(Clock::time_point now) {
    if (line_.master < 0) {
        return false;
    }
    // The record is updated before the line closes, so whoever sees the hang-up also sees it recorded.
    RemoveLink(link_path_, line_.slave_path);
    std::chrono::milliseconds come_back{0};
    {
        std::lock_guard lock(mutex_);
        slave_path_.clear();
        ++counters_.hang_ups;
        // The fault is used up here, so it hangs up once. A call to HangUp during this fault also
        // takes its come-back time; zero leaves the line down until ComeBack.
        if (fault_.mode == FaultMode::kHangUp) {
            come_back = fault_.come_back;
            fault_.mode = FaultMode::kNone;
        }
    }
    log_.Note("hung up");
    ClosePtyLine(line_);
    changed_.notify_all();
    // Half a frame from the old line must not be joined to bytes from the next one, and unsent
    // replies are lost with the line.
    reader_.Reset();
    out_.clear();
    flooding_ = false;
    hang_up_pending_ = false;
    hang_up_at_.reset();
    if (come_back.count() > 0) {
        come_back_at_ = now + come_back;
    }
    return true;
}

// Works on a local line and stores it only on success, so a failure leaves line_ down. Serve
// clears the come-back time before calling, so a failed automatic return is not repeated.
bool Simulator::DoComeBack() {
    std::string error;
    PtyLine line;
    if (!OpenPtyLine(line, error) || (!link_path_.empty() && !PublishLink(link_path_, line.slave_path, error))) {
        ClosePtyLine(line);
        log_.Note("could not come back: " + error);
        std::lock_guard lock(mutex_);
        error_ = error;
        return false;
    }
    line_ = line;
    // Time reserved by writes discarded at the hang-up must not delay the first reply on the new
    // line.
    line_free_ = Clock::now();
    {
        // Set after the link is published, so whoever sees Connected() turn true can already open
        // the link.
        std::lock_guard lock(mutex_);
        slave_path_ = line_.slave_path;
    }
    changed_.notify_all();
    log_.Note("back on " + line_.slave_path + (link_path_.empty() ? "" : " as " + link_path_));
    return true;
}

}  // namespace sim
