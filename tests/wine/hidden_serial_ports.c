// Preloaded into Wine by the test runner. Wine maps every serial device it finds on the machine to
// a COM port of the prefix, and here /dev/ttyS0 is the console: a test that lists or opens COM ports
// would reach it. Wine looks for the devices by asking whether their paths exist; this says no for
// the machine's serial devices, so that the test prefix's only COM ports are the simulators' links.
// Opening a path still works: a link the runner made is never refused.
#define _GNU_SOURCE
#include <ctype.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

typedef int (*access_fn)(const char*, int);
typedef int (*faccessat_fn)(int, const char*, int, int);

static int is_serial_device(const char* path) {
    static const char* const families[] = {"/dev/ttyS", "/dev/ttyUSB", "/dev/ttyACM"};
    if (path == NULL) {
        return 0;
    }
    for (size_t i = 0; i < sizeof families / sizeof families[0]; ++i) {
        const size_t n = strlen(families[i]);
        if (strncmp(path, families[i], n) != 0 || path[n] == '\0') {
            continue;
        }
        const char* rest = path + n;
        while (isdigit((unsigned char)*rest)) {
            ++rest;
        }
        if (*rest == '\0') {
            return 1;
        }
    }
    return 0;
}

int access(const char* path, int mode) {
    if (is_serial_device(path)) {
        errno = ENOENT;
        return -1;
    }
    static access_fn real;
    if (real == NULL) {
        real = (access_fn)dlsym(RTLD_NEXT, "access");
    }
    return real(path, mode);
}

int faccessat(int dir, const char* path, int mode, int flags) {
    if (is_serial_device(path)) {
        errno = ENOENT;
        return -1;
    }
    static faccessat_fn real;
    if (real == NULL) {
        real = (faccessat_fn)dlsym(RTLD_NEXT, "faccessat");
    }
    return real(dir, path, mode, flags);
}
