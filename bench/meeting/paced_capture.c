// The floor of a capture paced to the wall clock as the app's streams do it:
// each named ALSA PCM read on a thread of its own in blocks of 20 ms of
// 48 kHz stereo F32, the blocks due read together every 100 ms, never more
// than one block ahead of the clock, for SECONDS, and nothing done with the
// samples. Prints the process's CPU seconds.
//
//   paced-capture SECONDS PCM...
#include <alsa/asoundlib.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

enum { RATE = 48000, CHANNELS = 2, BLOCK = RATE / 50, PER_WAKE = 5 };

static double seconds;

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

static void* capture(void* name) {
  snd_pcm_t* pcm;
  snd_pcm_hw_params_t* hw;
  unsigned rate = RATE, period = 20000;
  int dir = 0;
  if (snd_pcm_open(&pcm, name, SND_PCM_STREAM_CAPTURE, 0) < 0) {
    fprintf(stderr, "paced-capture: cannot open %s\n", (char*)name);
    exit(1);
  }
  snd_pcm_hw_params_alloca(&hw);
  snd_pcm_hw_params_any(pcm, hw);
  snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
  snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_FLOAT_LE);
  snd_pcm_hw_params_set_channels(pcm, hw, CHANNELS);
  snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, &dir);
  snd_pcm_hw_params_set_period_time_near(pcm, hw, &period, &dir);
  if (snd_pcm_hw_params(pcm, hw) < 0 || snd_pcm_prepare(pcm) < 0) {
    fprintf(stderr, "paced-capture: cannot set up %s\n", (char*)name);
    exit(1);
  }
  static __thread float block[BLOCK * CHANNELS];
  double started = now();
  for (long done = 0; done < (long)(seconds * RATE);) {
    double wait = started + (double)(done + (PER_WAKE - 1) * BLOCK) / RATE - now();
    if (wait > 0) {
      struct timespec t = {(time_t)wait, (long)((wait - (time_t)wait) * 1e9)};
      nanosleep(&t, NULL);
    }
    snd_pcm_wait(pcm, 100);
    for (int i = 0; i < PER_WAKE; ++i) {
      snd_pcm_sframes_t n = snd_pcm_readi(pcm, block, BLOCK);
      if (n < 0) {
        snd_pcm_recover(pcm, (int)n, 1);
        break;
      }
      done += n;
    }
  }
  snd_pcm_close(pcm);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: paced-capture SECONDS PCM...\n");
    return 2;
  }
  seconds = atof(argv[1]);
  pthread_t threads[16];
  int n = argc - 2 > 16 ? 16 : argc - 2;
  for (int i = 0; i < n; ++i) pthread_create(&threads[i], NULL, capture, argv[i + 2]);
  for (int i = 0; i < n; ++i) pthread_join(threads[i], NULL);
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  printf("%.3f\n", u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6);
  return 0;
}
