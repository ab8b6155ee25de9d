/*
 * Keeps settings as a tree of keys and typed values in one text file per store. Each getter of the
 * store parses the whole file afresh, while a snapshot parses it once and answers from memory. All
 * writes meet in modify(), which takes the writer lock, loads the tree, applies the changes and
 * replaces the file by a rename; readers need no lock because they open either the old file or the
 * new one. Key and value names are compared without regard to ASCII case but stored as written. A
 * damaged file reads as an empty store and is set aside by the next write that goes ahead.
 */
#include "platform/os/registry_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base/err.h"
#include "platform/file/paths.h"
#include "platform/file/regular_file.h"
#include "platform/os/detail.h"

namespace kt::os {

namespace {

constexpr const char* kRegistryStoreRoutine = "RegistryStore";
constexpr const char* kHeader = "KELTROVA-REGISTRY 1";
constexpr const char* kFileName = "registry.txt";
// A settings file is a few kilobytes; anything this large is not one of ours.
constexpr size_t kMaxFileSize = size_t{64} << 20;
// How long a writer waits for another process that is writing the same store.
constexpr int kLockTimeoutMs = 10000;

// Only A to Z change, independent of the locale; bytes of UTF-8 letters pass untouched. The result
// is written into the tree as a lookup key, so any change to this rule alters which names count as
// equal.
std::string fold(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

// Named, not anonymous: a snapshot keeps a tree.
namespace reg_tree {

// isDword decides which of dword and text counts; the other keeps its default or is ignored when
// the value is written.
struct Value {
    std::string name;  // as first written
    bool isDword = false;
    uint32_t dword = 0;
    std::string text;
};

// The number of parts is the key's depth, 0 for the root. Joining the folded parts gives the path
// under which the tree holds the key.
struct Key {
    std::vector<std::string> parts;       // as first written
    std::map<std::string, Value> values;  // by folded name
};

// Keys by their folded path (parts joined with '\', which no part can hold); the root key
// has the empty path. Every parent of a key is present.
using Tree = std::map<std::string, Key>;

}  // namespace reg_tree

namespace {

using reg_tree::Key;
using reg_tree::Tree;
using reg_tree::Value;

// Splits a key path into its parts; an empty path is the root. Empty parts (leading,
// trailing or doubled separators) make the path invalid.
bool splitPath(std::string_view path, std::vector<std::string>* parts) {
    parts->clear();
    if (path.empty()) return true;
    // "SOFTWARE\Norvane" gives end 8 and the part "SOFTWARE", then start 9 and the rest as the
    // last part. "A\" gives "A", then start 2 with nothing left, and that empty part is refused.
    size_t start = 0;
    for (;;) {
        size_t end = path.find('\\', start);
        std::string_view part =
            path.substr(start, end == std::string_view::npos ? path.npos : end - start);
        if (part.empty()) return false;
        parts->emplace_back(part);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return true;
}

// Builds the lookup path of the first count parts, so a smaller count names an ancestor: for
// "SOFTWARE", "Norvane" a count of 1 gives "software" and 0 gives the root's empty path. count
// must not exceed parts.size().
std::string joinFolded(const std::vector<std::string>& parts, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i) out += '\\';
        out += fold(parts[i]);
    }
    return out;
}

// Names and texts with a NUL are refused before they reach the file, because the reader treats an
// escaped NUL as damage.
bool hasNul(std::string_view s) {
    return s.find('\0') != std::string_view::npos;
}

// ---- file format ----
//
//   KELTROVA-REGISTRY 1
//   key "SOFTWARE" "Norvane"
//   dword "Count" 12
//   string "Name" "text with \"escapes\"\n"
//   end
//
// Each key line lists the parts of its path; the values after it belong to it. Quoted texts
// escape '\\', '"', newline, carriage return, tab and other control bytes (\xHH); all other
// bytes stand as they are. The closing "end" line tells a whole file from a truncated one.

void appendQuoted(std::string* out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    *out += '"';
    for (char ch : s) {
        // Unsigned, because a plain char may be signed: byte 0xC3 would then be negative, pass the
        // test for control bytes below and be escaped.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\\':
                *out += "\\\\";
                break;
            case '"':
                *out += "\\\"";
                break;
            case '\n':
                *out += "\\n";
                break;
            case '\r':
                *out += "\\r";
                break;
            case '\t':
                *out += "\\t";
                break;
            default:
                // Byte 0x1b becomes \x1b: the high half gives index 1, the low half index 11,
                // which is 'b'.
                if (c < 0x20 || c == 0x7f) {
                    *out += "\\x";
                    *out += hex[c >> 4];
                    *out += hex[c & 15];
                } else {
                    *out += ch;
                }
        }
    }
    *out += '"';
}

std::string serialise(const Tree& tree) {
    std::string out = kHeader;
    out += '\n';
    // The map runs in byte order of the folded paths, and a parent's path is a prefix of its
    // child's, so "a" comes before "a\b". That puts parents first in the file, which parse()
    // insists on.
    for (const auto& [path, key] : tree) {
        out += "key";
        for (const auto& part : key.parts) {
            out += ' ';
            appendQuoted(&out, part);
        }
        out += '\n';
        for (const auto& [folded, value] : key.values) {
            if (value.isDword) {
                out += "dword ";
                appendQuoted(&out, value.name);
                out += ' ';
                out += std::to_string(value.dword);
            } else {
                out += "string ";
                appendQuoted(&out, value.name);
                out += ' ';
                appendQuoted(&out, value.text);
            }
            out += '\n';
        }
    }
    out += "end\n";
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads one line of the file, token by token; every token is preceded by one blank.
class LineReader {
  public:
    // Keeps a view, not a copy: the text of the line must outlive the reader.
    explicit LineReader(std::string_view line) : line_(line) {}

    // Stops at the blank without consuming it, so the next token begins with a call of blank(). An
    // empty word gives false.
    bool word(std::string_view* out) {
        size_t end = line_.find(' ', pos_);
        if (end == std::string_view::npos) end = line_.size();
        *out = line_.substr(pos_, end - pos_);
        pos_ = end;
        return !out->empty();
    }
    bool atEnd() const { return pos_ == line_.size(); }
    bool blank() {
        if (pos_ >= line_.size() || line_[pos_] != ' ') return false;
        ++pos_;
        return true;
    }
    // On false the position and *out are left where the damage was met; parse() gives up on the
    // whole file then, so nothing is restored.
    bool quoted(std::string* out) {
        out->clear();
        if (pos_ >= line_.size() || line_[pos_] != '"') return false;
        ++pos_;
        while (pos_ < line_.size()) {
            char c = line_[pos_++];
            if (c == '"') return true;
            // The writer escapes every control byte; a bare one is damage.
            auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u == 0x7f) return false;
            if (c != '\\') {
                *out += c;
                continue;
            }
            // A backslash as the last character of the line has nothing to escape.
            if (pos_ >= line_.size()) return false;
            char e = line_[pos_++];
            switch (e) {
                case '\\':
                    *out += '\\';
                    break;
                case '"':
                    *out += '"';
                    break;
                case 'n':
                    *out += '\n';
                    break;
                case 'r':
                    *out += '\r';
                    break;
                case 't':
                    *out += '\t';
                    break;
                case 'x': {
                    // Both digits have to lie within the line before they are looked at.
                    if (pos_ + 2 > line_.size()) return false;
                    int hi = hexDigit(line_[pos_]), lo = hexDigit(line_[pos_ + 1]);
                    // \x00 is refused along with bad digits, which keeps NUL out of every name and
                    // text that is read.
                    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
                    *out += static_cast<char>(hi * 16 + lo);
                    pos_ += 2;
                    break;
                }
                default:
                    return false;
            }
        }
        return false;  // no closing quote
    }
    bool number(uint32_t* out) {
        size_t start = pos_;
        uint64_t v = 0;
        while (pos_ < line_.size() && line_[pos_] >= '0' && line_[pos_] <= '9') {
            // The 64-bit sum cannot wrap: v is at most 4294967295 before the step, and ten times
            // that plus 9 fits easily. The text 4294967296 is refused at its tenth digit.
            v = v * 10 + static_cast<uint64_t>(line_[pos_] - '0');
            if (v > 0xffffffffu) return false;
            ++pos_;
        }
        *out = static_cast<uint32_t>(v);
        // At least one digit is needed. The limit of ten also refuses long runs of leading zeros,
        // such as 00000000012 with eleven digits.
        return pos_ > start && pos_ - start <= 10;
    }

  private:
    std::string_view line_;
    size_t pos_ = 0;
};

// Parses a whole store file; on failure *why names the line.
bool parse(std::string_view text, Tree* tree, std::string* why) {
    tree->clear();
    size_t pos = 0;
    int lineNo = 0;
    // Points into the map. Adding further keys does not move existing entries of a std::map, so
    // the pointer stays valid until the next key line sets it anew.
    Key* current = nullptr;
    bool ended = false;
    // Clears the tree, so that a file damaged near its end does not yield the values before the
    // damage.
    auto fail = [&](const char* what) {
        *why = std::string(what) + " at line " + std::to_string(lineNo);
        tree->clear();
        return false;
    };
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        // The last line needs its newline too: a file cut off inside "end" fails here.
        if (nl == std::string_view::npos) {
            ++lineNo;
            return fail("unterminated line");
        }
        std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++lineNo;
        if (ended) return fail("text after the end line");
        if (lineNo == 1) {
            if (line != kHeader) return fail("unknown header");
            continue;
        }
        LineReader r(line);
        std::string_view word;
        if (!r.word(&word)) return fail("empty line");
        if (word == "end") {
            if (!r.atEnd()) return fail("malformed end line");
            ended = true;
        } else if (word == "key") {
            std::vector<std::string> parts;
            // A line with "key" alone runs through this loop zero times and names the root.
            while (!r.atEnd()) {
                std::string part;
                // An unescaped part holding '\' would join to the same path as two separate parts,
                // so "a\b" as one part is damage.
                if (!r.blank() || !r.quoted(&part) || part.empty() || hasNul(part) ||
                    part.find('\\') != std::string::npos) {
                    return fail("malformed key line");
                }
                parts.push_back(std::move(part));
            }
            std::string path = joinFolded(parts, parts.size());
            // The path is folded, so "Norvane" and "NORVANE" under the same parent count as one
            // key listed twice.
            if (tree->count(path)) return fail("key listed twice");
            // Parents come first in the file; a key whose parent is missing is damage.
            if (!parts.empty() && !tree->count(joinFolded(parts, parts.size() - 1))) {
                return fail("key without its parent");
            }
            current = &(*tree)[path];
            current->parts = std::move(parts);
        } else if (word == "dword" || word == "string") {
            if (!current) return fail("value before any key");
            Value v;
            v.isDword = word == "dword";
            // A value's name may be empty, unlike a part of a key path.
            if (!r.blank() || !r.quoted(&v.name)) return fail("malformed value name");
            if (!r.blank()) return fail("malformed value");
            bool ok = v.isDword ? r.number(&v.dword) : r.quoted(&v.text);
            // Text after the value makes the line malformed, for example dword "Count" 12x, where
            // number() stops before the x.
            if (!ok || !r.atEnd()) return fail("malformed value");
            std::string folded = fold(v.name);
            if (current->values.count(folded)) return fail("value listed twice");
            current->values.emplace(std::move(folded), std::move(v));
        } else {
            return fail("unknown line");
        }
    }
    if (lineNo == 0) return fail("empty file");
    // Catches a file cut exactly between two lines, where every line that is left looks whole.
    if (!ended) return fail("missing end line (truncated file)");
    // The root key is always written first; make sure it exists for a file that has none.
    if (!tree->count("")) (*tree)[""];
    return true;
}

// Callers depend on the difference between the last two: Corrupt means the file was examined and
// may be set aside by a writer, IoError means its contents are unknown and it must stay as it is.
enum class Load { Ok, Missing, Corrupt, IoError };

// Size and time of change count as well as the inode, so a file edited in place is told from its
// earlier state. loadFile fills the fields by position, so their order matters.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long mtimeNs = 0;
    time_t mtime = 0;
    bool operator==(const FileId&) const = default;
};

