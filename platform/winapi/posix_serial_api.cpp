// The Win32 serial calls of the POSIX build: opening a COM port by name, and the calls that
// forward to its SerialPort object.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cwchar>

#include "platform/winapi/posix_serial_port.h"
#include "platform/winapi/posix_sync.h"

namespace winapi_posix {

namespace {

// "\\.\COMn" or "COMn" → n; 0 for any other name.
DWORD PortNumberOf(LPCWSTR name) {
    if (name == nullptr) {
        return 0;
    }
    if (std::wcsncmp(name, L"\\\\.\\", 4) == 0) {
        name += 4;
    }
    if (std::wcsncmp(name, L"COM", 3) != 0) {
        return 0;
    }
    name += 3;
    DWORD n = 0;
    for (; *name != L'\0'; ++name) {
        if (*name < L'0' || *name > L'9' || n > 100000) {
            return 0;
        }
        n = n * 10 + static_cast<DWORD>(*name - L'0');
    }
    return n;
}

HANDLE Fail(DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

template <class F>
BOOL WithPort(HANDLE handle, F f) {
    auto port = FindHandleAs<SerialPort>(handle);
    if (!port) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return f(*port);
}

// Completes an OVERLAPPED record for a request that has already run.
void Complete(LPOVERLAPPED overlapped, bool ok, DWORD error, DWORD done) {
    if (overlapped == nullptr) {
        return;
    }
    overlapped->Internal = ok ? ERROR_SUCCESS : error;
    overlapped->InternalHigh = done;
    if (overlapped->hEvent != nullptr) {
        SetEvent(overlapped->hEvent);
    }
}

void Begin(LPOVERLAPPED overlapped) {
    if (overlapped == nullptr) {
        return;
    }
    overlapped->Internal = STATUS_PENDING;
    overlapped->InternalHigh = 0;
    if (overlapped->hEvent != nullptr) {
        ResetEvent(overlapped->hEvent);
    }
}

}  // namespace

std::string ComDevicePath(DWORD portNumber) {
    if (portNumber == 0) {
        return {};
    }
    if (const char* dir = std::getenv("VELDRIN_COM_DIR"); dir != nullptr && *dir != '\0') {
        return std::string(dir) + "/COM" + std::to_string(portNumber);
    }
    if (portNumber <= 4) {
        return "/dev/ttyS" + std::to_string(portNumber - 1);
    }
    if (portNumber <= 12) {
        return "/dev/ttyUSB" + std::to_string(portNumber - 5);
    }
    if (portNumber <= 20) {
        return "/dev/ttyACM" + std::to_string(portNumber - 13);
    }
    return {};
}

}  // namespace winapi_posix

using winapi_posix::SerialPort;

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD /*shareMode*/, LPSECURITY_ATTRIBUTES /*security*/,
                   DWORD creationDisposition, DWORD /*flagsAndAttributes*/, HANDLE /*templateFile*/) {
    // Requests always complete before the call returns, so FILE_FLAG_OVERLAPPED changes nothing here;
    // a port is always opened exclusively, whatever share mode is asked for.
    const std::string path = winapi_posix::ComDevicePath(winapi_posix::PortNumberOf(fileName));
    if (path.empty()) {
        return winapi_posix::Fail(ERROR_FILE_NOT_FOUND);
    }
    if (creationDisposition != OPEN_EXISTING) {
        return winapi_posix::Fail(ERROR_INVALID_PARAMETER);
    }
    const bool probe = (desiredAccess & (GENERIC_READ | GENERIC_WRITE)) == 0;
    // Non-blocking: neither the open (no carrier wait) nor any later call may block in the kernel.
    const int fd = open(path.c_str(), (probe ? O_RDONLY : O_RDWR) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A serial device node without hardware behind it answers EIO: there is no such port.
        return winapi_posix::Fail(errno == EIO ? ERROR_FILE_NOT_FOUND : winapi_posix::ErrorFromErrno(errno));
    }
    auto failWith = [fd](DWORD error) {
        close(fd);
        return winapi_posix::Fail(error);
    };
    if (!isatty(fd)) {
        return failWith(ERROR_FILE_NOT_FOUND);
    }
    // The lock makes the port exclusive also for root, whom TIOCEXCL does not stop, and for probes.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return failWith(ERROR_ACCESS_DENIED);
    }
    if (!probe) {
        ioctl(fd, TIOCEXCL);
        if (!winapi_posix::MakeRaw(fd)) {
            return failWith(errno == EIO ? ERROR_FILE_NOT_FOUND : winapi_posix::ErrorFromErrno(errno));
        }
    }
    try {
        return winapi_posix::InsertHandle(std::make_shared<SerialPort>(fd, probe));
    } catch (const std::bad_alloc&) {
        return failWith(ERROR_NOT_ENOUGH_MEMORY);
    }
}

