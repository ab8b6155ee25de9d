#include "src/io/file_open.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/file/file.h"
#include "platform/os/temp_folder.h"
#include "src/io/command.h"

namespace kt_io {
namespace {

// "<user temp root>/<prefix><pid in lower-case hex>"; empty when the user has no temporary
// folder (reported there): a shared folder is never used instead.
std::string temp_path(const char* prefix) {
    std::string root = kt::os::userTempRoot();
    if (root.empty()) return {};
    char pid[32];
    std::snprintf(pid, sizeof pid, "%x", static_cast<unsigned>(getpid()));
    return root + "/" + prefix + pid;
}

bool keep_temporary_files() {
    return std::getenv("KT_DEBUG") != nullptr;
}

void remove_temp(const std::string& name) {
    if (!name.empty() && !keep_temporary_files()) std::remove(name.c_str());
}

void set_why(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

std::string status_text(const char* what, int status, const std::string& command) {
    char head[96];
    std::snprintf(head, sizeof head, "%s (status %d): ", what, status);
    return head + command;
}

}  // namespace

FILE* open_converted_input(const char* command, Converter& c, std::string* why) {
    c.pending.clear();
    c.temp_name = temp_path(".x");
    if (!command || !*command) {
        set_why(why, "no converter command");
        return nullptr;
    }
    if (c.temp_name.empty()) {
        set_why(why, "there is no temporary folder for the converter");
        return nullptr;
    }
    // The converter writes the converted file to its standard output.
    const std::string line = std::string(command) + " > " + KTquote_arg(c.temp_name);
    const int status = KTsystem(line.c_str());
    if (status != 0) {
        // A converter that failed may have left half a file: reading it would give a silently
        // wrong result.
        set_why(why, status_text("the converter did not succeed", status, command));
        remove_temp(c.temp_name);
        return nullptr;
    }
    // Our own file in our own folder: no variables to expand in its name.
    FILE* fp = std::fopen(c.temp_name.c_str(), "rb");
    if (!fp) {
        set_why(why, std::string("the converter left no file to read (") + std::strerror(errno) +
                         "): " + command);
        remove_temp(c.temp_name);
    }
    return fp;
}

FILE* open_converter_output(const char* command, const char* mode, Converter& c, std::string* why) {
    c.pending.clear();
    c.temp_name = temp_path(".y");
    if (!command || !*command || !mode) {
        set_why(why, "no converter command");
        return nullptr;
    }
    if (c.temp_name.empty()) {
        set_why(why, "there is no temporary folder for the converter");
        return nullptr;
    }
    FILE* fp = std::fopen(c.temp_name.c_str(), mode);
    if (!fp) {
        set_why(why,
                "the temporary file " + c.temp_name + " cannot be made: " + std::strerror(errno));
        return nullptr;
    }
    // Without a file there is nothing for the close to feed to the converter.
    c.pending = std::string(command) + " < " + KTquote_arg(c.temp_name);
    return fp;
}

bool close_stream(FILE* fp, bool output, Converter* c, std::string* why) {
    bool ok = true;
    if (fp) {
        // Output that cannot be written, on the way or at the flush, is lost data.
        const bool write_failed = output && std::ferror(fp);
        errno = 0;
        const bool closed = std::fclose(fp) == 0;
        const int e = errno;
        if (output && (write_failed || !closed)) {
            ok = false;
            const char* text = e ? std::strerror(e) : "a write to it failed";
            set_why(why, c ? "the temporary file " + c->temp_name + " could not be written: " + text
                           : std::string(text));
        }
    }
    if (!c) return ok;
    if (ok && !c->pending.empty()) {
        const int status = KTsystem(c->pending.c_str());
        if (status != 0) {
            ok = false;
            set_why(why, status_text("the converter did not succeed", status, c->pending));
        }
    }
    c->pending.clear();
    remove_temp(c->temp_name);
    return ok;
}

}  // namespace kt_io