// Reads the store file. A missing file is an empty store.
Load loadFile(const std::string& path, Tree* tree, std::string* why, FileId* id) {
    tree->clear();
    // Only a regular file is opened: a pipe put in its place would hold the program at its
    // start for ever, waiting for a writer.
    FILE* fp = kt::file::open_input(path);
    if (!fp) {
        if (errno == ENOENT) {
            (*tree)[""];
            return Load::Missing;
        }
        *why = "cannot read settings file " + path + ": " + kt::file::why_unopened(path, errno);
        return Load::IoError;
    }
    // The size and identity come from the open file, not from the path. If a writer renames a new
    // file into place meanwhile, they still belong to the contents read here.
    const int fd = ::fileno(fp);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *why = "cannot examine " + path + ": " + detail::errnoText(errno);
        std::fclose(fp);
        return Load::IoError;
    }
    *id = {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_nsec, st.st_mtim.tv_sec};
    if (static_cast<uint64_t>(st.st_size) > kMaxFileSize) {
        *why = "file too large (" + std::to_string(st.st_size) + " bytes)";
        std::fclose(fp);
        return Load::Corrupt;
    }
    std::string text;
    text.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // read() may deliver less than was asked for, so the loop goes on from what has arrived.
    while (got < text.size()) {
        ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *why = "cannot read " + path + ": " + detail::errnoText(errno);
            std::fclose(fp);
            return Load::IoError;
        }
        // The file became shorter after fstat. The text is cut to what was read, and parse()
        // judges whether it is still whole.
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    // Closes fd as well, since the descriptor belongs to fp.
    std::fclose(fp);
    text.resize(got);
    if (!parse(text, tree, why)) {
        (*tree)[""];
        return Load::Corrupt;
    }
    return Load::Ok;
}

