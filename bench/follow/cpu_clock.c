/* The CPU time of whole processes, to the nanosecond (/proc counts in
 * 10 ms ticks, too coarse for the small program beside the app).
 *
 *   cpu-clock PID...   prints one line per pid: seconds of user + system time
 */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

int main(int argc, char **argv) {
  for (int i = 1; i < argc; i++) {
    clockid_t clock;
    struct timespec t;
    if (clock_getcpuclockid((pid_t)atoi(argv[i]), &clock) != 0 || clock_gettime(clock, &t) != 0) {
      perror(argv[i]);
      return 1;
    }
    printf("%ld.%09ld\n", (long)t.tv_sec, t.tv_nsec);
  }
  return 0;
}
