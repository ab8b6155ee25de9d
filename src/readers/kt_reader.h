// Reader records and reader dispatch: every data type publishes its reader as one static record,
// and the three methods shared by every reader module pick the record of the module's data type
// and run it. The open/close pair hands readers, writers and probes their stream, either the file
// itself or the temporary file of an external converter.
//
// File typing: the suffix of a data file is looked up in the reader catalogue, and its content
// probe gives the code by which module creation chooses the network.
#pragma once

#include <cstdio>
#include <string>

#include "platform/om/om.h"
#include "src/io/file_open.h"

// The reader of one data type. Any slot may be empty.
struct KTreader_desc {
    // Per-object set-up; its result is what KTreader_instance returns (an empty slot gives 1).
    int (*instance)(OMobj_id obj);
    // Reads the file (platform variables already expanded) from the open stream into "out".
    // Negative: an error code for "err_no"; zero or positive: success. The stream belongs to
    // the framework: the slot never closes it (a reader that must read by name opens its own).
    int (*update)(const char* file, FILE* fp, OMobj_id obj, OMobj_id out, int seq);
    // Releases what the updates kept in the reader object. Named "del" because "delete" is a
    // keyword.
    int (*del)(OMobj_id obj);
    // The type code of what was read, stored in "done" (an empty slot gives 1).
    int (*type_code)(OMobj_id out);
};

// Plugs the reader of a data type of the dispatch table ("image", "field", "ucd", "ucd3",
// "geom", "kvgeo", "cube", "log", "pdb", "lwo", "kgf", "dxf", "polygon", "triangle") → 1; 0 for
// any other name. A null record takes the reader out again.
int KTreader_set_desc(const char* data_type, const KTreader_desc* desc);

// Methods shared by every reader module (object, event mask, sequence number).
int KTreader_instance(OMobj_id obj, int event_mask, int seq_num);
int KTreader_update(OMobj_id obj, int event_mask, int seq_num);
int KTreader_delete(OMobj_id obj, int event_mask, int seq_num);

// What an external converter keeps from its open to its close: its temporary file and, for a
// writer, the command that the close runs on it. Whoever opens keeps its own and hands the same
// one to the close, so that readers, writers and probes never share one.
using KTconverter = kt_io::Converter;

// Opens the file of a reader ("rb") or a writer (any other mode) through the file streams of
// src/io. Module "builtin": the file itself (platform variables expanded), only when it is a
// regular file (or, for a writer, does not exist yet); never waits. Otherwise an external
// converter: a reader's command writes the converted file into a temporary file of this user,
// which is opened; a writer gets that temporary file, and the close feeds it to the command.
// Null when there is no stream (a reading converter that fails is reported here).
FILE* KTopen_reader_input(const char* module, const char* executable, const char* file,
                          const char* mode, KTconverter& converter);
// Closes the stream of KTopen_reader_input (null allowed). 1 on success; a writer's pending
// command that fails, or output that did not all reach its file, gives -1 after a report. The
// temporary file is removed unless "KT_DEBUG" is set.
int KTclose_reader_input(const char* module, const char* file, FILE* fp, KTconverter& converter);

// Why a file cannot be read, for a message: "it is a folder, not a file", "it is not a regular
// file (...)", or the system's text of the error that the open gave (a missing file when 0).
std::string KTwhy_unreadable(const char* file, int open_errno);
// The same for a file that a writer could not open (platform variables expanded first).
std::string KTwhy_unwritable(const char* file, int open_errno);

// Links the object's "Params" to those of the loaded field or UCD reader.
int KTget_reader_params_func(OMobj_id obj, int event_mask, int seq_num);

// ---- file typing ----

// A probe: (file name, open binary stream) → a type code or a negative error code. It leaves
// the stream rewound.
using KTprobe_func = int (*)(const char* file, FILE* fp);

// Plugs the probe of a data type that has one ("field", "ucd", "ucd3", "ucd2", "cube", "pdb",
// "log", "lwo", "kgf", "dxf", "polygon", "triangle", "qrv", "pst", "exp") → 1; 0 for any other
// name. A null probe takes it out again.
int KTprobe_set(const char* data_type, KTprobe_func probe);

int KTfilename_to_type_update(OMobj_id obj, int event_mask, int seq_num);
int KTcheck_data_update(OMobj_id obj, int event_mask, int seq_num);

// The code of the file: -1 for a missing or unopenable file, -22 for a type without probe.
int KTprobe_data_type(const char* module, const char* command, const char* data_type,
                      const char* file);
// The "require" test: true when the object does not require a type, or the file probes to the
// code of the first file (which the first call stores in "old_one").
bool KTcheck_required_type(OMobj_id obj, const char* module, const char* command, const char* file,
                           const char* data_type);
// True when every program of the command template is found on PATH.
bool KTfind_executable(const char* command_template);
// The command line of a converter: every "%" becomes the quoted, expanded file name, a blank and
// the options; a template without "%" gets a blank and the file name appended, quoted as well so
// that no file name is ever split into words or read as an operator.
std::string KTmake_command_line(const char* command_template, const char* file,
                                const char* options);

// ---- data-type change rule ----

int KTcheck3_update(OMobj_id obj, int event_mask, int seq_num);

namespace kt_readers_detail {
// The text with the platform variables expanded; false (reported) for a bad variable.
bool map_name(const char* in, std::string& out);
// True when "KT_DEBUG" is set.
bool kt_debug();
}  // namespace kt_readers_detail
