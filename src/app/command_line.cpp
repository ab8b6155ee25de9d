// The command line: its tokens, the start-up options it sets, the command line the runtime gets,
// the user-interface language and the installation check of the front-end modes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/base/err.h"
#include "platform/file/file.h"
#include "platform/file/kanji.h"
#include "platform/file/paths.h"
#include "platform/os/dialog_service.h"
#include "platform/v/trust.h"
#include "src/app/app_internal.h"
#include "src/app/keltrova_app.h"
#include "src/app/utilities.h"

namespace {

using kt_app::format;

// Every option the command line takes, for the list "-help" prints and for telling an option
// from a typing error. Those marked `passes` are read by the runtime or the windows, not
// here: they go on in the rewritten command line. A new option goes in this table (and in the
// scan below when it is read here).
struct Option {
    const char* name;
    const char* argument;  // what follows it, null for none
    const char* help;
    bool passes;
};
const Option kOptions[] = {
    {"-offscreen", nullptr, "run without windows, even with a display", true},
    {"-vcom", "TEXT", "run the V text TEXT once the start-up is done", false},
    {"-script", "FILE", "run the start-up script FILE in the script window", false},
    {"-journal", "FILE", "record what is done in the session into FILE", true},
    {"-trust", "FILE", "open FILE whole: what it starts, loads or writes is not held back",
     false},
    {"-lang", "LANGUAGE", "the language of the windows and messages (C, ja_JP)", false},
    {"-nohw", nullptr, "draw without graphics hardware", true},
    {"-no_dialog_wait", nullptr, "answer the runtime's own questions without a box", true},
    {"-server", "FILE", "take commands from other programs; FILE says how to reach them", false},
    {"-kt_slave", nullptr, "run as a slave of a multi-view master", false},
    {"-fe_socket", nullptr, "run as the front end of a computation server (socket)", false},
    {"-fe_hpc", nullptr, "run as the front end of a computation server (portal)", false},
    {"-debug", nullptr, "debug mode: standard output unbuffered", false},
    {"-nodebug", nullptr, "no debug mode", false},
    {"-gubed", nullptr, "the V command processor on standard input", false},
    {"-vcp", nullptr, "the V command processor on standard input", true},
    {"-novcp", nullptr, "no V command processor", true},
    {"-help", nullptr, "print this list and end (also --help, -h)", false},
};

bool passes_on(std::string_view tok) {
    for (const Option& o : kOptions)
        if (o.passes && tok == o.name) return true;
    return false;
}

bool asks_for_help(std::string_view tok) {
    return tok == "-help" || tok == "--help" || tok == "-h" || tok == "-?";
}

// The command line cannot be used: one line on standard error, then the hint, and the program
// ends with status 2 before anything starts.
void refuse(CKeltrovaApp& app, const std::string& why) {
    std::fprintf(stderr, "keltrova: %s\nkeltrova: \"keltrova -help\" lists the options\n",
                 why.c_str());
    app.m_exitStatus = 2;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// strncmp-style: the token's first n characters equal those of word (a shorter token differs).
bool prefix_is(std::string_view token, std::string_view word, size_t n, bool any_case) {
    if (token.size() < n) return false;
    token = token.substr(0, n);
    word = word.substr(0, n);
    return any_case ? KTequal_nocase(token, word) : token == word;
}

// The absolute path of an existing file or folder; "" when there is none. It stands where the
// short form of the path stood: a name the rest of the program can use whatever folder it
// works in. Only the folders are resolved: the last part keeps the name it was given, so a
// file reached through a symbolic link keeps the link's name, by whose extension its type is
// told.
std::string absolute_existing(const std::string& name) {
    namespace fs = std::filesystem;
    if (name.empty()) return {};
    std::error_code ec;
    const fs::path given(name);
    const fs::path last = given.filename();
    if (last.empty() || last == "." || last == "..") {
        fs::path p = fs::canonical(given, ec);
        return ec ? std::string() : p.string();
    }
    const fs::path parent = given.parent_path();
    const fs::path folder = fs::canonical(parent.empty() ? fs::path(".") : parent, ec);
    if (ec) return {};
    const fs::path path = folder / last;
    return fs::exists(path, ec) ? path.string() : std::string();
}

// A file named on the command line: the last one that exists is kept, and a field that names
// no existing file holds a single blank, which the controller reports as a missing file under
// the name given (`missing`).
void store_file(std::string& field, const std::string& name, bool trailing_blank,
                std::string* missing = nullptr) {
    std::string path = absolute_existing(name);
    if (!path.empty()) {
        field = trailing_blank ? path + " " : path;
    } else if (kt_app::trim_trailing_blanks(field).empty()) {
        field = " ";
        if (missing) *missing = name;
    }
}

std::string program_path() {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

void set_env(const char* name, const std::string& value) {
    // An assignment with an empty value removes the variable.
    if (value.empty()) {
        unsetenv(name);
    } else {
        setenv(name, value.c_str(), 1);
    }
}

// The rewritten command line, built as one text and as the argument vector it stands for.
struct Rewritten {
    std::string text;
    std::vector<std::string> args;

    void add(const std::string& item) {
        text += item;
        text += ' ';
        args.push_back(item);
    }
};

// "-server FILE": the option and the file's path reach the runtime, which writes into the file
// how the instance is reached. The file is made new; an empty file of this user is taken as it
// is (a master may make it ahead), but a file with contents, or anything that is not a plain
// file, is never emptied or written through: the option is refused and nothing reaches the
// runtime.
void server_option(const std::string& option, const std::string& file, Rewritten& out) {
    std::string why;
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EEXIST) {
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0) {
            why = std::strerror(errno);
        } else if (!S_ISREG(st.st_mode)) {
            why = "it exists and is not a plain file";
        } else if (st.st_size != 0) {
            why = "it exists and is not empty";
        } else if (st.st_uid != ::geteuid()) {
            why = "it belongs to another user";
        }
    } else if (fd < 0) {
        why = std::strerror(errno);
    }
    if (fd >= 0) ::close(fd);
    if (!why.empty()) {
        ERRverror("KTparse_command_line", ERR_ERROR, "cannot use the server file \"%s\": %s",
                  file.c_str(), why.c_str());
        return;
    }
    out.add(option);
    const std::string path = absolute_existing(file);
    out.add(path.empty() ? file : path);
}

void parse_tokens(CKeltrovaApp& app, const std::function<std::string()>& next) {
    KTset_language_env(std::getenv("XP_LANG"));

    const std::string program = program_path();
    OMinit_install_dirs(program.c_str());

    app.m_debug = std::getenv("KLTV_DEBUG") ? 1 : 0;
    app.m_debugDebug = std::getenv("KLTV_DEBUGDEBUG") ? 1 : 0;

    Rewritten out;
    out.text = program + " ";
    out.args.push_back(program);
    app.m_applFile.clear();
    app.m_dataFile.clear();
    app.m_applFileMissing.clear();
    app.m_dataFileMissing.clear();
    app.m_vcomText.clear();

    // A token read ahead that turned out to be no value of the option before it.
    std::string ahead;
    auto take = [&]() { return ahead.empty() ? next() : std::exchange(ahead, {}); };
    app.m_dataFiles.clear();
    app.m_applFilesUnused.clear();
    app.m_exitStatus = -1;
    for (std::string tok = take(); !tok.empty() && app.m_exitStatus < 0; tok = take()) {
        if (asks_for_help(tok)) {
            std::fputs(KTcommand_line_usage().c_str(), stdout);
            std::fflush(stdout);
            app.m_exitStatus = 0;
        } else if (prefix_is(tok, "-la", 3, true) || KTequal_nocase(tok, "-lang")) {
            std::string value = next();
            KTset_language_env(value.c_str());
        } else if (KTequal_nocase(tok, "-gubed")) {
            app.m_debugDebug = 1;
        } else if (prefix_is(tok, "-fe_hpc", 6, true)) {
            app.m_feHpc = 1;
        } else if (prefix_is(tok, "-fe_socket", 6, true)) {
            app.m_feSocket = 1;
        } else if (KTequal_nocase(tok, "-debug")) {
            app.m_debug = 1;
        } else if (KTequal_nocase(tok, "-nodebug")) {
            app.m_debug = 0;
        } else if (prefix_is(tok, "-d", 2, true)) {
            // swallowed
        } else if (KTequal_nocase(tok, "-e") || KTequal_nocase(tok, "/E")) {
            // swallowed
        } else if (prefix_is(tok, "-server", 7, false)) {
            server_option(tok, next(), out);
        } else if (prefix_is(tok, "-vcom", 5, false)) {
            app.m_vcomText = next() + "\n";
        } else if (prefix_is(tok, "-script", 7, false)) {
            store_file(app.m_scriptFile, next(), true);
            app.m_scriptFlag = 1;
        } else if (prefix_is(tok, "-kt_slave", 9, true)) {
            app.m_ktSlave = 1;
        } else if (tok == "-journal") {
            // The session is recorded into the file named after it; the pair goes on to the
            // start-up, which makes the recording journal (or reports a missing name).
            // A name that is missing, or another option in its place, records nothing: the
            // session would be written into a file named like the option.
            const std::string file = next();
            if (file.empty() || file[0] == '-') {
                refuse(app, "the option -journal needs the name of the file to record into");
            } else {
                out.add(tok);
                std::error_code ec;
                const std::filesystem::path abs = std::filesystem::absolute(file, ec);
                out.add(ec ? file : abs.string());
            }
        } else if (tok == "-trust") {
            // A file from elsewhere that the user vouches for: it is read whole, programs it
            // starts and files it writes included.
            const std::string file = next();
            if (file.empty() || file[0] == '-') {
                refuse(app, "the option -trust needs the name of the file to open whole");
            } else {
                OMtrust_allow_file(file);
            }
        } else if (tok == "-offscreen") {
            // Read by the widget layer as well: it passes on. Messages need to know it now.
            kt::os::setOffscreen(true);
            out.add(tok);
        } else if (tok[0] == '-') {
            if (passes_on(tok)) {
                out.add(tok);
            } else {
                refuse(app, "unknown option \"" + tok + "\"");
            }
        } else if (tok.back() == 'v' || tok.back() == 'V') {
            // One session can be loaded: the last one named that is there; the others are
            // told about when the session starts.
            const std::string before(kt_app::trim_trailing_blanks(app.m_applFile));
            store_file(app.m_applFile, tok, true, &app.m_applFileMissing);
            const std::string now(kt_app::trim_trailing_blanks(app.m_applFile));
            if (!before.empty() && before != " " && before != now)
                app.m_applFilesUnused.push_back(before);
        } else {
            store_file(app.m_dataFile, tok, false, &app.m_dataFileMissing);
            app.m_dataFiles.push_back({absolute_existing(tok), tok});
        }
    }

    out.text += app.m_debugDebug == 1 ? " -vcp " : " -novcp ";
    out.args.push_back(app.m_debugDebug == 1 ? "-vcp" : "-novcp");
    app.m_lpCmdLine = std::move(out.text);
    app.m_argv = std::move(out.args);
    // The file fields hold absolute paths made by the system, whose separators are "/"
    // already; a backslash in them is part of a file's name and stays.
}

// Trailing backslashes and slashes go, but never the first character.
std::string strip_trailing_separators(std::string text) {
    while (text.size() > 1 && (text.back() == '\\' || text.back() == '/')) text.pop_back();
    return text;
}

constexpr const char* kUnexpectedEn =
    "An Unexpected error occurred when starting Keltrova!\nPlease log off and delete the "
    "browser, then please retry again.\n\n";
constexpr const char* kUnexpectedJa =
    "予期せぬエラーが発生したため、Keltrova の起動に失敗しました。\n"
    "一度ログアウトし、ブラウザを終了、再起動してからアクセスしてみてください。\n\n";

}  // namespace