BOOL SetupComm(HANDLE port, DWORD inQueue, DWORD outQueue) {
    return winapi_posix::WithPort(port, [&](SerialPort& p) { return p.Setup(inQueue, outQueue); });
}

BOOL GetCommTimeouts(HANDLE port, LPCOMMTIMEOUTS timeouts) {
    return winapi_posix::WithPort(port, [&](SerialPort& p) { return p.GetTimeouts(timeouts); });
}

BOOL SetCommTimeouts(HANDLE port, LPCOMMTIMEOUTS timeouts) {
    return winapi_posix::WithPort(port, [&](SerialPort& p) { return p.SetTimeouts(timeouts); });
}

BOOL GetCommState(HANDLE port, LPDCB dcb) {
    return winapi_posix::WithPort(port, [&](SerialPort& p) { return p.GetState(dcb); });
}

BOOL SetCommState(HANDLE port, LPDCB dcb) {
    return winapi_posix::WithPort(port, [&](SerialPort& p) { return p.SetState(dcb); });
}

BOOL PurgeComm(HANDLE port, DWORD flags) {
    return winapi_posix::WithPort(port, [&](SerialPort& p) { return p.Purge(flags); });
}

BOOL ClearCommError(HANDLE port, LPDWORD errors, LPCOMSTAT stat) {
    return winapi_posix::WithPort(port, [&](SerialPort& p) { return p.ClearError(errors, stat); });
}

BOOL SetCommMask(HANDLE port, DWORD mask) {
    return winapi_posix::WithPort(port, [&](SerialPort& p) { return p.SetMask(mask); });
}

BOOL GetCommMask(HANDLE port, LPDWORD mask) {
    return winapi_posix::WithPort(port, [&](SerialPort& p) { return p.GetMask(mask); });
}

BOOL WaitCommEvent(HANDLE port, LPDWORD mask, LPOVERLAPPED overlapped) {
    return winapi_posix::WithPort(port, [&](SerialPort& p) {
        winapi_posix::Begin(overlapped);
        const BOOL ok = p.WaitEvent(mask);
        winapi_posix::Complete(overlapped, ok != FALSE, GetLastError(), 0);
        return ok;
    });
}

BOOL GetCommModemStatus(HANDLE port, LPDWORD status) {
    return winapi_posix::WithPort(port, [&](SerialPort& p) { return p.ModemStatus(status); });
}

BOOL ClearCommBreak(HANDLE port) {
    return winapi_posix::WithPort(port, [&](SerialPort& p) { return p.ClearBreak(); });
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
    return winapi_posix::WithPort(file, [&](SerialPort& p) {
        winapi_posix::Begin(overlapped);
        DWORD done = 0;
        DWORD error = ERROR_SUCCESS;
        const bool ok = buffer != nullptr || toRead == 0 ? p.Read(buffer, toRead, &done, &error)
                                                         : (error = ERROR_INVALID_PARAMETER, false);
        winapi_posix::Complete(overlapped, ok, error, done);
        if (read != nullptr) {
            *read = done;
        }
        if (!ok) {
            SetLastError(error);
        }
        return ok ? TRUE : FALSE;
    });
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped) {
    return winapi_posix::WithPort(file, [&](SerialPort& p) {
        winapi_posix::Begin(overlapped);
        DWORD done = 0;
        DWORD error = ERROR_SUCCESS;
        const bool ok = buffer != nullptr || toWrite == 0 ? p.Write(buffer, toWrite, &done, &error)
                                                          : (error = ERROR_INVALID_PARAMETER, false);
        winapi_posix::Complete(overlapped, ok, error, done);
        if (written != nullptr) {
            *written = done;
        }
        if (!ok) {
            SetLastError(error);
        }
        return ok ? TRUE : FALSE;
    });
}

BOOL GetOverlappedResult(HANDLE /*file*/, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait) {
    if (overlapped == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (overlapped->Internal == STATUS_PENDING) {
        if (!wait || overlapped->hEvent == nullptr) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        WaitForSingleObject(overlapped->hEvent, INFINITE);
    }
    if (transferred != nullptr) {
        *transferred = static_cast<DWORD>(overlapped->InternalHigh);
    }
    if (overlapped->Internal != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(overlapped->Internal));
        return FALSE;
    }
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    return winapi_posix::WithPort(file, [&](SerialPort& p) { return p.Flush(); });
}
