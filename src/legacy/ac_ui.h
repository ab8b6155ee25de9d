// The user-interface macros of legacy modules: for every registered module a V macro "ACU_"
// + name that instances its element, wires its ports to links and builds a control panel with
// one widget per parameter, in one library per module kind.
#pragma once

#include <cstdio>

#include "src/legacy/ziv_module.h"

// Writes the four libraries of all registered modules to the file (reported when it cannot be
// opened).
void ACmake_ui_v(const char* path);
void ACUmake_ui_v(const ZIVmodule* module, FILE* file);
// Every character that is not a letter, digit or '_' becomes '_'.
void ACoption_name(const char* text, char* buffer, int size);
int ACfloat_near(double a, double b);
int ACeither_unbound(const float* minimum, const float* maximum);
// "-zivui <file>" writes the macros and is removed from the arguments; "-usage" prints the
// option's line.
void ACscan_options(int* argc, char** argv);