// A damaged file is reported once, not at every read of the many values that start-up loads.
void reportCorrupt(const std::string& path, const FileId& id, const std::string& why,
                   bool writing) {
    static std::mutex mutex;
    static std::string lastPath;
    static FileId lastId;
    // Only reports from reads are held back, and just the last damaged file is remembered, so
    // reading another damaged store in between lets the first be reported again. A write reports
    // each time because it moves the file.
    if (!writing) {
        std::lock_guard lock(mutex);
        if (lastPath == path && lastId == id) return;
        lastPath = path;
        lastId = id;
    }
    ERRverror(kRegistryStoreRoutine, ERR_ERROR,
              writing ? "settings file %s is damaged (%s); it is kept as %s.bad and a new one "
                        "is started"
                      : "settings file %s is damaged (%s); its values are ignored",
              path.c_str(), why.c_str(), path.c_str());
}

// write() may take part of the data; each round sends the rest. On false, errno holds the cause of
// a failed call.
bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Replaces path by the new contents: temporary file beside it, fsync, rename, fsync folder.
bool replaceFile(const std::string& folder, const std::string& path, const std::string& data,
                 std::string* why) {
    // The fixed name relies on the writer lock, which keeps two writers of one store apart. A file
    // left over from an interrupted write is truncated by the open. Being in the same folder, it
    // can be renamed over the store in one step.
    std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *why = "cannot create " + tmp + ": " + detail::errnoText(errno);
        return false;
    }
    bool ok = writeAll(fd, data);
    // Saved at once, since the close below may change errno before the message is made.
    int err = errno;
    // The data must be on disc before the rename. Otherwise a power failure could leave the
    // store's name on a file whose contents had not arrived.
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        err = errno;
    }
    // Some file systems report a failed write only at close. An earlier error keeps its place as
    // the cause.
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        *why = "cannot write " + tmp + ": " + detail::errnoText(err);
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        *why = "cannot replace " + path + ": " + detail::errnoText(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    // The rename is durable once the folder's entry is on disc.
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // By now the new file is in place, so a failure to open or sync the folder does not turn the
    // write into an error.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// Holds the store's writer lock for the lifetime of the object.
class WriterLock {
  public:
    ~WriterLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the flock
    }
    // Meant to be called once per object. The lock sits on a file of its own because the store
    // file is replaced at each write: a lock on it would stay with the old inode, and the next
    // writer would lock the new one without waiting.
    bool take(const std::string& path, std::string* why) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            *why = "cannot open lock file " + path + ": " + detail::errnoText(errno);
            return false;
        }
        // 0 means the lock is held, a positive result that the time ran out, a negative one a
        // failure explained by errno. The descriptor stays open in each case until the destructor
        // closes it.
        int r = detail::lockFileTimed(fd_, kLockTimeoutMs);
        if (r == 0) return true;
        *why = r > 0 ? "timed out waiting for another writer of " + path
                     : "cannot lock " + path + ": " + detail::errnoText(errno);
        return false;
    }

  private:
    int fd_ = -1;
};

