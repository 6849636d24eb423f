// An instrument that answers badly, for the SCPI client's tests: a pseudo-terminal published as
// DIR/COMn (the client finds it through VELDRIN_COM_DIR), a thread that cuts what comes into lines
// and hands each to the test's script, which answers with whatever bytes, whenever, or not at all.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace reference_test {

class ScpiPeer {
public:
    // Called on the peer's thread with each command line (its CR LF taken off); what it returns is
    // written back at once (nothing: no answer). It may sleep to answer late.
    using Script = std::function<std::string(const std::string& command)>;

    // Publishes the line as folder/COM<number>.
    ScpiPeer(const std::string& folder, unsigned number, Script script);
    ~ScpiPeer();
    ScpiPeer(const ScpiPeer&) = delete;
    ScpiPeer& operator=(const ScpiPeer&) = delete;

    bool Ready() const { return master_ >= 0; }
    // The command lines received so far, in order, as they came without their LF (a CR kept).
    std::vector<std::string> Commands() const;
    // Waits until `count` lines came; false after `limit`.
    bool WaitForCommands(std::size_t count, std::chrono::milliseconds limit) const;
    // Writes bytes now, whatever was asked.
    void Send(const std::string& bytes);
    // Stops answering and closes the device's end, as a device that is unplugged: the client's port
    // fails. Waits for a script that is still answering.
    void Unplug();

private:
    void Serve();
    void Stop();

    std::string link_;
    Script script_;
    int master_ = -1;
    int slave_ = -1;  // held, so the line stays up while the client is not connected
    int wake_[2] = {-1, -1};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> commands_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace reference_test
