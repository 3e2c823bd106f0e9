# The ALSA sequencer: its ports, outputs and inputs.
find_package(ALSA REQUIRED)
tonvel_register_backend(alsa LINK ALSA::ALSA SOURCES alsa_backend.cpp)
