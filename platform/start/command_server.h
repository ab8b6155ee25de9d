// The instance's server: a program started with "-server FILE" can be reached by the client
// program "ktclient" of the same user. The runtime listens on a local socket in a private folder
// (platform/os/local_socket.h) and writes the socket's path, one line, into FILE; the client reads
// it there. Requests are served on the event loop of the main thread, one at a time, in the
// order they complete:
//   "v"       a V command text, applied in the instance root;
//   "xfm"     a view-transform file's text, "params" a parameter file's text, "exit" the end:
//             each handed to the handler the program installed for its kind; "exit" then ends
//             the main loop.
// The answer goes back once the request has been applied and its changes have reached their
// dependants (a view has drawn them). The socket, its folder and FILE (when it still names this
// socket) are removed when the server stops or the process ends.
#pragma once

#include <string>

// A handler of one kind of request: the request's text in, true when it was applied; false with
// the reason in *error (sent back to the client).
using OMserver_handler = bool (*)(const std::string& text, std::string* error);

// Installs (or, with null, removes) the handler of "xfm", "params" or "exit" → 1; 0 for another
// kind.
int OMset_server_handler(const char* kind, OMserver_handler handler);

// Starts serving through the server file (an existing file of this user, which is overwritten
// with the socket's path) → 1; 0 after a report. A server already running is stopped first.
// The environment then names the instance for the programs it starts: OM_BOSS the server
// file's absolute path, OM_ROOT_OBJ "Root.Applications".
int OMstart_server(const char* server_file);
// Looks for "-server FILE" in the argument vector and starts the server when it is there → 1
// when there is none or it started.
int OMstart_server_from_args(int argc, char** argv);
// Names the instance in the environment as OMstart_server does, for "-server FILE" in the
// argument vector → 1; 0 (nothing changed) when there is none. For the program's start, before
// any other thread runs: a change to the environment while another thread reads it is a race,
// and the server's start, which comes after threads have begun, then finds the names set and
// leaves them.
int OMname_server_from_args(int argc, char** argv);
// Stops serving and removes the socket, its folder and the server file (when it still names
// the socket).
void OMstop_server();
// The socket's path while serving, else "".
std::string OMserver_socket_path();
// Requests served since the server started (tests).
int OMserver_requests_served();
