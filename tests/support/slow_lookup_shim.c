/* A preloaded stand-in for the C library's getaddrinfo that makes the lookup of one chosen host
   name slow: after the delay the name resolves to 127.0.0.1, as a slow name server would answer.
   Every other lookup goes to the C library at once. A test arms it through
   nodrim_slow_lookup_set (tests/support/slow_lookup.h); unarmed it changes nothing, so the
   processes a test starts may inherit it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netdb.h>
#include <pthread.h>
#include <string.h>
#include <time.h>

typedef int (*getaddrinfo_fn)(const char*, const char*, const struct addrinfo*,
                              struct addrinfo**);

static pthread_mutex_t armed_lock = PTHREAD_MUTEX_INITIALIZER;
static char slow_host[256];
static long slow_delay_ms;
static long slow_lookups_begun;

/* nodrim_slow_lookup_set: from now on lookups of `host` answer after `delay_ms`; a null or empty
   host disarms the shim. */
__attribute__((visibility("default"))) void nodrim_slow_lookup_set(const char* host,
                                                                   long delay_ms) {
  pthread_mutex_lock(&armed_lock);
  slow_host[0] = '\0';
  if (host != NULL && strlen(host) < sizeof slow_host) strcpy(slow_host, host);
  slow_delay_ms = delay_ms;
  pthread_mutex_unlock(&armed_lock);
}

/* nodrim_slow_lookup_begun: how many slowed lookups have begun. */
__attribute__((visibility("default"))) long nodrim_slow_lookup_begun(void) {
  pthread_mutex_lock(&armed_lock);
  const long begun = slow_lookups_begun;
  pthread_mutex_unlock(&armed_lock);
  return begun;
}

__attribute__((visibility("default"))) int getaddrinfo(const char* node, const char* service,
                                                       const struct addrinfo* hints,
                                                       struct addrinfo** res) {
  getaddrinfo_fn real = (getaddrinfo_fn)dlsym(RTLD_NEXT, "getaddrinfo");
  if (real == NULL) return EAI_SYSTEM;
  long delay = -1;
  pthread_mutex_lock(&armed_lock);
  if (node != NULL && slow_host[0] != '\0' && strcmp(node, slow_host) == 0) {
    delay = slow_delay_ms;
    ++slow_lookups_begun;
  }
  pthread_mutex_unlock(&armed_lock);
  if (delay < 0) return real(node, service, hints, res);
  struct timespec pause = {delay / 1000, (delay % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0) {
  }
  return real("127.0.0.1", service, hints, res);
}
