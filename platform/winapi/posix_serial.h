// The Windows serial-port calls on POSIX: termios, poll and ioctl behind the Win32 names, with their
// Windows meaning (time-outs, event masks, error codes).
//
// Overlapped requests complete before the call returns: ReadFile, WriteFile and WaitCommEvent do
// the work, fill the OVERLAPPED record, set its event and return TRUE, so GetOverlappedResult finds
// them done. Every call that waits can be woken: PurgeComm with an abort flag ends pending reads or
// writes, SetCommMask ends a pending WaitCommEvent with an empty mask, CloseHandle ends everything.
#pragma once

#include <string>

#include "platform/winapi/posix_types.h"

// ---- CreateFileW --------------------------------------------------------------------------------
inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;

// ---- Line settings ------------------------------------------------------------------------------
inline constexpr BYTE NOPARITY = 0;
inline constexpr BYTE ODDPARITY = 1;
inline constexpr BYTE EVENPARITY = 2;
inline constexpr BYTE MARKPARITY = 3;
inline constexpr BYTE SPACEPARITY = 4;
inline constexpr BYTE ONESTOPBIT = 0;
inline constexpr BYTE ONE5STOPBITS = 1;
inline constexpr BYTE TWOSTOPBITS = 2;

inline constexpr DWORD CBR_110 = 110;
inline constexpr DWORD CBR_300 = 300;
inline constexpr DWORD CBR_600 = 600;
inline constexpr DWORD CBR_1200 = 1200;
inline constexpr DWORD CBR_2400 = 2400;
inline constexpr DWORD CBR_4800 = 4800;
inline constexpr DWORD CBR_9600 = 9600;
inline constexpr DWORD CBR_14400 = 14400;
inline constexpr DWORD CBR_19200 = 19200;
inline constexpr DWORD CBR_38400 = 38400;
inline constexpr DWORD CBR_56000 = 56000;
inline constexpr DWORD CBR_57600 = 57600;
inline constexpr DWORD CBR_115200 = 115200;
inline constexpr DWORD CBR_128000 = 128000;
inline constexpr DWORD CBR_256000 = 256000;

inline constexpr DWORD DTR_CONTROL_DISABLE = 0;
inline constexpr DWORD DTR_CONTROL_ENABLE = 1;
inline constexpr DWORD DTR_CONTROL_HANDSHAKE = 2;
inline constexpr DWORD RTS_CONTROL_DISABLE = 0;
inline constexpr DWORD RTS_CONTROL_ENABLE = 1;
inline constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;
inline constexpr DWORD RTS_CONTROL_TOGGLE = 3;

struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};
using LPDCB = DCB*;

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};
using LPCOMMTIMEOUTS = COMMTIMEOUTS*;
inline constexpr DWORD MAXDWORD = 0xFFFFFFFF;

struct COMSTAT {
    DWORD fCtsHold : 1;
    DWORD fDsrHold : 1;
    DWORD fRlsdHold : 1;
    DWORD fXoffHold : 1;
    DWORD fXoffSent : 1;
    DWORD fEof : 1;
    DWORD fTxim : 1;
    DWORD fReserved : 25;
    DWORD cbInQue;
    DWORD cbOutQue;
};
using LPCOMSTAT = COMSTAT*;

// Internal holds the request's state (STATUS_PENDING while it runs, else its Windows error code),
// InternalHigh the bytes transferred.
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;
inline constexpr ULONG_PTR STATUS_PENDING = 0x00000103;

// ---- Comm events, purge flags, line errors, modem status ----------------------------------------
inline constexpr DWORD EV_RXCHAR = 0x0001;
inline constexpr DWORD EV_RXFLAG = 0x0002;
inline constexpr DWORD EV_TXEMPTY = 0x0004;
inline constexpr DWORD EV_CTS = 0x0008;
inline constexpr DWORD EV_DSR = 0x0010;
inline constexpr DWORD EV_RLSD = 0x0020;
inline constexpr DWORD EV_BREAK = 0x0040;
inline constexpr DWORD EV_ERR = 0x0080;
inline constexpr DWORD EV_RING = 0x0100;

inline constexpr DWORD PURGE_TXABORT = 0x0001;
inline constexpr DWORD PURGE_RXABORT = 0x0002;
inline constexpr DWORD PURGE_TXCLEAR = 0x0004;
inline constexpr DWORD PURGE_RXCLEAR = 0x0008;

inline constexpr DWORD CE_RXOVER = 0x0001;
inline constexpr DWORD CE_OVERRUN = 0x0002;
inline constexpr DWORD CE_RXPARITY = 0x0004;
inline constexpr DWORD CE_FRAME = 0x0008;
inline constexpr DWORD CE_BREAK = 0x0010;
inline constexpr DWORD CE_TXFULL = 0x0100;

inline constexpr DWORD MS_CTS_ON = 0x0010;
inline constexpr DWORD MS_DSR_ON = 0x0020;
inline constexpr DWORD MS_RING_ON = 0x0040;
inline constexpr DWORD MS_RLSD_ON = 0x0080;

