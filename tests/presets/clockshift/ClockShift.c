/* Preloaded into a process (LD_PRELOAD), shifts this machine's wall clock as that process sees it
   by PLENVOX_CLOCK_SHIFT_S seconds (negative: behind): time(), gettimeofday() and the real-time
   clocks of clock_gettime(). The file system goes on stamping files with the real time, as a
   file server does for a machine whose own clock is off. */

#define _GNU_SOURCE
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

static long shiftSeconds = 0;

__attribute__ ((constructor)) static void readShift (void)
{
    const char* text = getenv ("PLENVOX_CLOCK_SHIFT_S");
    shiftSeconds = text != NULL ? strtol (text, NULL, 10) : 0;
}

static int isWallClock (clockid_t id)
{
    return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE || id == CLOCK_TAI;
}

int clock_gettime (clockid_t id, struct timespec* now)
{
    const long result = syscall (SYS_clock_gettime, id, now);

    if (result == 0 && isWallClock (id))
        now->tv_sec += shiftSeconds;

    return (int) result;
}

int gettimeofday (struct timeval* restrict now, void* restrict zone)
{
    struct timespec real;
    (void) zone;

    if (syscall (SYS_clock_gettime, CLOCK_REALTIME, &real) != 0)
        return -1;

    now->tv_sec = real.tv_sec + shiftSeconds;
    now->tv_usec = real.tv_nsec / 1000;
    return 0;
}

time_t time (time_t* now)
{
    struct timespec real;

    if (syscall (SYS_clock_gettime, CLOCK_REALTIME, &real) != 0)
        return (time_t) -1;

    const time_t shifted = real.tv_sec + shiftSeconds;

    if (now != NULL)
        *now = shifted;

    return shifted;
}
