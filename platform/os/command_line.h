// The program's own small command-line syntax, parsed once into a pipeline of argument vectors
// and run without a shell, so that file names and catalogue text never reach one.
//
//   - words are separated by blanks and tabs;
//   - "..." is one word in which \" and \\ are the only escapes (any other backslash stays);
//   - '...' is taken literally up to the closing quote;
//   - quoted and unquoted pieces next to each other join into one word;
//   - unquoted | < > are operators: pipe, standard input from the next word, standard output
//     to the next word (truncated);
//   - every other character (; & $ ` * ~ ( ) ...) is ordinary.
// An unterminated quote, a redirection without a target and an empty command are parse errors.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/process.h"

namespace kt::os {

struct PipelineCommand {
    std::vector<std::string> argv;
    std::string stdinFile;   // empty: the pipe from the previous command, or the caller's
    std::string stdoutFile;  // empty: the pipe to the next command, or the caller's
};

using Pipeline = std::vector<PipelineCommand>;

// The pipeline of the text; nullopt after a report (routine "command line") on a parse error.
std::optional<Pipeline> parseCommandLine(std::string_view text);

// The text as one double-quoted word that the parser gives back unchanged.
std::string quoteCommandArg(std::string_view text);

// Starts every command of the pipeline (argument vectors, pipes between them, redirections
// opened for the child), waits for all of them and returns the exit status of the last one:
// 128 + the signal number when a signal ended it, -1 when any of its commands could not be
// started or nothing was to run. base gives the environment and working folder of all the
// commands.
int runPipeline(const Pipeline& pipeline, const ProcessOptions& base = {});

// parseCommandLine, then runPipeline; -1 on a parse error.
int runCommandLine(std::string_view text, const ProcessOptions& base = {});

}  // namespace kt::os
