// The building of the visualisation network: the method modules each data type offers, the V
// texts that create, switch off and restore one data set's method modules, and the clearing of
// the network. Shared by the network-building object, module deletion and the application-file
// loader.
#pragma once

#include <string>

#include "platform/om/om.h"

// Hands a V command text to the parser in the context of obj: keeps the longest length seen,
// echoes the text with "KT_DEBUG" set, then parses it.
void KTparse_vtext(OMobj_id obj, const char* text);

// Composes and parses the V text that creates (mode 1), switches off (mode 2) or restores
// (mode 3) the method modules of the data set `name` of type `code` (decimal text). `actives`
// (mode 3) names the modules to switch on. → 1 when done or nothing is needed, 0 when the code
// text is missing or the code has no method table.
int KTbuild_network(const char* code, int mode, const char* name, const char* appl,
                    const char* control, char** actives, int nactives, int bits);

// Which method modules a data-type code offers and which of them `bits` selects (array flag:
// use the array variants). Out: kind, count, prefix (a new 50-byte text, caller frees with
// free()), names (a new array of count constant texts, caller frees with free(); null when
// count is 0). → 1, 0 when an allocation failed.
int KTinit_method_table(int code, int bits, int array_flag, int* kind, int* count, char** prefix,
                        const char*** names);

// The user's method bit field ("BITFLAG" under the profile's "Method" key); 0 when missing.
int KTread_method_bitflag();
// Update method on the controller's "params": a new "method_bit" becomes the user's method bit
// field, so that the next build, and the next run, use it. → 1.
int KTmethod_bits_update(OMobj_id params, int mask, int seq);
// Update method on the controller's "Params": the user's thread settings (multi_thread of the
// settings) set the threads of the parallel loops: switched on, "Thread_num" threads (at most
// kt::kMaxThreads); switched off in the store, one; never chosen, the machine's cores. A count
// given by "KT_THREADS" stands. → 1.
int KTthreads_update(OMobj_id params, int mask, int seq);

// Clears the network of the network-building object obj. → 1.
int KTclear_network(OMobj_id obj);
// The name the delete list and the choosers show for the data set of the reader `reader` that
// reads `filename`: the file's own name ("pulse.fld"), with the reader's "#n" tail where two
// data sets share it.
std::string KTdata_display_name(const std::string& filename, const std::string& reader);
// The main window's caption names the file the user works on, as desktop programs do:
// "pulse.fld — Keltrova" (as the program's document windows are named); with no file (nothing open) it is the program's name alone. Without
// a main window nothing happens.
void KTname_file_in_caption(const std::string& file);
// The user's stored viewer defaults (size, renderer, stereo), taken as the next viewer is made:
// by the network's viewer and by the loading of an application file.
void KTtake_viewer_defaults();
// Destroys the readers named in names (codes: their type codes as decimal text) with their
// method modules. → 0, or -22 when the application object or the controller does not exist.
int KTdelete_reader_modules(OMobj_id obj, char** names, char** codes, int count);

// The version of the header of the application file read last (0 before any); set by the
// application-file loader, read by the network builder and the loader.
float KTappl_header_version();
void KTset_appl_header_version(float version);
