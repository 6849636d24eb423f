// Line settings: the DCB fields the program uses, mapped to termios. The port stays a raw byte
// pipe whatever the DCB asks.
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <iterator>

#include "platform/winapi/posix_serial_port.h"
#include "platform/winapi/posix_serial_termios.h"

namespace winapi_posix {

namespace {

// Both lookups scan this one table, so a rate that SetState accepts is also one that GetState can
// name.
struct Rate {
    DWORD baud;
    speed_t speed;
};

// Every rate the kernel has a code for.
constexpr Rate RATES[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// Only exact rates match: 9600 gives B9600, while 9601 finds no row, leaves *speed alone and makes
// DcbToTermios refuse the DCB.
bool SpeedOf(DWORD baud, speed_t* speed) {
    for (const Rate& r : RATES) {
        if (r.baud == baud) {
            *speed = r.speed;
            return true;
        }
    }
    return false;
}

// B0 has no row, so a line set to it reads as 0, just like a speed missing from the table.
DWORD BaudOf(speed_t speed) {
    for (const Rate& r : RATES) {
        if (r.speed == speed) {
            return r.baud;
        }
    }
    return 0;
}

}  // namespace

// No echo, no line editing, no translation, no signals, receiver on, modem lines ignored.
void MakeRawSettings(termios* t) {
    // IXON, IXOFF and INPCK are cleared here as well, so DcbToTermios must call this before it
    // sets the ones the DCB asks for.
    t->c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                         IXANY | INPCK | IUCLC | IMAXBEL);
    t->c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t->c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    // Without CREAD the line receives nothing; CLOCAL keeps a missing carrier from counting as a
    // hang-up.
    t->c_cflag |= CREAD | CLOCAL;
    // Each read takes what is there; the time-outs are ours, not the driver's.
    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 0;
}

void TermiosToDcb(const termios& t, DCB* dcb) {
    *dcb = DCB{};
    dcb->DCBlength = sizeof(DCB);
    dcb->BaudRate = BaudOf(cfgetospeed(&t));
    dcb->fBinary = 1;
    dcb->fParity = (t.c_iflag & INPCK) != 0 ? 1 : 0;
    // Termios has one flag for both directions. A DCB that asked only for fOutxCtsFlow therefore
    // comes back with RTS_CONTROL_HANDSHAKE too.
    const bool handshake = (t.c_cflag & CRTSCTS) != 0;
    dcb->fOutxCtsFlow = handshake ? 1 : 0;
    // DTR control, fTXContinueOnXoff and the two limits are fixed answers: DcbToTermios ignores
    // these fields, so a caller's own values do not come back.
    dcb->fDtrControl = DTR_CONTROL_ENABLE;
    dcb->fTXContinueOnXoff = 1;
    dcb->fOutX = (t.c_iflag & IXON) != 0 ? 1 : 0;
    dcb->fInX = (t.c_iflag & IXOFF) != 0 ? 1 : 0;
    dcb->fRtsControl = handshake ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb->XonLim = 2048;
    dcb->XoffLim = 512;
    // The size is a field of several bits, not one flag per size, so it is masked and compared as
    // a whole.
    switch (t.c_cflag & CSIZE) {
        case CS5:
            dcb->ByteSize = 5;
            break;
        case CS6:
            dcb->ByteSize = 6;
            break;
        case CS7:
            dcb->ByteSize = 7;
            break;
        default:
            dcb->ByteSize = 8;
            break;
    }
    // PARENB decides first, then CMSPAR changes what PARODD means: PARENB with PARODD is odd
    // parity, and adding CMSPAR makes it mark parity.
    if ((t.c_cflag & PARENB) == 0) {
        dcb->Parity = NOPARITY;
    } else if ((t.c_cflag & CMSPAR) != 0) {
        dcb->Parity = (t.c_cflag & PARODD) != 0 ? MARKPARITY : SPACEPARITY;
    } else {
        dcb->Parity = (t.c_cflag & PARODD) != 0 ? ODDPARITY : EVENPARITY;
    }
    if ((t.c_cflag & CSTOPB) == 0) {
        dcb->StopBits = ONESTOPBIT;
    } else {
        // CSTOPB stands for both longer stop lengths, and the data size tells them apart, so
        // ByteSize has to be filled in before this.
        dcb->StopBits = dcb->ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
    }
    dcb->XonChar = static_cast<char>(t.c_cc[VSTART]);
    dcb->XoffChar = static_cast<char>(t.c_cc[VSTOP]);
}

bool DcbToTermios(const DCB& dcb, termios* settings) {
    speed_t speed = B0;
    // The size range checked here keeps the index into SIZES between 0 and 3. Equal XonChar and
    // XoffChar are refused only when fOutX or fInX is on.
    const bool valid = SpeedOf(dcb.BaudRate, &speed) && dcb.ByteSize >= 5 && dcb.ByteSize <= 8 &&
                       dcb.Parity <= SPACEPARITY && dcb.StopBits <= TWOSTOPBITS &&
                       // 1.5 stop bits exist only with 5 data bits, 2 stop bits only with more
                       (dcb.StopBits != ONE5STOPBITS || dcb.ByteSize == 5) &&
                       (dcb.StopBits != TWOSTOPBITS || dcb.ByteSize != 5) &&
                       (!(dcb.fOutX || dcb.fInX) || dcb.XonChar != dcb.XoffChar);
    if (!valid) {
        return false;
    }
    // Working on a copy leaves the caller's settings whole on refusal and carries over the bits
    // that the DCB has no say in.
    termios t = *settings;
    MakeRawSettings(&t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    // Old values must go before new ones are OR-ed in: CS7 added to a leftover CS8 would still
    // read as CS8.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static constexpr tcflag_t SIZES[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= SIZES[dcb.ByteSize - 5];
    switch (dcb.Parity) {
        case ODDPARITY:
            t.c_cflag |= PARENB | PARODD;
            break;
        case EVENPARITY:
            t.c_cflag |= PARENB;
            break;
        case MARKPARITY:
            t.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case SPACEPARITY:
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
    }
    // Input checking needs a parity bit to check, so fParity together with NOPARITY has no effect
    // and reads back as 0.
    if (dcb.fParity && dcb.Parity != NOPARITY) {
        t.c_iflag |= INPCK;
    }
    if (dcb.StopBits != ONESTOPBIT) {
        t.c_cflag |= CSTOPB;
    }
    if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) {
        t.c_cflag |= CRTSCTS;
    }
    if (dcb.fOutX) {
        t.c_iflag |= IXON;
    }
    if (dcb.fInX) {
        t.c_iflag |= IXOFF;
    }
    // The characters are stored even with flow control off, so GetState can return them.
    t.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
    *settings = t;
    return true;
}

// A descriptor that is no terminal and a speed outside the table both give 0.
DWORD LineBaudRate(int fd) {
    termios t{};
    return tcgetattr(fd, &t) == 0 ? BaudOf(cfgetospeed(&t)) : 0;
}

// Starts from the current settings because tcsetattr replaces the whole structure; the line speed
// stays as it was.
bool MakeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        return false;
    }
    MakeRawSettings(&t);
    // A fresh port is a plain 8-bit pipe without flow control until SetCommState says otherwise.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CRTSCTS);
    t.c_cflag |= CS8;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

