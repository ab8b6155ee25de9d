// Registration of the program's entry points by name, in the runtime's start-up stages. The
// object definitions name these functions; each subsystem adds its table to registration.cpp.
#pragma once

#include <string>
#include <vector>

// Before OMbase_init: the process name, the stage marker, the field layer's start-up and the
// object types that must exist before the base initialisation. The arguments are kept for the
// graphics display's start-up, which removes those meant for it ("-nohw"). → 1.
int KTregister_first_stage(int* argc, char** argv);

// Between OMbase_init and OMfinish_init: every subsystem's start-up call and table, in the
// fixed order. → 1 when everything registered, 0 after a report otherwise.
int KTregister_entry_points();

// After OMfinish_init, once the object definitions are loaded: the values that start-up writes
// into them (the graphics display's default renderer and old lighting). → 1.
int KTregister_after_definitions();

// The program's runtime without windows, for the programs and benchmarks that work on the
// program's objects without its application (a server, a benchmark): every start-up stage in
// order, the definitions loaded (from KT_V_PATH, else the installation) → 1 when everything
// registered and loaded.
int KTstart_headless(const char* program_name);
// "-journal FILE" among the program's arguments: a journal recording into FILE from now on (the
// pair leaves the arguments) → 1.
int KTstart_journal(std::vector<std::string>& args);