// The shared gate for names on their way in. It fills *parts as a by-product, and callers use them
// only after a true result. A value name may be empty or hold '\', since it is not split.
bool validNames(std::string_view keyPath, std::string_view valueName,
                std::vector<std::string>* parts) {
    return !hasNul(keyPath) && !hasNul(valueName) && splitPath(keyPath, parts);
}

// The copies give the message terminated strings; a string_view does not promise a NUL at its end.
RegStatus badName(std::string_view keyPath, std::string_view valueName) {
    ERRverror(kRegistryStoreRoutine, ERR_ERROR,
              "invalid key or value name: key \"%s\" value \"%s\"", std::string(keyPath).c_str(),
              std::string(valueName).c_str());
    return RegStatus::BadName;
}

// Looks a value up in a loaded tree.
RegStatus find(const Tree& tree, const std::vector<std::string>& parts, std::string_view valueName,
               const Value** out) {
    // On Ok *out points into the tree, so it is good only as long as the tree lives and the value
    // is not replaced.
    auto key = tree.find(joinFolded(parts, parts.size()));
    if (key == tree.end()) return RegStatus::MissingKey;
    auto value = key->second.values.find(fold(valueName));
    if (value == key->second.values.end()) return RegStatus::MissingValue;
    *out = &value->second;
    return RegStatus::Ok;
}

