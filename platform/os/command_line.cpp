/*
 * Turns a shell-like line of text into a chain of processes and runs it. The text is cut into
 * words and operators, these are grouped into one command per pipe stage, and the stages are then
 * started left to right, joined by pipes, and waited for together. Only quoting, '|', '<' and '>'
 * have a meaning here; variables, wildcards and ';' stay ordinary characters. Parse errors are
 * reported and end the run before a process is started.
 */
#include "platform/os/command_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/err.h"
#include "platform/os/detail.h"

namespace kt::os {

namespace {

constexpr const char* kRoutine = "command line";

enum class TokenKind { Word, Pipe, Input, Output };

// The text is filled only for words; operators leave it empty.
struct Token {
    TokenKind kind;
    std::string text;
};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isOperator(char c) {
    return c == '|' || c == '<' || c == '>';
}

void reportError(const char* what, std::string_view text) {
    // A string_view need not end in a null byte, which %s relies on, hence the copy.
    std::string line(text);
    ERRverror(kRoutine, ERR_ERROR, "%s: %s", what, line.c_str());
}

// Splits the text into words and operators; false after a report.
bool tokenize(std::string_view text, std::vector<Token>& tokens) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        char c = text[i];
        if (isBlank(c)) {
            ++i;
            continue;
        }
        if (isOperator(c)) {
            tokens.push_back({c == '|'   ? TokenKind::Pipe
                              : c == '<' ? TokenKind::Input
                                         : TokenKind::Output,
                              {}});
            ++i;
            continue;
        }
        std::string word;
        // Quoted and bare pieces that touch form one word: a"b c"d gives the single argument ab
        // cd. A bare backslash is an ordinary character.
        while (i < n && !isBlank(text[i]) && !isOperator(text[i])) {
            c = text[i];
            if (c == '"') {
                ++i;
                bool closed = false;
                while (i < n) {
                    char q = text[i];
                    // A backslash escapes only a double quote or another backslash; before
                    // anything else it is kept, so "a\n" stays a, backslash, n.
                    if (q == '\\' && i + 1 < n && (text[i + 1] == '"' || text[i + 1] == '\\')) {
                        word += text[i + 1];
                        i += 2;
                        continue;
                    }
                    ++i;
                    if (q == '"') {
                        closed = true;
                        break;
                    }
                    word += q;
                }
                if (!closed) {
                    reportError("unterminated double quote", text);
                    return false;
                }
            } else if (c == '\'') {
                // Nothing is escaped inside single quotes: the next single quote ends the piece.
                size_t close = text.find('\'', i + 1);
                if (close == std::string_view::npos) {
                    reportError("unterminated single quote", text);
                    return false;
                }
                word.append(text.substr(i + 1, close - i - 1));
                i = close + 1;
            } else {
                word += c;
                ++i;
            }
        }
        // Pushed even when empty, so "" passes an empty argument.
        tokens.push_back({TokenKind::Word, std::move(word)});
    }
    return true;
}

// Resetting to -1 makes a second call on the same variable harmless.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

std::optional<Pipeline> parseCommandLine(std::string_view text) {
    std::vector<Token> tokens;
    if (!tokenize(text, tokens)) return std::nullopt;
    Pipeline pipeline;
    PipelineCommand current;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        switch (t.kind) {
            case TokenKind::Word:
                current.argv.push_back(t.text);
                break;
            case TokenKind::Input:
            case TokenKind::Output:
                if (i + 1 >= tokens.size() || tokens[i + 1].kind != TokenKind::Word) {
                    reportError(t.kind == TokenKind::Input ? "missing input file after '<'"
                                                           : "missing output file after '>'",
                                text);
                    return std::nullopt;
                }
                // Steps over the file name so that it does not become an argument too.
                // Redirections may stand anywhere in a command, and the last of a kind wins.
                ++i;
                (t.kind == TokenKind::Input ? current.stdinFile : current.stdoutFile) =
                    tokens[i].text;
                break;
            case TokenKind::Pipe:
                if (current.argv.empty()) {
                    reportError("empty command before '|'", text);
                    return std::nullopt;
                }
                pipeline.push_back(std::move(current));
                current = {};
                break;
        }
    }
    // No '|' closes the last command, so it is checked and added here. A command of redirections
    // alone, such as "> out", is refused as well.
    if (current.argv.empty()) {
        reportError(pipeline.empty() ? "no command" : "empty command after '|'", text);
        return std::nullopt;
    }
    pipeline.push_back(std::move(current));
    return pipeline;
}

// Undoes what tokenize does within double quotes, so the result reads back as exactly one word:
// a"b becomes "a\"b".
std::string quoteCommandArg(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Returns the last command's result; exit codes of earlier ones are ignored. Of base, only the
// environment and working folder are used.
int runPipeline(const Pipeline& pipeline, const ProcessOptions& base) {
    if (pipeline.empty()) return -1;
    std::vector<Process> processes(pipeline.size());
    int previousRead = -1;
    bool complete = true;
    for (size_t i = 0; i < pipeline.size(); ++i) {
        ProcessOptions options;
        options.environment = base.environment;
        options.workingFolder = base.workingFolder;
        options.stdinFile = pipeline[i].stdinFile;
        options.stdoutFile = pipeline[i].stdoutFile;
        options.stdinFd = previousRead;
        int fds[2] = {-1, -1};
        // The last command gets no pipe, so both ends stay -1. Close-on-exec keeps stray copies of
        // the ends out of the programs started.
        if (i + 1 < pipeline.size() && ::pipe2(fds, O_CLOEXEC) != 0) {
            ERRverror(kRoutine, ERR_ERROR, "cannot make a pipe: %s",
                      detail::errnoText(errno).c_str());
            closeFd(previousRead);
            complete = false;
            break;
        }
        options.stdoutFd = fds[1];
        processes[i] = Process::start(pipeline[i].argv, options);
        // A command that never ran did not do its part: the pipeline's output is not whole.
        if (!processes[i].started()) complete = false;
        // The children hold their own copies; ours would keep the pipes from ever ending.
        closeFd(previousRead);
        closeFd(fds[1]);
        // The read end becomes the next command's input.
        previousRead = fds[0];
    }
    closeFd(previousRead);
    // Waiting starts only once the loop is over: a writer can block on a full pipe until its
    // reader runs.
    for (Process& p : processes) p.wait();
    if (!complete) return -1;
    Process& last = processes.back();
    switch (last.state()) {
        case ProcessState::Exited:
            return last.exitCode();
        case ProcessState::Killed:
            // Follows the shell convention: signal 9 gives 137.
            return 128 + last.killSignal();
        default:
            return -1;
    }
}

int runCommandLine(std::string_view text, const ProcessOptions& base) {
    std::optional<Pipeline> pipeline = parseCommandLine(text);
    if (!pipeline) return -1;
    return runPipeline(*pipeline, base);
}

}  // namespace kt::os
