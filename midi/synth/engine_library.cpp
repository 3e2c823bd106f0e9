/*
 * Gives the program the FluidSynth functions it calls without linking against the library. Each
 * row of the function table becomes an extern "C" definition with that name and signature. On its
 * first call, that definition asks engineSymbol for the library's own function, keeps the pointer
 * in a static of its own, and from then on only passes its arguments through. engineLibrary opens
 * the library once, at whichever comes first of engineAvailable or a forwarded call, and keeps the
 * handle for the whole run. Callers must see engineAvailable return true before any engine call,
 * because a forwarded call made when the library could not be opened ends the process in
 * engineSymbol. The pointer's type is taken from decltype(&name), the declaration in fluidsynth.h,
 * so each row's parameters must stay the same as that header's.
 */
#include "midi/synth/engine_library.h"

#include <dlfcn.h>
#include <fluidsynth.h>

#include <cstdio>
#include <cstdlib>

// The engine's functions that the module calls, each defined here as a call through the
// library loaded at its first use: the program itself is not linked with the library.
// Each row: result, name, parameters, arguments. A function the module comes to call that is
// not here fails the link, as the library is not in it.
#define TONVEL_ENGINE_FUNCTIONS(X)                                                                 \
    X(void, delete_fluid_audio_driver, (fluid_audio_driver_t * driver), (driver))                  \
    X(void, delete_fluid_mod, (fluid_mod_t * mod), (mod))                                          \
    X(void, delete_fluid_preset, (fluid_preset_t * preset), (preset))                              \
    X(void, delete_fluid_sample, (fluid_sample_t * sample), (sample))                              \
    X(void, delete_fluid_settings, (fluid_settings_t * settings), (settings))                      \
    X(void, delete_fluid_sfloader, (fluid_sfloader_t * loader), (loader))                          \
    X(int, delete_fluid_sfont, (fluid_sfont_t * sfont), (sfont))                                   \
    X(void, delete_fluid_synth, (fluid_synth_t * synth), (synth))                                  \
    X(int, fluid_is_soundfont, (const char* filename), (filename))                                 \
    X(double, fluid_mod_get_amount, (const fluid_mod_t* mod), (mod))                               \
    X(void, fluid_mod_set_amount, (fluid_mod_t * mod, double amount), (mod, amount))               \
    X(void, fluid_mod_set_dest, (fluid_mod_t * mod, int dst), (mod, dst))                          \
    X(void, fluid_mod_set_source1, (fluid_mod_t * mod, int src, int flags), (mod, src, flags))     \
    X(void, fluid_mod_set_source2, (fluid_mod_t * mod, int src, int flags), (mod, src, flags))     \
    X(int, fluid_mod_test_identity, (const fluid_mod_t* mod1, const fluid_mod_t* mod2),            \
      (mod1, mod2))                                                                                \
    X(void*, fluid_preset_get_data, (fluid_preset_t * preset), (preset))                           \
    X(int, fluid_preset_set_data, (fluid_preset_t * preset, void* data), (preset, data))           \
    X(int, fluid_sample_set_loop,                                                                  \
      (fluid_sample_t * sample, unsigned int loop_start, unsigned int loop_end),                   \
      (sample, loop_start, loop_end))                                                              \
    X(int, fluid_sample_set_pitch, (fluid_sample_t * sample, int root_key, int fine_tune),         \
      (sample, root_key, fine_tune))                                                               \
    X(int, fluid_sample_set_sound_data,                                                            \
      (fluid_sample_t * sample, short* data, char* data24, unsigned int nbframes,                  \
       unsigned int sample_rate, short copy_data),                                                 \
      (sample, data, data24, nbframes, sample_rate, copy_data))                                    \
    X(int, fluid_settings_get_type, (fluid_settings_t * settings, const char* name),               \
      (settings, name))                                                                            \
    X(int, fluid_settings_getint, (fluid_settings_t * settings, const char* name, int* val),       \
      (settings, name, val))                                                                       \
    X(int, fluid_settings_getint_range,                                                            \
      (fluid_settings_t * settings, const char* name, int* min, int* max),                         \
      (settings, name, min, max))                                                                  \
    X(int, fluid_settings_setint, (fluid_settings_t * settings, const char* name, int val),        \
      (settings, name, val))                                                                       \
    X(int, fluid_settings_setnum, (fluid_settings_t * settings, const char* name, double val),     \
      (settings, name, val))                                                                       \
    X(int, fluid_settings_setstr,                                                                  \
      (fluid_settings_t * settings, const char* name, const char* str), (settings, name, str))     \
    X(int, fluid_settings_str_equal,                                                               \
      (fluid_settings_t * settings, const char* name, const char* value), (settings, name, value)) \
    X(void*, fluid_sfloader_get_data, (fluid_sfloader_t * loader), (loader))                       \
    X(int, fluid_sfloader_set_data, (fluid_sfloader_t * loader, void* data), (loader, data))       \
    X(void*, fluid_sfont_get_data, (fluid_sfont_t * sfont), (sfont))                               \
    X(int, fluid_sfont_set_data, (fluid_sfont_t * sfont, void* data), (sfont, data))               \
    X(int, fluid_synth_activate_octave_tuning,                                                     \
      (fluid_synth_t * synth, int bank, int prog, const char* name, const double* pitch,           \
       int apply),                                                                                 \
      (synth, bank, prog, name, pitch, apply))                                                     \
    X(int, fluid_synth_activate_tuning,                                                            \
      (fluid_synth_t * synth, int chan, int bank, int prog, int apply),                            \
      (synth, chan, bank, prog, apply))                                                            \
    X(int, fluid_synth_add_default_mod, (fluid_synth_t * synth, const fluid_mod_t* mod, int mode), \
      (synth, mod, mode))                                                                          \
    X(void, fluid_synth_add_sfloader, (fluid_synth_t * synth, fluid_sfloader_t * loader),          \
      (synth, loader))                                                                             \
    X(int, fluid_synth_all_notes_off, (fluid_synth_t * synth, int chan), (synth, chan))            \
    X(fluid_voice_t*, fluid_synth_alloc_voice,                                                     \
      (fluid_synth_t * synth, fluid_sample_t * sample, int channum, int key, int vel),             \
      (synth, sample, channum, key, vel))                                                          \
    X(int, fluid_synth_cc, (fluid_synth_t * synth, int chan, int ctrl, int val),                   \
      (synth, chan, ctrl, val))                                                                    \
    X(int, fluid_synth_channel_pressure, (fluid_synth_t * synth, int chan, int val),               \
      (synth, chan, val))                                                                          \
    X(int, fluid_synth_chorus_on, (fluid_synth_t * synth, int fx_group, int on),                   \
      (synth, fx_group, on))                                                                       \
    X(int, fluid_synth_deactivate_tuning, (fluid_synth_t * synth, int chan, int apply),            \
      (synth, chan, apply))                                                                        \
    X(int, fluid_synth_key_pressure, (fluid_synth_t * synth, int chan, int key, int val),          \
      (synth, chan, key, val))                                                                     \
    X(int, fluid_synth_noteoff, (fluid_synth_t * synth, int chan, int key), (synth, chan, key))    \
    X(int, fluid_synth_noteon, (fluid_synth_t * synth, int chan, int key, int vel),                \
      (synth, chan, key, vel))                                                                     \
    X(int, fluid_synth_pitch_bend, (fluid_synth_t * synth, int chan, int val), (synth, chan, val)) \
    X(int, fluid_synth_program_change, (fluid_synth_t * synth, int chan, int program),             \
      (synth, chan, program))                                                                      \
    X(int, fluid_synth_reverb_on, (fluid_synth_t * synth, int fx_group, int on),                   \
      (synth, fx_group, on))                                                                       \
    X(int, fluid_synth_set_chorus_group_depth,                                                     \
      (fluid_synth_t * synth, int fx_group, double depth_ms), (synth, fx_group, depth_ms))         \
    X(int, fluid_synth_set_chorus_group_level,                                                     \
      (fluid_synth_t * synth, int fx_group, double level), (synth, fx_group, level))               \
    X(int, fluid_synth_set_chorus_group_nr, (fluid_synth_t * synth, int fx_group, int nr),         \
      (synth, fx_group, nr))                                                                       \
    X(int, fluid_synth_set_chorus_group_speed,                                                     \
      (fluid_synth_t * synth, int fx_group, double speed), (synth, fx_group, speed))               \
    X(int, fluid_synth_set_gen, (fluid_synth_t * synth, int chan, int param, float value),         \
      (synth, chan, param, value))                                                                 \
    X(int, fluid_synth_set_reverb_group_damp,                                                      \
      (fluid_synth_t * synth, int fx_group, double damping), (synth, fx_group, damping))           \
    X(int, fluid_synth_set_reverb_group_level,                                                     \
      (fluid_synth_t * synth, int fx_group, double level), (synth, fx_group, level))               \
    X(int, fluid_synth_set_reverb_group_roomsize,                                                  \
      (fluid_synth_t * synth, int fx_group, double roomsize), (synth, fx_group, roomsize))         \
    X(int, fluid_synth_set_reverb_group_width,                                                     \
      (fluid_synth_t * synth, int fx_group, double width), (synth, fx_group, width))               \
    X(int, fluid_synth_sfload, (fluid_synth_t * synth, const char* filename, int reset_presets),   \
      (synth, filename, reset_presets))                                                            \
    X(void, fluid_synth_start_voice, (fluid_synth_t * synth, fluid_voice_t * voice),               \
      (synth, voice))                                                                              \
    X(int, fluid_synth_sysex,                                                                      \
      (fluid_synth_t * synth, const char* data, int len, char* response, int* response_len,        \
       int* handled, int dryrun),                                                                  \
      (synth, data, len, response, response_len, handled, dryrun))                                 \
    X(int, fluid_synth_system_reset, (fluid_synth_t * synth), (synth))                             \
    X(int, fluid_synth_unset_program, (fluid_synth_t * synth, int chan), (synth, chan))            \
    X(int, fluid_synth_write_float,                                                                \
      (fluid_synth_t * synth, int len, void* lout, int loff, int lincr, void* rout, int roff,      \
       int rincr),                                                                                 \
      (synth, len, lout, loff, lincr, rout, roff, rincr))                                          \
    X(void, fluid_voice_add_mod, (fluid_voice_t * voice, fluid_mod_t * mod, int mode),             \
      (voice, mod, mode))                                                                          \
    X(void, fluid_voice_gen_incr, (fluid_voice_t * voice, int gen, float val), (voice, gen, val))  \
    X(void, fluid_voice_gen_set, (fluid_voice_t * voice, int gen, float val), (voice, gen, val))   \
    X(int, fluid_voice_optimize_sample, (fluid_sample_t * s), (s))                                 \
    X(fluid_audio_driver_t*, new_fluid_audio_driver,                                               \
      (fluid_settings_t * settings, fluid_synth_t * synth), (settings, synth))                     \
    X(fluid_mod_t*, new_fluid_mod, (), ())                                                         \
    X(fluid_preset_t*, new_fluid_preset,                                                           \
      (fluid_sfont_t * parent_sfont, fluid_preset_get_name_t get_name,                             \
       fluid_preset_get_banknum_t get_bank, fluid_preset_get_num_t get_num,                        \
       fluid_preset_noteon_t noteon, fluid_preset_free_t free),                                    \
      (parent_sfont, get_name, get_bank, get_num, noteon, free))                                   \
    X(fluid_sample_t*, new_fluid_sample, (), ())                                                   \
    X(fluid_settings_t*, new_fluid_settings, (), ())                                               \
    X(fluid_sfloader_t*, new_fluid_sfloader,                                                       \
      (fluid_sfloader_load_t load, fluid_sfloader_free_t free), (load, free))                      \
    X(fluid_sfont_t*, new_fluid_sfont,                                                             \
      (fluid_sfont_get_name_t get_name, fluid_sfont_get_preset_t get_preset,                       \
       fluid_sfont_iteration_start_t iter_start, fluid_sfont_iteration_next_t iter_next,           \
       fluid_sfont_free_t free),                                                                   \
      (get_name, get_preset, iter_start, iter_next, free))                                         \
    X(fluid_synth_t*, new_fluid_synth, (fluid_settings_t * settings), (settings))

