# The built-in synthesizer: the program lists it and loads its module at the first open; the
# module is linked with the engine, so that a run on another device never loads FluidSynth.
pkg_check_modules(FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth>=2.2)
tonvel_register_backend(synth LINK ${CMAKE_DL_LIBS} SOURCES synth_backend.cpp)

# The module's place relative to the installed program, so that an installed tree can move.
file(RELATIVE_PATH TONVEL_SYNTH_MODULE_RELATIVE_DIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBDIR}/tonvel)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/synth_backend.cpp APPEND PROPERTY
             COMPILE_DEFINITIONS TONVEL_SYNTH_MODULE_RELATIVE_DIR="${TONVEL_SYNTH_MODULE_RELATIVE_DIR}")

# The engine's side, a library of its own that the tests and benchmarks link directly.
add_library(tonvel_synth_engine STATIC
    ${CMAKE_CURRENT_LIST_DIR}/engine_backend.cpp ${CMAKE_CURRENT_LIST_DIR}/engine_feed.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engine_feed_audio.cpp ${CMAKE_CURRENT_LIST_DIR}/engine_player.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engine_work.cpp ${CMAKE_CURRENT_LIST_DIR}/gs_decoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gs_effects_path.cpp ${CMAKE_CURRENT_LIST_DIR}/gs_synth.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sound_output.cpp ${CMAKE_CURRENT_LIST_DIR}/synth_engine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/synth_module.cpp)
target_link_libraries(tonvel_synth_engine PUBLIC tonvel_gs PkgConfig::FLUIDSYNTH)
set_target_properties(tonvel_synth_engine PROPERTIES POSITION_INDEPENDENT_CODE ON
                      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
tonvel_warnings(tonvel_synth_engine)

# The module: nothing but its entry and its effects plugin (LADSPA, ladspa-sdk's header) is
# seen from outside.
find_path(LADSPA_INCLUDE_DIR ladspa.h REQUIRED)
add_library(tonvel_synth MODULE ${CMAKE_CURRENT_LIST_DIR}/synth_module_main.cpp
            ${CMAKE_CURRENT_LIST_DIR}/gs_effects_plugin.cpp)
target_include_directories(tonvel_synth SYSTEM PRIVATE ${LADSPA_INCLUDE_DIR})
set_target_properties(tonvel_synth PROPERTIES AUTOMOC OFF)
target_link_libraries(tonvel_synth PRIVATE tonvel_synth_engine)
target_link_options(tonvel_synth PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
set_target_properties(tonvel_synth PROPERTIES PREFIX "" OUTPUT_NAME tonvel-synth
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
                      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
tonvel_warnings(tonvel_synth)