const char* KTnext_argument(const char* pos, std::string& token) {
    token.clear();
    if (!pos) return pos;
    while (is_blank(*pos)) ++pos;
    if (*pos == '"') {
        ++pos;
        const char* end = std::strchr(pos, '"');
        if (!end) {
            token.assign(pos);
            return pos + token.size();
        }
        token.assign(pos, end);
        return end + 1;
    }
    const char* start = pos;
    while (*pos && !is_blank(*pos)) ++pos;
    token.assign(start, pos);
    return pos;
}

void KTparse_command_line(CKeltrovaApp& app, const std::vector<std::string>& args) {
    size_t i = 0;
    parse_tokens(app, [&]() { return i < args.size() ? args[i++] : std::string(); });
}

void KTparse_command_line(CKeltrovaApp& app, const char* command_line) {
    const char* pos = command_line ? command_line : "";
    parse_tokens(app, [&]() {
        std::string token;
        pos = KTnext_argument(pos, token);
        return token;
    });
}

std::string KTcommand_line_usage() {
    std::string text =
        "Usage: keltrova [OPTION]... [FILE]...\n"
        "Opens each data FILE (the first replaces the session, the others are added to it), or\n"
        "the application FILE whose name ends in \"v\" (a session saved before).\n\nOptions:\n";
    for (const Option& o : kOptions) {
        std::string left = std::string("  ") + o.name;
        if (o.argument) left += std::string(" ") + o.argument;
        if (left.size() < 22) left.resize(22, ' ');
        else left += ' ';
        text += left + o.help + "\n";
    }
    return text;
}

