// The methods module of the front end: classifies the data set into a configuration code,
// publishes the remote and the local methods that fit it, and builds the V text that declares
// one command tool per method inside a macro; data without methods is linked straight into the
// viewer.
#pragma once

#include <string>
#include <vector>

#include "platform/om/om.h"

int FEKTMethodsInst(OMobj_id obj, int mask, int seq);
int FEKTMethodsUpdate(OMobj_id obj, int mask, int seq);
int FEKTMethodsSampleUpdate(OMobj_id obj, int mask, int seq);
int FEKTMethodsDeinst(OMobj_id obj, int mask, int seq);

// The remote methods of a configuration code, in order (none outside 1 … 70).
std::vector<std::string> FEKTremote_methods(int code);

// The application's own method table, which the program hands over at start-up (the front end
// sits below the application): the user's method bit field, and the local method modules of a
// code. Without it the local lists are empty.
using FEKTbitflag_fn = int (*)();
using FEKTmethod_table_fn = int (*)(int code, int bits, int array_flag, int* kind, int* count,
                                    char** prefix, const char*** names);
void FEKTset_method_table(FEKTbitflag_fn bitflag, FEKTmethod_table_fn table);

// A name that goes into V text as a name: letters, digits and '_', not starting with a digit;
// with dots allowed, a path of such names. Anything else could add statements of its own.
bool FEKTv_name(const std::string& s, bool dotted);
