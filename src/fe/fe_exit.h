// Leaving the front end: the manager program stops a computation still running on the server,
// and the modules the front end added to the object tree are removed.
#pragma once

#include <string>
#include <vector>

#include "platform/om/om.h"

int FEKTForceExitForceExit(OMobj_id obj, int mask, int seq);
int FEKTForceExitFEExit(OMobj_id obj, int mask, int seq);
int FEKTExitDeleteReaderInst(OMobj_id obj, int mask, int seq);
int FEKTExitDeleteReaderUpdate(OMobj_id obj, int mask, int seq);
int FEKTExitDeleteReaderDeinst(OMobj_id obj, int mask, int seq);
int FEKTExitDeleteModulesInst(OMobj_id obj, int mask, int seq);
int FEKTExitDeleteModulesUpdate(OMobj_id obj, int mask, int seq);
int FEKTExitDeleteModulesDeinst(OMobj_id obj, int mask, int seq);

// The manager's name when no "manager" names another program.
inline constexpr const char* kFEKTManagerProgram = "Keltrova_FEManager";
// The environment variable of the session key: handed to the manager in its environment only.
inline constexpr const char* kFEKTSessionKeyVar = "HPC_SESSION_KEY";

// The manager's arguments after the program: "--hpc", "--sendexit", then an option and its
// value for each variable of the current environment that is set, in the fixed order; the
// session key is never among them.
std::vector<std::string> FEKTmanager_arguments();
