// Opening serial ports by COM number on POSIX: device names, exclusivity, the presence probe, raw
// mode, line settings and error codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/winapi/posix_serial_termios.h"
#include "platform/winapi/winapi.h"
#include "tests/serial/pty_fixture.h"

namespace {

using namespace veldrin_test;

// Drives the Windows-style serial calls against a pseudo-terminal and checks both sides: the
// return value and last error the caller sees, and the settings and bytes the terminal ends up
// with. The fixture publishes the terminal as COM3 before each of its tests; they open it through
// OpenCom and look at the far side through pty. Exclusivity is also tried between processes, with
// a forked child and with a helper run by PortHolder. The LineSettings tests need no port, since
// they call the DCB and termios conversions directly. A port admits one handle at a time, so a
// test has to close its handle before the next open can succeed.
HANDLE OpenCom(LPCWSTR name, DWORD access = GENERIC_READ | GENERIC_WRITE) {
    return CreateFileW(name, access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
}

class SerialOpen : public ::testing::Test {
protected:
    // Port 3 is the only number with a device behind it, so a test can use another number, such as
    // COM4, as a missing port.
    void SetUp() override { dir.Publish(3, pty); }
    ComDir dir;
    PtyPair pty;
};

TEST(ComDevices, MapPortNumbersToLinuxDevices) {
    // The built-in table applies only while no COM folder is set; with the variable in the
    // environment the paths below would come from that folder, so the test stops here.
    ASSERT_EQ(std::getenv("VELDRIN_COM_DIR"), nullptr);
    // The rows are the two ends of each range: 1 to 4 are ttyS from 0, 5 to 12 ttyUSB from 0, 13
    // to 20 ttyACM from 0. COM12, for example, is 12 - 5 = 7, so ttyUSB7. Numbers outside the
    // ranges give an empty path.
    const std::pair<DWORD, const char*> table[] = {
        {1, "/dev/ttyS0"},
        {4, "/dev/ttyS3"},
        {5, "/dev/ttyUSB0"},
        {12, "/dev/ttyUSB7"},
        {13, "/dev/ttyACM0"},
        {20, "/dev/ttyACM7"},
        {21, ""},
        {0, ""},
    };
    for (const auto& [number, path] : table) {
        EXPECT_EQ(winapi_posix::ComDevicePath(number), path) << "COM" << number;
    }
    // A number with an empty path has to fail in the open as a missing port does, with the same
    // error code.
    EXPECT_EQ(OpenCom(L"\\\\.\\COM21"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(SerialOpen, AComFolderReplacesTheTableForEveryNumber) {
    EXPECT_EQ(winapi_posix::ComDevicePath(3), dir.Path() + "/COM3");
    // Only the path is built here. Nothing named COM1024 exists in the folder, and the number is
    // far beyond the table's last entry, 20.
    EXPECT_EQ(winapi_posix::ComDevicePath(1024), dir.Path() + "/COM1024");
    // The device form and the bare form must reach the same port. Each round closes its handle, or
    // the second name would be refused as already in use.
    for (LPCWSTR name : {L"\\\\.\\COM3", L"COM3"}) {
        HANDLE port = OpenCom(name);
        EXPECT_NE(port, INVALID_HANDLE_VALUE);
        CloseHandle(port);
    }
}

TEST_F(SerialOpen, NamesWithoutADeviceFailWithFileNotFound) {
    // COM8 exists but is an ordinary file, so finding the name is not enough: the open must also
    // notice that it is no terminal.
    std::ofstream(dir.Path() + "/COM8") << "a plain file is no serial port";
    for (LPCWSTR name : {L"\\\\.\\COM4", L"\\\\.\\COM8", L"\\\\.\\COMX", L"\\\\.\\COM", L"\\\\.\\LPT1", L""}) {
        // Clears the code left by the previous name, so that a failure that sets no error cannot
        // pass on the old value.
        SetLastError(0);
        // The name is wide text, so the message prints its first character as a number; for the
        // empty name that is the terminating 0.
        EXPECT_EQ(OpenCom(name), INVALID_HANDLE_VALUE) << "name " << static_cast<int>(name[0]);
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    }
}

TEST_F(SerialOpen, APortIsHeldExclusivelyUntilClosed) {
    HANDLE first = OpenCom(L"\\\\.\\COM3");
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenCom(L"\\\\.\\COM3"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Access 0 asks only whether the port is there, yet it is refused like a full open while
    // somebody holds the port.
    EXPECT_EQ(OpenCom(L"\\\\.\\COM3", 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    // Another process is refused as well.
    const pid_t child = fork();
    // The child leaves through _exit, so neither the fixture's destructors nor the test runner's
    // shutdown run a second time on things the parent still uses. Its exit code carries the
    // verdict back, because a failed expectation in the child would not reach the parent.
    if (child == 0) {
        const bool refused = OpenCom(L"\\\\.\\COM3") == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED;
        _exit(refused ? 0 : 1);
    }
    // If waitpid fails, the status stays -1. Its low seven bits are 127, not 0, so WIFEXITED is
    // false and the check below fails instead of passing by accident.
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_TRUE(CloseHandle(first));
    HANDLE again = OpenCom(L"\\\\.\\COM3");
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

// serial_port_holder in a process of its own ("hold" or "open"). As root, whom neither file
// permissions nor a terminal's exclusive flag stop, it runs as the user nobody through setpriv, so
// that it meets the port as a technician's own account does.
class PortHolder {
public:
    explicit PortHolder(const char* mode) {
        std::vector<std::string> args;
        if (geteuid() == 0) {
            args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        }
        // As root the command reads setpriv, its options, the helper, the mode; otherwise it
        // starts with the helper. Either way argv[0] is the full path that posix_spawn runs.
        args.insert(args.end(), {VELDRIN_PORT_HOLDER, mode});
        // The pointers are taken only once args is complete, because a growing vector may move its
        // strings and leave earlier pointers dangling.
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        int in[2] = {-1, -1};
        int out[2] = {-1, -1};
        // With O_CLOEXEC the helper loses the original pipe ends when it starts and keeps only the
        // copies made by dup2, which do not carry the flag. Otherwise it would hold the write end
        // of its own standard input and never see that input end.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // posix_spawn returns the error number itself. On failure the pid is set to -1, which
        // makes Kill and Wait skip the process.
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The parent gives up the helper's ends. While it kept out[1] open, FirstLine could not
        // see end of file after the helper had died.
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~PortHolder() {
        // Harmless after Finish or an earlier Kill: Wait has set the pid to -1 by then, so nothing
        // is signalled twice.
        Kill();
        close(m_out);
    }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    // The first line the helper printed ("held", "opened", "failed 5"); empty if none came in 5 s.
    std::string FirstLine() {
        std::string line;
        const auto start = Clock::now();
        while (MillisecondsSince(start) < 5000) {
            pollfd p{m_out, POLLIN, 0};
            // Polls in slices of 100 ms so that the 5 s limit is checked again even when the
            // helper stays silent.
            if (poll(&p, 1, 100) <= 0) {
                continue;
            }
            char c = 0;
            // Reads one byte at a time so that nothing after the line end is swallowed. End of
            // file also ends the loop, and whatever came before it is returned.
            if (read(m_out, &c, 1) != 1 || c == '\n') {
                break;
            }
            line += c;
        }
        return line;
    }
    // Ends its standard input, so that a holder lets go; returns its exit code.
    int Finish() {
        // The holder sits in fread until its input ends, so the pipe must be closed before
        // waiting; the other order would block forever.
        close(m_in);
        m_in = -1;
        return Wait();
    }
    // Dies as a crashed program does: no chance to clean anything up.
    void Kill() {
        // The guard matters: kill with pid -1 would signal every process this user may signal.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            // Reaping the process here means it is gone, with its descriptors closed, by the time
            // Kill returns, so the next open meets no half-dead holder.
            Wait();
        }
        close(m_in);
        m_in = -1;
    }

private:
    int Wait() {
        int status = -1;
        // Without a process to wait for, the status stays -1 and the result is -1, as it is for a
        // helper ended by a signal. A reaped pid is forgotten, since the system may give the
        // number to another process.
        if (m_pid > 0 && waitpid(m_pid, &status, 0) == m_pid) {
            m_pid = -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
};

TEST_F(SerialOpen, APortIsFreeAgainWhenItsHolderDiesAndHeldWhileItLives) {
    if (geteuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0) {
            GTEST_SKIP() << "running as root without setpriv: another user cannot be tried";
        }
        // The port and its folder are the user nobody's, as a dialout member's port is theirs.
        ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
        ASSERT_EQ(chown(pty.SlavePath().c_str(), 65534, 65534), 0);
    }
    {
        PortHolder crashed("hold");
        // Waiting for "held" proves that the port was open before the kill; otherwise the helper
        // might die before it ever took the port.
        ASSERT_EQ(crashed.FirstLine(), "held");
        crashed.Kill();
    }
    // The far end keeps the terminal alive (as the simulator or a bridge's driver does); the port
    // must not stay refused after its holder died.
    PortHolder after("open");
    EXPECT_EQ(after.FirstLine(), "opened");
    EXPECT_EQ(after.Finish(), 0);

    // Between living processes the port stays exclusive, for root too.
    PortHolder holder("hold");
    ASSERT_EQ(holder.FirstLine(), "held");
    PortHolder second("open");
    // The 5 is ERROR_ACCESS_DENIED, which the helper prints as a number.
    EXPECT_EQ(second.FirstLine(), "failed 5");
    // This open comes from the test process itself, which may be root, while the two helpers run
    // as another user in that case.
    EXPECT_EQ(OpenCom(L"\\\\.\\COM3"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Finish returns only after the holder has closed the port and exited, so the open that
    // follows cannot race with it.
    EXPECT_EQ(holder.Finish(), 0);
    HANDLE port = OpenCom(L"\\\\.\\COM3");
    EXPECT_NE(port, INVALID_HANDLE_VALUE);
    CloseHandle(port);
}

TEST_F(SerialOpen, TheProbeChangesNothingHoldsThePortAndReleasesItAtOnce) {
    // Line editing, echo and 9600 baud are all things a normal open or a fresh terminal would have
    // otherwise, so finding them intact shows that the probe set nothing.
    termios cooked = pty.SlaveSettings();
    cooked.c_lflag |= ICANON | ECHO;
    cfsetspeed(&cooked, B9600);
    pty.SetSlaveSettings(cooked);

    HANDLE probe = OpenCom(L"\\\\.\\COM3", 0);
    ASSERT_NE(probe, INVALID_HANDLE_VALUE);
    const termios seen = pty.SlaveSettings();
    EXPECT_EQ(seen.c_lflag, cooked.c_lflag);
    EXPECT_EQ(cfgetospeed(&seen), B9600);
    DWORD n = 0;
    std::uint8_t byte = 0;
    // A handle opened with access 0 carries no read right, so the read is refused although the
    // port is there.
    EXPECT_FALSE(ReadFile(probe, &byte, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(OpenCom(L"\\\\.\\COM3"), INVALID_HANDLE_VALUE);

    EXPECT_TRUE(CloseHandle(probe));
    HANDLE port = OpenCom(L"\\\\.\\COM3");
    EXPECT_NE(port, INVALID_HANDLE_VALUE);
    CloseHandle(port);
}

TEST_F(SerialOpen, AnOpenPortIsARawBytePipe) {
    termios cooked = pty.SlaveSettings();
    // Switches on the processing that would alter or swallow bytes, so that the checks below show
    // the open turning it off.
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_oflag |= OPOST | ONLCR;
    pty.SetSlaveSettings(cooked);

    HANDLE port = OpenCom(L"\\\\.\\COM3");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    const termios t = pty.SlaveSettings();
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));

    // Line ends, interrupt and flow-control bytes pass unchanged both ways, and nothing is echoed.
    const Bytes special = {'\r', '\n', 0x03, 0x11, 0x13, 0x7F, 0xAA, 0x00};
    // These timeouts make ReadFile return at once with whatever has arrived, possibly nothing. The
    // loop below therefore adds up partial reads until all 8 bytes are in or 2 s have passed.
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 0};
    SetCommTimeouts(port, &timeouts);
    pty.Send(special);
    Bytes got(special.size());
    DWORD n = 0;
    const auto start = Clock::now();
    DWORD total = 0;
    while (total < got.size() && MillisecondsSince(start) < 2000) {
        ReadFile(port, got.data() + total, static_cast<DWORD>(got.size() - total), &n, nullptr);
        total += n;
    }
    EXPECT_EQ(got, special);
    ASSERT_TRUE(WriteFile(port, special.data(), static_cast<DWORD>(special.size()), &n, nullptr));
    // An echo of the bytes sent earlier would stand in front of the written ones and break this
    // comparison.
    EXPECT_EQ(pty.ReceiveFor(100), special);
    CloseHandle(port);
}

// One line setting in both notations: the DCB values to set, and the termios speed and flags they
// must become. Mark and space parity both use CMSPAR, with PARODD for mark and without it for
// space; 1.5 stop bits is CSTOPB together with 5 data bits.
struct LineCase {
    const char* name;
    DWORD baud;
    BYTE byteSize, parity, stopBits;
    speed_t speed;
    tcflag_t cflags;  // expected among CSIZE, PARENB, PARODD, CMSPAR, CSTOPB
};

TEST(LineSettings, DcbFieldsMapToTermiosAndBack) {
    const LineCase cases[] = {
        {"1200 8N1", 1200, 8, NOPARITY, ONESTOPBIT, B1200, CS8},
        {"9600 7E1", 9600, 7, EVENPARITY, ONESTOPBIT, B9600, CS7 | PARENB},
        {"19200 7O2", 19200, 7, ODDPARITY, TWOSTOPBITS, B19200, CS7 | PARENB | PARODD | CSTOPB},
        {"115200 8M1", 115200, 8, MARKPARITY, ONESTOPBIT, B115200, CS8 | PARENB | PARODD | CMSPAR},
        {"230400 6S1", 230400, 6, SPACEPARITY, ONESTOPBIT, B230400, CS6 | PARENB | CMSPAR},
        {"110 5N1.5", 110, 5, NOPARITY, ONE5STOPBITS, B110, CS5 | CSTOPB},
    };
    // Settings a port may come with: cooked, 7E2 with handshake.
    termios cooked{};
    cooked.c_iflag = ICRNL | IXON | INPCK;
    cooked.c_oflag = OPOST | ONLCR;
    cooked.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    cooked.c_cflag = CS7 | PARENB | CSTOPB | CRTSCTS;
    cooked.c_cc[VSTART] = 0x11;
    cooked.c_cc[VSTOP] = 0x13;
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        DCB dcb{};
        winapi_posix::TermiosToDcb(cooked, &dcb);
        // The DCB read from the cooked settings still asks for the CTS/RTS handshake and XON/XOFF,
        // so both are switched off to leave only the row's values.
        dcb.fOutxCtsFlow = 0;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fOutX = 0;
        dcb.BaudRate = c.baud;
        dcb.ByteSize = c.byteSize;
        dcb.Parity = c.parity;
        dcb.StopBits = c.stopBits;
        // Each round starts from the cooked flags again, so the conversion must clear old bits as
        // well as set new ones. For 8N1, CS7, PARENB, CSTOPB and CRTSCTS all have to give way to
        // plain CS8.
        termios t = cooked;
        ASSERT_TRUE(winapi_posix::DcbToTermios(dcb, &t));
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS), c.cflags);
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);

        DCB back{};
        winapi_posix::TermiosToDcb(t, &back);
        EXPECT_EQ(back.BaudRate, c.baud);
        EXPECT_EQ(back.ByteSize, c.byteSize);
        EXPECT_EQ(back.Parity, c.parity);
        EXPECT_EQ(back.StopBits, c.stopBits);
    }
}

TEST(LineSettings, HandshakeAndSoftwareFlowControlMapToTheirFlags) {
    termios t{};
    DCB dcb{};
    winapi_posix::TermiosToDcb(t, &dcb);
    // The zeroed termios carries no usable speed, and a rate of 0 is refused, so a valid one is
    // set before converting.
    dcb.BaudRate = 1200;
    dcb.fOutxCtsFlow = 1;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fOutX = 1;
    dcb.fInX = 1;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    ASSERT_TRUE(winapi_posix::DcbToTermios(dcb, &t));
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    EXPECT_EQ(t.c_cc[VSTART], 0x11);
    EXPECT_EQ(t.c_cc[VSTOP], 0x13);
    DCB back{};
    winapi_posix::TermiosToDcb(t, &back);
    EXPECT_EQ(back.fOutxCtsFlow, 1u);
    EXPECT_EQ(back.fRtsControl, RTS_CONTROL_HANDSHAKE);
    EXPECT_EQ(back.fOutX, 1u);
    EXPECT_EQ(back.fInX, 1u);

    // t still has the handshake and flow-control flags from the first conversion, so this second
    // one shows that they are cleared too.
    back.fOutxCtsFlow = 0;
    back.fRtsControl = RTS_CONTROL_ENABLE;
    back.fOutX = 0;
    back.fInX = 0;
    ASSERT_TRUE(winapi_posix::DcbToTermios(back, &t));
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);

    back.fOutX = 1;
    // With equal XON and XOFF characters stop and resume could not be told apart, so the
    // conversion refuses once output flow control is on.
    back.XonChar = back.XoffChar;
    EXPECT_FALSE(winapi_posix::DcbToTermios(back, &t));
}

TEST_F(SerialOpen, SetCommStateReachesTheTerminal) {
    HANDLE port = OpenCom(L"\\\\.\\COM3");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    // 38400 is the rate a new pseudo-terminal starts with on Linux; opening the port leaves it
    // alone.
    EXPECT_EQ(dcb.BaudRate, 38400u);
    dcb.BaudRate = 1200;
    dcb.StopBits = TWOSTOPBITS;
    dcb.fOutxCtsFlow = 1;
    ASSERT_TRUE(SetCommState(port, &dcb));
    // Read from the terminal itself, so a layer that merely remembered the DCB would not pass.
    const termios t = pty.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&t), B1200);
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
    DCB back{};
    ASSERT_TRUE(GetCommState(port, &back));
    EXPECT_EQ(back.BaudRate, 1200u);
    EXPECT_EQ(back.StopBits, TWOSTOPBITS);
    CloseHandle(port);
}

TEST_F(SerialOpen, SettingsTheLineCannotTakeAreRefusedAndChangeNothing) {
    // Each row spoils one thing and keeps the rest valid. The last two hold values that are fine
    // alone but not together: 1.5 stop bits goes with 5 data bits only, and 2 stop bits does not
    // go with 5.
    struct Bad {
        const char* name;
        DWORD baud;
        BYTE byteSize, parity, stopBits;
    };
    const Bad cases[] = {
        {"rate without a kernel code", CBR_14400, 8, NOPARITY, ONESTOPBIT},
        {"rate 0", 0, 8, NOPARITY, ONESTOPBIT},
        {"4 data bits", 1200, 4, NOPARITY, ONESTOPBIT},
        {"9 data bits", 1200, 9, NOPARITY, ONESTOPBIT},
        {"parity 5", 1200, 8, 5, ONESTOPBIT},
        {"stop bits 3", 1200, 8, NOPARITY, 3},
        {"1.5 stop bits with 8 data bits", 1200, 8, NOPARITY, ONE5STOPBITS},
        {"2 stop bits with 5 data bits", 1200, 5, NOPARITY, TWOSTOPBITS},
    };
    HANDLE port = OpenCom(L"\\\\.\\COM3");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DCB good{};
    ASSERT_TRUE(GetCommState(port, &good));
    const termios before = pty.SlaveSettings();
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the port's own valid settings each time, so a refusal can only come from the
        // row's values.
        DCB dcb = good;
        dcb.BaudRate = c.baud;
        dcb.ByteSize = c.byteSize;
        dcb.Parity = c.parity;
        dcb.StopBits = c.stopBits;
        SetLastError(0);
        EXPECT_FALSE(SetCommState(port, &dcb));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        const termios after = pty.SlaveSettings();
        EXPECT_EQ(after.c_cflag, before.c_cflag);
        EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    }
    CloseHandle(port);
}

TEST_F(SerialOpen, CallsOnAClosedHandleFailWithInvalidHandle) {
    HANDLE port = OpenCom(L"\\\\.\\COM3");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(port));
    DCB dcb{};
    COMMTIMEOUTS timeouts{};
    DWORD value = 0;
    std::uint8_t byte = 0;
    // The calls run from top to bottom while the array is filled, so the error code checked after
    // the loop is the one left by the last call, the second CloseHandle.
    const std::pair<const char*, BOOL> calls[] = {
        {"GetCommState", GetCommState(port, &dcb)},
        {"SetCommState", SetCommState(port, &dcb)},
        {"SetCommTimeouts", SetCommTimeouts(port, &timeouts)},
        {"PurgeComm", PurgeComm(port, PURGE_RXCLEAR)},
        {"ClearCommError", ClearCommError(port, &value, nullptr)},
        {"SetCommMask", SetCommMask(port, EV_RXCHAR)},
        {"ReadFile", ReadFile(port, &byte, 1, &value, nullptr)},
        {"WriteFile", WriteFile(port, &byte, 1, &value, nullptr)},
        {"CloseHandle", CloseHandle(port)},
    };
    for (const auto& [name, result] : calls) {
        EXPECT_FALSE(result) << name;
    }
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(GetCommState(INVALID_HANDLE_VALUE, &dcb));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(WsprintfW, FormatsTheWayTheWindowsCallDoes) {
    WCHAR text[1024];
    // The result counts characters without the terminating zero: four for the prefix, three for
    // COM and two for 12 make 9.
    EXPECT_EQ(wsprintfW(text, L"\\\\.\\COM%d", 12), 9);
    EXPECT_STREQ(text, L"\\\\.\\COM12");
    wsprintfW(text, L"SetState(%d, %d, %d, %d), Fail. Code:%d", 1200, 0, 8, 0, 87);
    EXPECT_STREQ(text, L"SetState(1200, 0, 8, 0), Fail. Code:87");
    // In this wide call %s takes wide text and %S narrow text, the reverse of how the C library's
    // wide printf reads them. %04X pads AB to 00AB.
    wsprintfW(text, L"%s|%S|%c|%ld|%u|%04X|%%", L"wide", "narrow", L'\x4E2D', LONG{-5}, 7u, 0xABu);
    EXPECT_STREQ(text, L"wide|narrow|\x4E2D|-5|7|00AB|%");
    // The output stops at 1024 characters with the terminating zero.
    const std::wstring longText(3000, L'x');
    // 1023 characters plus the zero fill the 1024 of the buffer; the other 1977 of the 3000 are
    // dropped.
    EXPECT_EQ(wsprintfW(text, L"%s", longText.c_str()), 1023);
    EXPECT_EQ(std::wstring(text), longText.substr(0, 1023));
}

}  // namespace