namespace tonvel::synth {

namespace {

// Opens the library at most once per run. The function-local static is initialized on the first
// call only, and C++ makes that initialization happen once even when several threads arrive
// together, so every caller gets the same handle. A failed open leaves nullptr stored for good,
// and the open is never tried again.
void* engineLibrary() {
    // RTLD_NOW makes dlopen resolve all of the library's own undefined symbols before returning,
    // so a library that cannot be completed fails here and yields nullptr rather than failing at
    // some later call. RTLD_LOCAL keeps its symbols from being used to resolve those of libraries
    // opened afterwards. The handle is never closed, so the pointers engineSymbol hands out stay
    // valid until the process exits.
    static void* const library = ::dlopen(TONVEL_FLUIDSYNTH_SONAME, RTLD_NOW | RTLD_LOCAL);
    return library;
}

// Looks up one function by its exported name. Each forwarding definition calls this only from its
// own static initializer, so any one name is looked up once per run, on that function's first
// call. Its result is never null: every path that would give null aborts instead.
void* engineSymbol(const char* name) {
    void* library = engineLibrary();
    // When the library is not open, the lookup is skipped and the null result goes to the same
    // abort as a name the library lacks. So a forwarded call made while engineAvailable() is false
    // ends the process.
    void* symbol = library != nullptr ? ::dlsym(library, name) : nullptr;
    if (symbol == nullptr) {
        // Only reached when the library went missing or is of another version than the one
        // the program was built with: nothing sensible can follow.
        std::fprintf(stderr, "tonvel: %s has no %s\n", TONVEL_FLUIDSYNTH_SONAME, name);
        // abort, unlike exit, runs no static destructors or atexit handlers. The forwarding
        // function that asked never gets a result back, so it never calls through a null pointer.
        std::abort();
    }
    return symbol;
}

}  // namespace

// True once the library has been opened. The first call, whether it is this one or a forwarded
// engine call, performs the dlopen, so it can take as long as loading the library and everything
// it depends on. A false result stays false for the rest of the run, since engineLibrary keeps the
// failed handle.
bool engineAvailable() {
    return engineLibrary() != nullptr;
}

}  // namespace tonvel::synth

// NOLINTBEGIN(bugprone-macro-parentheses)
#define TONVEL_FORWARD(result, name, parameters, arguments)                        \
    extern "C" result name parameters {                                            \
        static const auto real =                                                   \
            reinterpret_cast<decltype(&name)>(tonvel::synth::engineSymbol(#name)); \
        return real arguments;                                                     \
    }
// NOLINTEND(bugprone-macro-parentheses)

TONVEL_ENGINE_FUNCTIONS(TONVEL_FORWARD)
