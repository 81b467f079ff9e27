/* A clock that stands still, preloaded into the openssl tool by the test TSA (--frozen-clock):
 * the wall-clock time is NODRIM_FROZEN_TIME seconds since 1970, so every token of one responder
 * carries the same genTime in whole seconds, as a TSA of a coarse clock gives tokens obtained
 * within one second. Other clocks stay real. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

static time_t FrozenSeconds(void) {
  const char* text = getenv("NODRIM_FROZEN_TIME");
  return text ? (time_t)strtoll(text, NULL, 10) : 0;
}

time_t time(time_t* out) {
  const time_t now = FrozenSeconds();
  if (out) *out = now;
  return now;
}

int gettimeofday(struct timeval* restrict out, void* restrict zone) {
  (void)zone;
  out->tv_sec = FrozenSeconds();
  out->tv_usec = 0;
  return 0;
}

int clock_gettime(clockid_t clock, struct timespec* out) {
  if (clock == CLOCK_REALTIME) {
    out->tv_sec = FrozenSeconds();
    out->tv_nsec = 0;
    return 0;
  }
  int (*real)(clockid_t, struct timespec*) =
      (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
  return real ? real(clock, out) : -1;
}
