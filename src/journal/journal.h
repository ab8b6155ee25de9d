// The journal: every change that a user or a script makes to the application's object tree is
// written as V text into a file while the journal records, and such a file is played back by
// reading it into the application. The "GMOD.journal" object drives it; "-journal FILE" on the
// command line starts one that records from the start.
//
// Also here: the module methods that run V text held in a module, and load a V file into an
// object.
#pragma once

#include <cstdint>

#include "platform/om/om.h"

struct IOstream;

// The record of a "GMOD.journal" object: the described members first (their order in the
// description gives their change-set bits), then what only the journal sees.
struct OMjournal {
    int start_recording;      // bit 0
    int playback;             // bit 1
    int record;               // bit 5: 1 while recording
    int stop;                 // bit 2
    char* playback_filename;  // bit 3
    char* record_filename;    // bit 4

    // Not described to the object manager (zeroed when the record is made).
    IOstream* stream;   // open while recording or stopped, until the name changes or it goes
    OMobj_id obj;       // the journal object, once have_obj is 1
    OMobj_id hndl_elem; // the handler element below it
    int installed;      // 1 while the handler element is a global message handler
    int have_obj;
    int write_failed;   // a failed write was reported (once per file)
    char* op_text;      // the text of the operation last written for (see journal.cpp)
    int flush_armed;    // 1 while a timer is to flush what the stream holds
};

// Change-set bits of the described members.
enum : uint64_t {
    kJournalStartBit = 1u << 0,
    kJournalPlaybackBit = 1u << 1,
    kJournalStopBit = 1u << 2,
    kJournalPlaybackNameBit = 1u << 3,
    kJournalRecordNameBit = 1u << 4,
    kJournalRecordBit = 1u << 5,
};

// The object's methods: update → 1, 0 after a reported error; removal → 1.
int OMjournal_update(void* record, uint64_t* change_set);
int OMjournal_destroy(void* record);
const OMcstruct_desc* OMjournal_Desc__stub();

// Creates the handler type "jrn_hndlr" once → 1 (0 when it cannot be made).
int GMODjournal_type_init();

// Turns each "-journal FILE" of the argument vector into a recording journal object "Journal"
// under the root, and takes the pair out of the vector (argc drops by 2; a "-journal" with no
// file after it is reported and dropped) → 1.
int GMODinit(int* argc, char** argv);

// The journal object made by "-journal" or by the File menu ("Root.Journal"), null when none.
OMobj_id GMODjournal_object(int create);

// Ends the recording of every journal that records, closing its file whole: the program's
// end is no part of the session, and a journal that held its tear-down would take apart the
// session it is played into. Their "record" goes to 0.
void GMODjournal_end_recording();

// 1 while the journal of "-journal" or the File menu ("Root.Journal") is asked to record.
int GMODjournal_is_recording();

// `watch` (null: none) is called whenever a journal starts or stops recording.
void GMODjournal_watch_recording(void (*watch)());

// A value whose change asks the user something before anything is done (the "do" of a menu item
// that opens a file dialog): the journal leaves its changes out, and records in their place what
// the method makes of the user's answer inside a GMODjournal_choice → 1 (0 for a null object).
// Playing such a journal back opens, saves or loads the same file without asking again.
int GMODjournal_asks_user(OMobj_id value);

// While one lives, the changes a method makes are recorded as the user's own (outside it, changes
// made by methods are left out: playback runs the methods again). A method opens one once the
// user has answered its dialog, around the changes that carry the answer out. They nest.
class GMODjournal_choice {
  public:
    GMODjournal_choice();
    ~GMODjournal_choice();
    GMODjournal_choice(const GMODjournal_choice&) = delete;
    GMODjournal_choice& operator=(const GMODjournal_choice&) = delete;
};

// While one lives, the changes made are what the window system reports about its own windows
// (their sizes and places, that one was resized or painted): neither the user's nor a script's,
// so the journal leaves them out, choice or not. A run played back with windows has its
// windows report their own; one played back without has none to report. They nest.
class GMODjournal_window_report {
  public:
    GMODjournal_window_report();
    ~GMODjournal_window_report();
    GMODjournal_window_report(const GMODjournal_window_report&) = delete;
    GMODjournal_window_report& operator=(const GMODjournal_window_report&) = delete;
};

// Module methods: run the V text of "v_commands" (whole, or command by command) in "relative";
// read the V file "filename" into "relative" → 1, 0 when the text or the name cannot be read.
int GMODparse_v(OMobj_id obj, int event, int seq);
int load_script(OMobj_id obj, int event, int seq);

// Registers the functions above by name, makes the handler type, and looks at the program's
// arguments for "-journal" (argc may be null) → 1.
int GMODjournal_register(int* argc, char** argv);