// Enter runs first, so a closing handle, a probe or a lost device is reported ahead of a null
// pointer. The mutex guards only the cached speed, not the terminal call.
DWORD SerialPort::GetState(DCB* dcb) {
    return Enter(Needs::Device, [&] {
        if (dcb == nullptr) {
            return ERROR_INVALID_PARAMETER;
        }
        termios t{};
        if (tcgetattr(m_fd, &t) != 0) {
            return DeviceError(errno);
        }
        TermiosToDcb(t, dcb);
        std::lock_guard lock(m_mutex);
        m_baud = dcb->BaudRate;
        return ERROR_SUCCESS;
    });
}

// Reads the current settings, lays the DCB over them and writes them back. A device error while
// reading wins over an invalid DCB.
DWORD SerialPort::SetState(const DCB* dcb) {
    return Enter(Needs::Device, [&] {
        termios t{};
        if (tcgetattr(m_fd, &t) != 0) {
            return DeviceError(errno);
        }
        if (dcb == nullptr || !DcbToTermios(*dcb, &t)) {
            return ERROR_INVALID_PARAMETER;
        }
        if (tcsetattr(m_fd, TCSANOW, &t) != 0) {
            return DeviceError(errno);
        }
        // The speed is cached only after the terminal call succeeded, so a refused DCB leaves the
        // old drain estimate in force.
        std::lock_guard lock(m_mutex);
        m_baud = dcb->BaudRate;
        return ERROR_SUCCESS;
    });
}

}  // namespace winapi_posix