// The text is copied whole or not at all. "abc" needs a size of 4 for its terminating NUL; with 3
// the buffer becomes an empty string and the result is DoesNotFit. A null buffer also gives
// DoesNotFit.
RegStatus copyOut(const std::string& text, size_t size, char* buf) {
    if (text.size() + 1 > size || !buf) {
        if (buf && size > 0) buf[0] = '\0';
        return RegStatus::DoesNotFit;
    }
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return RegStatus::Ok;
}

// An empty HOME counts as unset, and the password database is asked instead. The path found there
// points into buf, so it is returned as a string of its own. Empty when neither source has a
// folder.
std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0]) return home;
    struct passwd pw {};
    struct passwd* result = nullptr;
    std::vector<char> buf(16384);
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result &&
        result->pw_dir && result->pw_dir[0]) {
        return result->pw_dir;
    }
    return {};
}

}  // namespace

// The texts are literals, so callers may keep the pointer. A number outside the enum gives
// "unknown".
const char* regStatusText(RegStatus status) {
    switch (status) {
        case RegStatus::Ok:
            return "ok";
        case RegStatus::MissingKey:
            return "missing key";
        case RegStatus::MissingValue:
            return "missing value";
        case RegStatus::WrongType:
            return "wrong type";
        case RegStatus::DoesNotFit:
            return "does not fit";
        case RegStatus::BadName:
            return "invalid name";
        case RegStatus::IoError:
            return "I/O failure";
    }
    return "unknown";
}

RegistryStore::RegistryStore(std::string folder) : folder_(std::move(folder)) {}

// KT_REGISTRY_DIR names the store's folder itself and is used as it stands. The other two sources
// name a base to which the fixed subfolders are added, so HOME=/home/u gives a folder below
// /home/u/.config.
RegistryStore RegistryStore::forUser() {
    const char* dir = std::getenv("KT_REGISTRY_DIR");
    if (dir && dir[0]) return RegistryStore(dir);
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // The base-directory rules ignore a relative XDG_CONFIG_HOME.
    if (config && config[0] == '/') {
        base = config;
    } else {
        std::string home = homeFolder();
        if (!home.empty()) base = home + "/.config";
    }
    // A store with an empty folder can still be made. Its reads and writes report the missing
    // folder and return IoError.
    if (base.empty()) return RegistryStore(std::string());
    return RegistryStore(base + "/Norvane/Keltrova12.0");
}

// Without a folder the path stays empty; joining would give a file in the root of the file system.
std::string RegistryStore::filePath() const {
    return folder_.empty() ? std::string() : folder_ + "/" + kFileName;
}

