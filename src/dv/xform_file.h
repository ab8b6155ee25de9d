// View-transform files: a graphics transform (its matrix, translation and centres) kept as a
// small text file, and the name of the file through which the viewers of one multi-view session
// share the master's view transform.
//
// The file is text, one item per line: the header "# Keltrova Xfrom:1.00", the four rows of the
// matrix, then the translation, the centre, the original centre and the data centre, every
// value with "%f" (six decimals, fixed notation). Files written by other versions rely on that
// format, so it stays even though an element below 0.0000005 comes back as 0. A file may end
// after the centre (no original and data centres), and lines whose first word begins with "#"
// are comments anywhere after the header.
#pragma once

#include <string>

#include "platform/om/om.h"

// What a view-transform file holds.
struct KTxform_file {
    float mat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float xlate[3] = {0, 0, 0};
    float center[3] = {0, 0, 0};
    bool has_centres = false;  // the original and data centres were in the file
    float ocenter[3] = {0, 0, 0};
    float dcenter[3] = {0, 0, 0};
};

// Reads the file → 0 when it was read (*out filled), 1 when it holds a number of data lines
// other than 6 or 8 or a value no transform can take (nan, one too large for a float, an
// all-zero matrix), 2 when it cannot be opened, is empty or does not start with the header.
// *why (when given) says what is wrong, for a message that names the file.
int KTread_xform_file(const char* path, KTxform_file* out, std::string* why = nullptr);

// The same from the file's text (as a client hands it over) → the same codes: 2 when it does
// not start with the header.
int KTparse_xform_text(const std::string& text, KTxform_file* out, std::string* why = nullptr);

// The text of the file for the values, as the writer writes it.
std::string KTxform_file_text(const KTxform_file& x);

// The values of a transform object ("mat", "xlate", "center", and "ocenter" and "dcenter" when
// it has both) → false, with the name of the first one missing, when one of the first three is
// not there or too short.
bool KTxform_file_from(OMobj_id xform, KTxform_file* x, const char** missing);
// The values set on a transform object as one change (the original and data centres only when
// the file and the transform have them) → true when every value was set.
bool KTxform_file_to(OMobj_id xform, const KTxform_file& x);

// Update methods of the modules ("go" 1 starts them; "filename" names the file; "Xform" is the
// transform with "mat", "xlate", "center", "ocenter" and "dcenter").
// Writes the file → 1; 0 after a reported failure.
int KTGDwrite_xform_update(OMobj_id obj, int event_mask, int seq);
// Reads the file into "Xform" → 0 when it was read or "go" is not 1; 1 after a reported failure
// (the transform is left as it was).
int KTGDread_xform_update(OMobj_id obj, int event_mask, int seq);
// Publishes the shared view-transform file of a multi-view session in "xfm_file" and
// "ctl_xfm_file" and sets "wt_ok" and "done" to 1, every call → 1; 0 (reported) when the
// user's temporary folder cannot be had.
int KTGDmview_xfmfile_update(OMobj_id obj, int event_mask, int seq);
