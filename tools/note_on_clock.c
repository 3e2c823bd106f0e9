/* Preloaded into a program that plays through FluidSynth, writes the monotonic time at which each
 * fluid_synth_noteon() call starts, and how long it takes, to the file NOTE_ON_CLOCK names:
 *   on <start ns> <duration ns> <channel> <key>
 * tools/peer-compare sound splits key -> sound at that moment: the X server and the toolkit
 * before it, the synthesizer and JACK after it. A diagnostic for the comparison, not for the
 * product. Built by the script: gcc -O2 -shared -fPIC -o note_on_clock.so note_on_clock.c -ldl */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

typedef struct _fluid_synth_t fluid_synth_t;
typedef int (*note_on_fn)(fluid_synth_t*, int, int, int);

static long long now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static note_on_fn engine_note_on(void) {
    note_on_fn real = (note_on_fn)dlsym(RTLD_NEXT, "fluid_synth_noteon");
    if (real == NULL) {
        /* A plugin opened with its own scope (as both programs load their synthesizer) keeps
         * the engine out of the global one: ask the library that is already in. */
        void* engine = dlopen("libfluidsynth.so.3", RTLD_NOLOAD | RTLD_LAZY);
        real = engine != NULL ? (note_on_fn)dlsym(engine, "fluid_synth_noteon") : NULL;
    }
    return real;
}

int fluid_synth_noteon(fluid_synth_t* synth, int channel, int key, int velocity) {
    static note_on_fn real;
    static int log = -1;
    if (real == NULL) {
        real = engine_note_on();
        if (real == NULL) {
            return -1;
        }
    }
    if (log < 0) {
        const char* path = getenv("NOTE_ON_CLOCK");
        log = open(path != NULL ? path : "/dev/null", O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    const long long start = now_ns();
    const int result = real(synth, channel, key, velocity);
    const long long taken = now_ns() - start;
    char line[96];
    const int size =
        snprintf(line, sizeof line, "on %lld %lld %d %d\n", start, taken, channel, key);
    if (log >= 0 && size > 0 && write(log, line, (size_t)size) < 0) {
        /* Nothing to do: the comparison then has no split for this note. */
    }
    return result;
}