// ---- Calls --------------------------------------------------------------------------------------
// Each call returns FALSE (CreateFileW: INVALID_HANDLE_VALUE) and sets the thread's last error to
// one of the codes listed with it; the program shows these codes to the user, so they are kept as
// listed. A call that works leaves the last error alone. Codes every call on a port handle can set:
//   6 ERROR_INVALID_HANDLE         the handle is unknown, closed, or being closed
//   5 ERROR_ACCESS_DENIED          the handle is a presence probe (access 0), which may only be closed
//   1167 ERROR_DEVICE_NOT_CONNECTED the device has gone (a USB bridge pulled, the far end closed)
// and, where the kernel reports something unforeseen, 31 ERROR_GEN_FAILURE.

// Opens "\\.\COMn" (or "COMn"). Access 0 is a presence probe: it configures nothing, never blocks,
// fails while anyone holds the port, and holds the port itself until CloseHandle.
// 2 no such port (no entry, no device, not a terminal), 5 held by a living process or not
// permitted, 87 a creation disposition other than OPEN_EXISTING, 8 out of memory or descriptors.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);

// Accepts any queue sizes (the kernel sizes its own queues). 6, 5, 1167.
BOOL SetupComm(HANDLE port, DWORD inQueue, DWORD outQueue);
// 6, 5, 1167; 87 for a null record.
BOOL GetCommTimeouts(HANDLE port, LPCOMMTIMEOUTS timeouts);
// Taken by the next read or write; one already running keeps its own. 6, 5, 1167; 87 for a null record.
BOOL SetCommTimeouts(HANDLE port, LPCOMMTIMEOUTS timeouts);
// 6, 5, 1167; 87 for a null DCB.
BOOL GetCommState(HANDLE port, LPDCB dcb);
// The line stays a raw byte pipe. 6, 5, 1167; 87 for a null DCB or settings the line cannot take
// (then nothing changes).
BOOL SetCommState(HANDLE port, LPDCB dcb);
// The aborts end pending reads (PURGE_RXABORT) or writes (PURGE_TXABORT) with 995, also on a
// device that has gone. PURGE_TXCLEAR discards only bytes the driver still counts in its output
// queue, never bytes already passed on. 6, 5, 1167, 31; 87 for an unknown flag.
BOOL PurgeComm(HANDLE port, DWORD flags);
// Errors: the CE_ bits since the last call; stat: the input and output queue counts. 6, 5, 1167, 31.
BOOL ClearCommError(HANDLE port, LPDWORD errors, LPCOMSTAT stat);
// Ends a pending WaitCommEvent with an empty mask, also on a device that has gone. 6, 5, 1167.
BOOL SetCommMask(HANDLE port, DWORD mask);
// 6, 5, 1167; 87 for a null mask.
BOOL GetCommMask(HANDLE port, LPDWORD mask);
// Waits until an event of the mask happens; *mask 0 when SetCommMask ended the wait. 6, 5, 1167;
// 87 for a null mask or an event mask of 0; 995 when the handle was closed meanwhile; 8 when no
// wake-up could be set up.
BOOL WaitCommEvent(HANDLE port, LPDWORD mask, LPOVERLAPPED overlapped);
// 0 on a pseudo-terminal, which has no modem lines. 6, 5, 1167; 87 for a null status.
BOOL GetCommModemStatus(HANDLE port, LPDWORD status);
// 6, 5, 1167.
BOOL ClearCommBreak(HANDLE port);
// Keeps the COMMTIMEOUTS meaning (serial_timeouts.h); a time-out is a success with fewer bytes.
// *read holds the bytes taken also when the read fails. 6, 5, 1167, 31; 87 for a null buffer;
// 995 when PurgeComm (PURGE_RXABORT) or CloseHandle ended it; 8 when no wake-up could be set up.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
// Writes on one handle go out one after the other, never interleaved; a write time-out is a success
// with the bytes taken so far. *written holds the bytes taken also when the write fails. 6, 5, 1167,
// 31; 87 for a null buffer; 995 when PurgeComm (PURGE_TXABORT) or CloseHandle ended it; 8 when no
// wake-up could be set up.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
// The request's own code when it failed (its byte count is still given); 87 for a null record;
// 996 ERROR_IO_INCOMPLETE when it is still pending and wait is FALSE.
BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait);
// Waits until the output queue has drained. 6, 5, 1167; 995 when PurgeComm (PURGE_TXABORT) or
// CloseHandle ended it; 31 when the queue stopped shrinking for 2 s (a peer that holds the line).
BOOL FlushFileBuffers(HANDLE file);

// Formats like the Windows call: %s is a wide string, %S a narrow one, %c a wide character; the
// output is cut at 1024 characters. Returns the number of characters stored.
int wsprintfW(LPWSTR buffer, LPCWSTR format, ...);

namespace winapi_posix {
// Formats with the Windows wide printf conventions ("%s" takes a wide string, "%hs" a narrow one,
// "%I64d" 64 bits), without wsprintfW's limit of 1024 characters.
std::wstring FormatWindows(const wchar_t* format, va_list args);
}  // namespace winapi_posix

namespace winapi_posix {

// The device behind COM port n: the entry "COMn" of $VELDRIN_COM_DIR when that is set, else
// /dev/ttyS0-3 (COM1-4), /dev/ttyUSB0-7 (COM5-12), /dev/ttyACM0-7 (COM13-20). Empty when none.
std::string ComDevicePath(DWORD portNumber);

}  // namespace winapi_posix