namespace {

// Loads the store for a reader, reporting what goes wrong. Returns false on an I/O failure.
bool loadForRead(const RegistryStore& store, Tree* tree) {
    if (store.folder().empty()) {
        ERRverror(kRegistryStoreRoutine, ERR_ERROR,
                  "no folder for the user's settings (HOME is not set)");
        return false;
    }
    std::string why;
    FileId id;
    std::string path = store.filePath();
    switch (loadFile(path, tree, &why, &id)) {
        case Load::Ok:
        case Load::Missing:
            return true;
        case Load::Corrupt:
            reportCorrupt(path, id, why, false);
            // Damage is not a failure for a reader: the tree holds no values, so lookups report a
            // missing key or value. The file stays in place, since moving it is left to a writer
            // that holds the lock.
            return true;
        case Load::IoError:
            ERRverror(kRegistryStoreRoutine, ERR_ERROR, "%s", why.c_str());
            return false;
    }
    return false;
}

// One change of a write: a value to set, or (no value) a key to create.
struct Change {
    std::vector<std::string> parts;
    bool hasValue = false;
    std::string valueName;
    Value value;
};

// Creates the key of parts and its missing parents, keeping the case of existing parts.
Key& makeKey(Tree* tree, const std::vector<std::string>& parts) {
    // Walks down from the root: for "A", "B" it visits "", "a" and "a\b", so no key is left
    // without its parents, which parse() would refuse.
    for (size_t n = 0; n <= parts.size(); ++n) {
        Key& key = (*tree)[joinFolded(parts, n)];
        // An entry just created by operator[] has no parts, which differs from n below the root,
        // so it takes the spelling asked for. An existing key already has n parts and keeps its
        // own.
        if (key.parts.size() != n) key.parts.assign(parts.begin(), parts.begin() + n);
    }
    return (*tree)[joinFolded(parts, parts.size())];
}

// Applies the changes to the store file under its writer lock, in one replacement. With
// onlyWhenNeeded, a store that already holds every key asked for is not written at all.
RegStatus modify(const RegistryStore& store, std::vector<Change>& changes, bool onlyWhenNeeded,
                 const std::function<void(const Tree&)>& compose = nullptr) {
    if (store.folder().empty()) {
        ERRverror(kRegistryStoreRoutine, ERR_ERROR,
                  "no folder for the user's settings (HOME is not set)");
        return RegStatus::IoError;
    }
    std::string why;
    // The folder has to exist before the lock, because the lock file lies in it.
    if (!detail::makeFolders(store.folder(), 0700, &why)) {
        ERRverror(kRegistryStoreRoutine, ERR_ERROR, "%s", why.c_str());
        return RegStatus::IoError;
    }
    std::string path = store.filePath();
    // Held until modify() returns by any path. It has to be taken before the load: two writers
    // that loaded the same tree would each write it back, and the second would drop the first
    // one's change.
    WriterLock lock;
    if (!lock.take(path + ".lock", &why)) {
        ERRverror(kRegistryStoreRoutine, ERR_ERROR, "%s", why.c_str());
        return RegStatus::IoError;
    }
    Tree tree;
    FileId id;
    bool damaged = false;
    switch (loadFile(path, &tree, &why, &id)) {
        case Load::Ok:
        case Load::Missing:
            break;
        case Load::Corrupt:
            // why keeps the reason for the report further down. The tree holds no values now, so
            // the new file will consist of the changes alone.
            damaged = true;
            break;
        case Load::IoError:
            // Never replace a file that could not be read: its values would be lost.
            ERRverror(kRegistryStoreRoutine, ERR_ERROR, "%s", why.c_str());
            return RegStatus::IoError;
    }
    // compose fills changes, which the caller shares by reference. Leaving it empty ends the write
    // here, with the file untouched.
    if (compose) {
        compose(tree);
        if (changes.empty()) return RegStatus::Ok;
    }
    // A damaged file skips this shortcut and is rewritten. A change with a value counts as needed
    // even when the same value is already stored.
    if (onlyWhenNeeded && !damaged) {
        bool needed = false;
        for (const Change& c : changes)
            needed = needed || c.hasValue || !tree.count(joinFolded(c.parts, c.parts.size()));
        if (!needed) return RegStatus::Ok;
    }
    if (damaged) {
        // Done late, once it is clear that a new file will be written. The rename replaces an
        // earlier .bad file.
        if (::rename(path.c_str(), (path + ".bad").c_str()) != 0) {
            ERRverror(kRegistryStoreRoutine, ERR_ERROR,
                      "settings file %s is damaged (%s) and cannot be set aside: %s",
                      path.c_str(), why.c_str(), detail::errnoText(errno).c_str());
            return RegStatus::IoError;
        }
        reportCorrupt(path, id, why, true);
    }
    // Changes apply in the order given, so of two for the same value the later one wins.
    for (Change& c : changes) {
        Key& key = makeKey(&tree, c.parts);
        if (!c.hasValue) continue;
        std::string folded = fold(c.valueName);
        auto it = key.values.find(folded);
        // An existing value keeps its first spelling: writing "count" over "Count" changes the
        // contents but not the name.
        c.value.name = it == key.values.end() ? c.valueName : it->second.name;
        // Replaces the type together with the contents, so a string may take the place of a
        // number.
        key.values[folded] = std::move(c.value);
    }
    if (!replaceFile(store.folder(), path, serialise(tree), &why)) {
        ERRverror(kRegistryStoreRoutine, ERR_ERROR, "%s", why.c_str());
        return RegStatus::IoError;
    }
    return RegStatus::Ok;
}

RegStatus modifyOne(const RegistryStore& store, std::string_view keyPath,
                    std::string_view valueName, Value value) {
    std::vector<Change> changes(1);
    // Checked before the store is touched, so a refused name creates neither folder nor lock file.
    if (!validNames(keyPath, valueName, &changes[0].parts) || hasNul(value.text)) {
        return badName(keyPath, valueName);
    }
    changes[0].hasValue = true;
    changes[0].valueName = valueName;
    changes[0].value = std::move(value);
    return modify(store, changes, false);
}

}  // namespace

RegStatus RegistryStore::setDword(std::string_view keyPath, std::string_view valueName,
                                  uint32_t value) {
    Value v;
    v.isDword = true;
    v.dword = value;
    return modifyOne(*this, keyPath, valueName, std::move(v));
}

