// The Win32 serial calls of the POSIX build: opening a COM port by name, and the calls that
// forward to its SerialPort object.
#include <fcntl.h>
#include <sys/file.h>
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

// The one place where the Windows error code of a port operation becomes the thread's last error
// and the call's BOOL result. A call that worked leaves the last error as it was, as on Windows.
BOOL Result(DWORD error) {
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

// Runs the operation on the handle's port; an unknown handle fails with ERROR_INVALID_HANDLE.
template <class F>
BOOL WithPort(HANDLE handle, F f) {
    auto port = FindHandleAs<SerialPort>(handle);
    return Result(port ? f(*port) : ERROR_INVALID_HANDLE);
}

// Completes an OVERLAPPED record for a request that has already run.
void Complete(LPOVERLAPPED overlapped, DWORD error, DWORD done) {
    if (overlapped == nullptr) {
        return;
    }
    overlapped->Internal = error;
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
    // The program never changes its environment while it runs.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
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

namespace {

// Opens the device behind a COM port name for CreateFileW.
DWORD OpenPort(LPCWSTR fileName, DWORD desiredAccess, DWORD creationDisposition, HANDLE* port) {
    const std::string path = ComDevicePath(PortNumberOf(fileName));
    if (path.empty()) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (creationDisposition != OPEN_EXISTING) {
        return ERROR_INVALID_PARAMETER;
    }
    const bool probe = (desiredAccess & (GENERIC_READ | GENERIC_WRITE)) == 0;
    // Non-blocking: neither the open (no carrier wait) nor any later call may block in the kernel.
    const int fd = open(path.c_str(), (probe ? O_RDONLY : O_RDWR) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A serial device node without hardware behind it answers EIO: there is no such port.
        return errno == EIO ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno);
    }
    auto failWith = [fd](DWORD error) {
        close(fd);
        return error;
    };
    if (!isatty(fd)) {
        return failWith(ERROR_FILE_NOT_FOUND);
    }
    // The lock makes the port exclusive, for root and for probes too, and the kernel drops it when its
    // holder dies. (A terminal's exclusive flag would outlive a holder that was killed while the far
    // side stays open, refusing the port to everyone but root until the far side closes.)
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return failWith(ERROR_ACCESS_DENIED);
    }
    if (!probe) {
        if (!MakeRaw(fd)) {
            return failWith(errno == EIO ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno));
        }
    }
    try {
        *port = InsertHandle(std::make_shared<SerialPort>(fd, probe));
        return ERROR_SUCCESS;
    } catch (const std::bad_alloc&) {
        return failWith(ERROR_NOT_ENOUGH_MEMORY);
    }
}

}  // namespace

}  // namespace winapi_posix

using winapi_posix::SerialPort;

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD /*shareMode*/, LPSECURITY_ATTRIBUTES /*security*/,
                   DWORD creationDisposition, DWORD /*flagsAndAttributes*/, HANDLE /*templateFile*/) {
    // Requests always complete before the call returns, so FILE_FLAG_OVERLAPPED changes nothing here;
    // a port is always opened exclusively, whatever share mode is asked for.
    HANDLE port = INVALID_HANDLE_VALUE;
    const DWORD error = winapi_posix::OpenPort(fileName, desiredAccess, creationDisposition, &port);
    return winapi_posix::Result(error) ? port : INVALID_HANDLE_VALUE;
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
        const DWORD error = p.WaitEvent(mask);
        winapi_posix::Complete(overlapped, error, 0);
        return error;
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
        const DWORD error = buffer == nullptr && toRead != 0 ? ERROR_INVALID_PARAMETER : p.Read(buffer, toRead, &done);
        winapi_posix::Complete(overlapped, error, done);
        if (read != nullptr) {
            *read = done;
        }
        return error;
    });
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped) {
    return winapi_posix::WithPort(file, [&](SerialPort& p) {
        winapi_posix::Begin(overlapped);
        DWORD done = 0;
        const DWORD error =
            buffer == nullptr && toWrite != 0 ? ERROR_INVALID_PARAMETER : p.Write(buffer, toWrite, &done);
        winapi_posix::Complete(overlapped, error, done);
        if (written != nullptr) {
            *written = done;
        }
        return error;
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
