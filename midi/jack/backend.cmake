# JACK, and PipeWire through its JACK interface: MIDI ports of a running server.
pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack)
tonvel_register_backend(jack LINK PkgConfig::JACK SOURCES
    jack_backend.cpp jack_client.cpp jack_cycle.cpp jack_input.cpp jack_output.cpp
    jack_port_lister.cpp)