RegStatus RegistryStore::setString(std::string_view keyPath, std::string_view valueName,
                                   std::string_view text) {
    Value v;
    v.text = text;
    return modifyOne(*this, keyPath, valueName, std::move(v));
}

RegStatus RegistryStore::setValues(const std::vector<RegistryWrite>& values) {
    std::vector<Change> changes(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const RegistryWrite& w = values[i];
        // Every entry is checked before modify() starts. One bad name in the list therefore means
        // that none of the values is written.
        if (!validNames(w.keyPath, w.valueName, &changes[i].parts) ||
            (!w.isDword && hasNul(w.text))) {
            return badName(w.keyPath, w.valueName);
        }
        changes[i].hasValue = true;
        changes[i].valueName = w.valueName;
        changes[i].value.isDword = w.isDword;
        changes[i].value.dword = w.dword;
        if (!w.isDword) changes[i].value.text = w.text;
    }
    // Nothing to write is a success, without taking the lock or creating the folder.
    if (changes.empty()) return RegStatus::Ok;
    return modify(*this, changes, false);
}

RegStatus RegistryStore::createKey(std::string_view keyPath) {
    std::vector<Change> changes(1);
    if (!validNames(keyPath, "", &changes[0].parts)) return badName(keyPath, "");
    // With true for onlyWhenNeeded, asking for a key that exists leaves an undamaged file as it
    // is. The lock is still taken, since the answer depends on the current tree.
    return modify(*this, changes, true);
}

namespace {

// Reads one value of the wanted type into *out.
RegStatus lookup(const RegistryStore& store, std::string_view keyPath, std::string_view valueName,
                 bool wantDword, Value* out) {
    std::vector<std::string> parts;
    if (!validNames(keyPath, valueName, &parts)) return badName(keyPath, valueName);
    // Parsed for this one value and gone on return, so *out receives a copy. For many values a
    // RegistrySnapshot saves the repeated loading.
    Tree tree;
    if (!loadForRead(store, &tree)) return RegStatus::IoError;
    const Value* v = nullptr;
    RegStatus s = find(tree, parts, valueName, &v);
    if (s != RegStatus::Ok) return s;
    // Types are not converted: asking for the number in a string value "12" gives WrongType.
    if (v->isDword != wantDword) return RegStatus::WrongType;
    *out = *v;
    return RegStatus::Ok;
}

}  // namespace

struct RegistrySnapshot::Impl {
    reg_tree::Tree tree;
    // False until a load succeeds or update() fills the tree; lookups on such a snapshot return
    // IoError.
    bool ok = false;
};

// A failed load is reported here, once. The lookups that follow return IoError without a further
// report.
RegistrySnapshot::RegistrySnapshot(const RegistryStore& store) : impl_(std::make_unique<Impl>()) {
    impl_->ok = loadForRead(store, &impl_->tree);
}

// Starts without contents; update() fills it from the tree read under the lock.
RegistrySnapshot::RegistrySnapshot() : impl_(std::make_unique<Impl>()) {}

// Defaulted here and not in the class, because unique_ptr needs the complete Impl to delete it.
RegistrySnapshot::~RegistrySnapshot() = default;
RegistrySnapshot::RegistrySnapshot(RegistrySnapshot&&) noexcept = default;
RegistrySnapshot& RegistrySnapshot::operator=(RegistrySnapshot&&) noexcept = default;

// impl_ is null after the snapshot has been moved from, which counts as not loaded.
bool RegistrySnapshot::ok() const {
    return impl_ && impl_->ok;
}

namespace {

RegStatus lookupIn(const Tree* tree, bool ok, std::string_view keyPath,
                   std::string_view valueName, bool wantDword, const Value** out) {
    std::vector<std::string> parts;
    // Names are checked before the state of the snapshot, so a bad name gives BadName even when
    // nothing could be loaded.
    if (!validNames(keyPath, valueName, &parts)) return badName(keyPath, valueName);
    // Has to come before the tree is used: tree is null for a moved-from snapshot, and ok is false
    // then.
    if (!ok) return RegStatus::IoError;
    RegStatus s = find(*tree, parts, valueName, out);
    if (s != RegStatus::Ok) return s;
    return (*out)->isDword == wantDword ? RegStatus::Ok : RegStatus::WrongType;
}

}  // namespace

RegStatus RegistrySnapshot::getDword(std::string_view keyPath, std::string_view valueName,
                                     uint32_t* out) const {
    const Value* v = nullptr;
    RegStatus s = lookupIn(impl_ ? &impl_->tree : nullptr, ok(), keyPath, valueName, true, &v);
    // A null out asks only whether the value exists with this type. On any other result than Ok
    // the caller's variable keeps its content.
    if (s == RegStatus::Ok && out) *out = v->dword;
    return s;
}

