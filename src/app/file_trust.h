// The V files the application opens from disc (sessions, visualisation-parameter files) and
// what each kind may do; the templates and values of the program that start programs, load
// libraries, write files or read V from elsewhere.
#pragma once

#include <string>

#include "platform/v/trust.h"

// Names the program's hazards to the V reader and installs the question asked in a window.
// → 1.
int KTfile_trust_register();
// A session (application file): the application object appl_name with its readers, viewers and
// method modules, and the data sets' groups of the controller, as the saver writes them.
OMtrust_policy KTsession_trust_policy(const std::string& appl_name);
// A visualisation-parameter file: values of the data set's reader, method modules and viewers
// that exist; nothing made, nothing else set.
OMtrust_policy KTvizparam_trust_policy(const std::string& data_name);