void KTset_language_env(const char* value) {
    std::string lang;
    if (value) {
        lang = value;
        if (KTequal_nocase(lang, "ja_JP")) lang = "Japanese_Japan.932";
    } else {
        lang = LOCALEget_cset() ? "Japanese_Japan.932" : "C";
    }
    set_env("XP_LANG", lang);
}

bool KTcheck_installation() {
    const std::string om_path = strip_trailing_separators(OMget_path(0));
    const char* xp = std::getenv("XP_PATH");
    const std::string xp_path = strip_trailing_separators(xp ? xp : "");
    const char* lang = std::getenv("XP_LANG");
    const bool japanese = !lang || std::strcmp(lang, "Japanese_Japan.932") == 0;
    const char* caption = japanese ? "予期せぬエラー" : "Unexpected error";
    const char* lead = japanese ? kUnexpectedJa : kUnexpectedEn;

    if (om_path != xp_path) {
        kt_app::message_box(caption, std::string(lead) + format("xppath = %s / ompath = %s",
                                                                xp_path.c_str(), om_path.c_str()));
        return false;
    }
    const std::string first = om_path.substr(0, om_path.find(' '));
    const std::string appl = first + "/v/appl.vo";
    const std::string templ = first + "/v/templ.v";
    if (!FILEexists(appl.c_str(), 2) && !FILEexists(templ.c_str(), 2)) {
        kt_app::message_box(caption, std::string(lead) + format(" %s not found", appl.c_str()));
        return false;
    }
    return true;
}