RegStatus RegistrySnapshot::getString(std::string_view keyPath, std::string_view valueName,
                                      std::string* out) const {
    const Value* v = nullptr;
    RegStatus s = lookupIn(impl_ ? &impl_->tree : nullptr, ok(), keyPath, valueName, false, &v);
    if (s == RegStatus::Ok && out) *out = v->text;
    return s;
}

RegStatus RegistryStore::update(
    const std::function<std::vector<RegistryWrite>(const RegistrySnapshot&)>& compose) {
    RegistrySnapshot snapshot;
    RegistrySnapshot* held = &snapshot;
    // Carries a refusal out of the callback, which itself returns nothing to modify().
    RegStatus refused = RegStatus::Ok;
    std::vector<Change> changes;
    // Composed inside the lock, from the tree just read.
    auto make = [&](const Tree& tree) {
        // compose gets a copy, so modify() can go on to change its own tree. For a missing or
        // damaged file the copy holds no values but still counts as loaded.
        held->impl_->tree = tree;
        held->impl_->ok = true;
        // The writer lock is held during this call. A write to the same store from inside compose
        // would open the lock file again and wait for this very lock until the limit of 10000 ms
        // has passed.
        const std::vector<RegistryWrite> values = compose(*held);
        changes.assign(values.size(), Change{});
        for (size_t i = 0; i < values.size(); ++i) {
            const RegistryWrite& w = values[i];
            if (!validNames(w.keyPath, w.valueName, &changes[i].parts) ||
                (!w.isDword && hasNul(w.text))) {
                refused = badName(w.keyPath, w.valueName);
                // With the list empty, modify() returns Ok and writes nothing, also when earlier
                // entries were valid.
                changes.clear();
                return;
            }
            changes[i].hasValue = true;
            changes[i].valueName = w.valueName;
            changes[i].value.isDword = w.isDword;
            changes[i].value.dword = w.dword;
            if (!w.isDword) changes[i].value.text = w.text;
        }
    };
    const RegStatus s = modify(*this, changes, false, make);
    // A failure of modify() itself comes first; an Ok from it may hide a refused name, which
    // refused then brings back.
    return s == RegStatus::Ok ? refused : s;
}

RegStatus RegistryStore::getDword(std::string_view keyPath, std::string_view valueName,
                                  uint32_t* out) const {
    Value v;
    RegStatus s = lookup(*this, keyPath, valueName, true, &v);
    if (s == RegStatus::Ok && out) *out = v.dword;
    return s;
}

RegStatus RegistryStore::getString(std::string_view keyPath, std::string_view valueName,
                                   std::string* out) const {
    Value v;
    RegStatus s = lookup(*this, keyPath, valueName, false, &v);
    // v is a private copy, so its text can be moved out.
    if (s == RegStatus::Ok && out) *out = std::move(v.text);
    return s;
}

RegStatus RegistryStore::getString(std::string_view keyPath, std::string_view valueName,
                                   size_t size, char* buf) const {
    std::string text;
    // size counts the terminating NUL. Results other than Ok and DoesNotFit leave buf untouched.
    RegStatus s = getString(keyPath, valueName, &text);
    if (s != RegStatus::Ok) return s;
    return copyOut(text, size, buf);
}

RegStatus getInstallString(std::string_view keyPath, std::string_view valueName, size_t size,
                           char* buf) {
    std::vector<std::string> parts, installParts;
    if (!validNames(keyPath, valueName, &parts)) return badName(keyPath, valueName);
    // The result is ignored because the path is a constant of the program. Both paths are compared
    // folded, so the caller's spelling may differ in case.
    splitPath(kInstallKeyPath, &installParts);
    if (joinFolded(parts, parts.size()) != joinFolded(installParts, installParts.size())) {
        return RegStatus::MissingKey;
    }
    // Only one value exists under this key; any other valid name is a missing value. No store file
    // is read for the answer.
    if (fold(valueName) != fold(kInstallDirValue)) return RegStatus::MissingValue;
    // The first element of the platform path list; asked for whole, since a folder name may
    // hold blanks that a split of the list text would cut.
    std::string dir;
    if (!kt_file_detail::platform_path_element(0, dir) || dir.empty()) {
        return RegStatus::MissingValue;
    }
    // A folder name too long for buf gives DoesNotFit, not a shortened path.
    return copyOut(dir, size, buf);
}

}  // namespace kt::os
