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
    X(void, delete_fluid_settings, (fluid_settings_t * settings), (settings))                      \
    X(void, delete_fluid_synth, (fluid_synth_t * synth), (synth))                                  \
    X(int, fluid_is_soundfont, (const char* filename), (filename))                                 \
    X(void, fluid_mod_set_amount, (fluid_mod_t * mod, double amount), (mod, amount))               \
    X(void, fluid_mod_set_dest, (fluid_mod_t * mod, int dst), (mod, dst))                          \
    X(void, fluid_mod_set_source1, (fluid_mod_t * mod, int src, int flags), (mod, src, flags))     \
    X(void, fluid_mod_set_source2, (fluid_mod_t * mod, int src, int flags), (mod, src, flags))     \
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
    X(int, fluid_synth_activate_octave_tuning,                                                     \
      (fluid_synth_t * synth, int bank, int prog, const char* name, const double* pitch,           \
       int apply),                                                                                 \
      (synth, bank, prog, name, pitch, apply))                                                     \
    X(int, fluid_synth_activate_tuning,                                                            \
      (fluid_synth_t * synth, int chan, int bank, int prog, int apply),                            \
      (synth, chan, bank, prog, apply))                                                            \
    X(int, fluid_synth_add_default_mod, (fluid_synth_t * synth, const fluid_mod_t* mod, int mode), \
      (synth, mod, mode))                                                                          \
    X(int, fluid_synth_all_notes_off, (fluid_synth_t * synth, int chan), (synth, chan))            \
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
    X(fluid_audio_driver_t*, new_fluid_audio_driver,                                               \
      (fluid_settings_t * settings, fluid_synth_t * synth), (settings, synth))                     \
    X(fluid_mod_t*, new_fluid_mod, (), ())                                                         \
    X(fluid_settings_t*, new_fluid_settings, (), ())                                               \
    X(fluid_synth_t*, new_fluid_synth, (fluid_settings_t * settings), (settings))

namespace tonvel::synth {

namespace {

void* engineLibrary() {
    static void* const library = ::dlopen(TONVEL_FLUIDSYNTH_SONAME, RTLD_NOW | RTLD_LOCAL);
    return library;
}

void* engineSymbol(const char* name) {
    void* library = engineLibrary();
    void* symbol = library != nullptr ? ::dlsym(library, name) : nullptr;
    if (symbol == nullptr) {
        // Only reached when the library went missing or is of another version than the one
        // the program was built with: nothing sensible can follow.
        std::fprintf(stderr, "tonvel: %s has no %s\n", TONVEL_FLUIDSYNTH_SONAME, name);
        std::abort();
    }
    return symbol;
}

}  // namespace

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
