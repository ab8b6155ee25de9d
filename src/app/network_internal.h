// What the network builder's files share.
#pragma once

#include <cstddef>

#include "platform/om/om.h"

namespace kt_network {

// True when the text is a plain object name (letters, digits, "_", "#"; no leading digit): a
// name that can stand in a V text without quoting.
bool plain_name(const char* name);

// Makes the progress value "Scheduler.percent_done" that the texts assign, when missing.
void ensure_progress_value();

// A group of the object manager's operations, ended whatever happens.
struct Op {
    Op() { OMbegin_op(); }
    ~Op() { OMend_op(); }
    Op(const Op&) = delete;
    Op& operator=(const Op&) = delete;
};

// True when "KT_DEBUG" is set: texts are echoed and parse errors shown.
bool debug();

// The longest text handed to KTparse_vtext so far (tests).
size_t longest_text();
void reset_longest_text();

}  // namespace kt_network

#include <optional>
#include <string>
#include <vector>

#include "platform/om/om.h"

namespace kt_network {

// "appl_name" and "control_name" of the network-building object, with their defaults.
std::string appl_name(OMobj_id obj);
std::string control_name(OMobj_id obj);

}  // namespace kt_network

// The steps of the network building (the update methods are registered by name).
int KTcreate_modules_update(OMobj_id obj, int event_mask, int seq);
int KTdelete_modules_update(OMobj_id obj, int event_mask, int seq);
// A reader name made from the file's base name, unique under the application object, the
// controller and the instance root (a new text, freed with free()); null when the application
// object is missing.
char* KTmake_reader_name(const char* file, const char* appl);
void KTcreate_viewer(OMobj_id obj, int kase, int code, const char* appl, const char* control);
void KTcreate_reader(OMobj_id obj, int code, const char* reader, const char* file, const char* appl,
                     const char* control);
void KTcreate_method_modules(int code, const char* reader, const char* appl, const char* control,
                             int bits);
