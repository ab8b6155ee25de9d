// The line-oriented command interpreter of the legacy module interface: named command tables,
// a stack of contexts naming where input comes from and where output and errors go, output
// channels on streams or in memory, and the formatted output that the legacy types and records
// print through.
#pragma once

#include <cstdio>

using CLIhandler = int (*)(int argc, char** argv);

struct CLIcommand {
    char* name;
    char* help;
    char* usage;
    CLIhandler handler;
    int min_args;
    int flags;  // 1 alias, 2 unsupported, 4 obsolete
};

struct CLItable {
    char* name;
    char* title;
    int count;
    int capacity;
    CLIcommand* commands;
    int flags;
};

enum : int { CLI_INTERACTIVE = 1, CLI_DISCARD = 2 };

struct CLIbuffer {
    FILE* stream;  // none for a memory channel
    FILE* saved;   // the stream put aside while output is redirected
    int redirected;
    int flags;
    char* text;
    int capacity;
    int used;  // input: the read position
    char* pending;
};

struct CLIpeer {
    const char* name;
};

struct CLIcontext {
    char name[64];
    char command[64];
    int flags;  // 1 interactive, 2 server
    CLIpeer* sender;
    CLIpeer* receiver;
    CLIbuffer* input;
    CLIbuffer* output;
    CLIbuffer* error;
    char* text;
    int id;
};

// ---- tables and commands ----
int CLIcmd_table_create(const char* name, const char* title);
int CLIcmd_create(const char* name, const char* help, const char* usage, CLIhandler handler,
                  int min_args, int flags);
CLItable* CLIcmd_table_find(const char* name);
CLIcommand* CLIcmd_find(const char* name);
using CLImacro_hook = int (*)(const char* word, char** result);
void CLIset_macro_expander(CLImacro_hook hook);
using CLIquote_hook = const char* (*)(const char* text, void*, void*, void*);
void CLIset_quote_func(CLIquote_hook hook);

// ---- channels ----
// The standard channels: input, output, a discarding one and error.
void CLIinit_buffers();
CLIbuffer* CLIstdin();
CLIbuffer* CLIstdout();
CLIbuffer* CLInull();
CLIbuffer* CLIstderr();
CLIbuffer* CLIbuffer_create(FILE* stream, int flags);
void CLIbuffer_reset(CLIbuffer* b, FILE* stream, int flags, int drop_text);
void CLIbuffer_destroy(CLIbuffer* b);
void CLIbuffer_print(const CLIbuffer* b);
int CLIgets(char* buffer, int size);

// ---- contexts ----
int CLIcontext_push(const char* name, CLIbuffer* input, CLIbuffer* output, CLIbuffer* error,
                    int flags);
void CLIcontext_pop(const char* name);
CLIcontext* CLIcontext_current();
void CLIcontext_set_text(const char* text);
const char* CLIcontext_text();
int CLIcontext_interactive();
int CLIcontext_server();
CLIpeer* CLIcontext_sender();
void CLIcontext_set_sender(CLIpeer* peer);
CLIpeer* CLIcontext_receiver();
void CLIcontext_set_receiver(CLIpeer* peer);
const char* CLIcontext_command();
const char* CLIcontext_source_name();
void CLIcontext_dump();
CLIbuffer* CLIinput_buffer();
FILE* CLIinput_file();
CLIbuffer* CLIoutput_buffer();
FILE* CLIoutput_file();
CLIbuffer* CLIerror_buffer();

// ---- output ----
int CLIprintf(CLIbuffer* b, const char* format, ...) __attribute__((format(printf, 2, 3)));
int CLIprintf_test(int length);
int CLIprintf_real(CLIbuffer* b, const char* format, double v);
int CLIprintf_real3(CLIbuffer* b, const char* format, double a, double c, double d);
int CLIoutput(const char* format, ...) __attribute__((format(printf, 1, 2)));
int CLIoutput_real(const char* format, double v);
int CLIoutput_real3(const char* format, double a, double b, double c);
int CLIerror(const char* format, ...) __attribute__((format(printf, 1, 2)));
int CLIerror_named(const char* format, ...) __attribute__((format(printf, 1, 2)));
int CLIerror_real3(const char* format, double a, double b, double c);
const char* CLIquote(const char* text);
const char* CLIquote_value(const char* text, void* a, void* b, void* c);
void CLIprint_string(CLIbuffer* b, const char* text);
float CLItime();
void CLIprint_time(const char* text, float seconds);

// ---- execution ----
int CLIscript_process_line(const char* line);
int CLIredirect_output(int* argc, char** argv, const char* command);
void CLIredirect_end();
int CLIshell(CLIpeer* sender, int interactive, CLIbuffer* input, CLIbuffer* output,
             CLIbuffer* error, const char* text);
int CLIlocal_command(const char* line);
int CLIscript_mode1();
int CLIscript_mode2();

// ---- built-in commands ----
int CLIhelp(int argc, char** argv);
int CLIcat(int argc, char** argv);
