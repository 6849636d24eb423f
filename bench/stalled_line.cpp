// The serial engine on a line whose far end has stopped reading, its output queue full (a wedged
// bridge, a stopped peer): how long a frame's write holds its thread, how long a click's write waits
// behind a stuck one from the parser thread, and how long Close takes while a write is stuck. The
// port is the window's (overlapped, one watch thread, a receive buffer) at 1200 baud, on a
// pseudo-terminal.
//
//   stalled_line [--runs N]      prints one JSON line: the samples in milliseconds
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "serial/com_port.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A pseudo-terminal published as COM3 of a temporary VELDRIN_COM_DIR, whose far end never reads.
class StalledLine {
public:
    StalledLine() {
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&m_master, &m_slave, nullptr, &raw, nullptr) != 0) {
            std::perror("openpty");
            std::exit(2);
        }
        std::string folder = (std::filesystem::temp_directory_path() / "veldrin-stall-XXXXXX").string();
        if (mkdtemp(folder.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(2);
        }
        m_folder = folder;
        std::filesystem::create_symlink(ttyname(m_slave), m_folder / "COM3");
        setenv("VELDRIN_COM_DIR", m_folder.c_str(), 1);
    }
    ~StalledLine() {
        close(m_master);
        close(m_slave);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    StalledLine(const StalledLine&) = delete;
    StalledLine& operator=(const StalledLine&) = delete;

    // Fills the output queue through our own descriptor of the port's terminal.
    void Fill() const {
        fcntl(m_slave, F_SETFL, fcntl(m_slave, F_GETFL) | O_NONBLOCK);
        const std::vector<unsigned char> zeros(4096);
        for (bool tookSome = true; tookSome;) {
            tookSome = false;
            while (write(m_slave, zeros.data(), zeros.size()) > 0 || write(m_slave, zeros.data(), 1) > 0) {
                tookSome = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::filesystem::path m_folder;
};

const unsigned char kRequest[4] = {0xAA, 0x04, 0x0D, 0xAA};

std::string Json(const char* name, const std::vector<double>& values) {
    std::string out = std::string("\"") + name + "\":[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%s%.1f", i == 0 ? "" : ",", values[i]);
        out += number;
    }
    return out + "]";
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 10;
    if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) {
        runs = std::atoi(argv[2]);
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: stalled_line [--runs N]\n");
        return 2;
    }
    std::vector<double> write;
    std::vector<double> click;
    std::vector<double> closing;
    for (int i = 0; i < runs; ++i) {
        StalledLine line;
        CComPort port;
        port.m_dwOptions = PORT_WATCH_THREAD | PORT_OVERLAPPED | PORT_RX_BUFFER;
        if (!port.Open(3) || !port.SetState(1200, NOPARITY, 8, ONESTOPBIT)) {
            std::fprintf(stderr, "stalled_line: COM3 did not open\n");
            return 2;
        }
        line.Fill();

        auto start = Clock::now();
        port.Write(kRequest, 4);
        write.push_back(MsSince(start));

        // The parser's request is stuck; 50 ms later a click writes behind it.
        std::thread parser([&] { port.Write(kRequest, 4); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        start = Clock::now();
        port.Write(kRequest, 4);
        click.push_back(MsSince(start));
        parser.join();

        std::thread stuck([&] { port.Write(kRequest, 4); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        start = Clock::now();
        port.Close(500);
        closing.push_back(MsSince(start));
        stuck.join();
    }
    std::printf("{%s,%s,%s}\n", Json("write_ms", write).c_str(), Json("click_behind_parser_ms", click).c_str(),
                Json("close_ms", closing).c_str());
    return 0;
}
