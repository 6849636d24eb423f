// Preloaded into Wine by the test runner. A pseudo-terminal has no modem lines, and the two ioctls
// that Wine's WaitCommEvent asks of a serial port fail there, which ends every wait at once with an
// error. For pseudo-terminals this answers them as a cable with the far end powered would: CTS, DSR
// and CD on, no line events counted. Every other call passes through untouched.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <linux/serial.h>
#include <stdarg.h>
#include <stddef.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

typedef int (*ioctl_fn)(int, unsigned long, ...);

static ioctl_fn real_ioctl;

__attribute__((constructor)) static void find_real_ioctl(void) {
    real_ioctl = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl");
}

// Unix 98 pseudo-terminal slaves have the character majors 136 to 143.
static int is_pty_slave(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
        return 0;
    }
    const unsigned int m = major(info.st_rdev);
    return m >= 136 && m <= 143;
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);

    if (argument != NULL && (request == TIOCMGET || request == TIOCGICOUNT) && is_pty_slave(fd)) {
        if (request == TIOCMGET) {
            *(int*)argument = TIOCM_CTS | TIOCM_DSR | TIOCM_CAR;
        } else {
            memset(argument, 0, sizeof(struct serial_icounter_struct));
        }
        return 0;
    }
    if (real_ioctl == NULL) {
        find_real_ioctl();
    }
    return real_ioctl(fd, request, argument);
}
