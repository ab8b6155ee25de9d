// Keltrova.KTexport: hands an export to the movie converter installed beside the program. The
// export's values go into a command block of shared memory made for this one export; the
// converter, started with the block's name as its argument, makes the movie and answers the
// folder and the file name it wrote, which become the export's own for the next time.
//
// The object manager waits while the converter runs: the converter reads and writes the block
// only while the program waits for it, so nothing more is needed to keep the two apart.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/base/err.h"
#include "platform/file/regular_file.h"
#include "platform/om/params.h"
#include "platform/os/process.h"
#include "platform/os/shared_memory.h"
#include "src/params/export_block.h"
#include "src/params/object_types.h"

namespace {

constexpr const char* kExport = "Keltrova_KTexport";
constexpr const char* kDefaultConverter = "animconv";

// The folder of the running program, with its separator.
std::string program_folder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    std::string folder = self.parent_path().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// A block name of this process and this export.
std::string block_name() {
    static std::atomic<unsigned> exports{0};
    return std::string(kt_export::kBlockName) + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(++exports);
}

struct FieldValue {
    kt_export::Field field;
    const char* name;  // the export's value it comes from, for the messages
    std::string text;
};

// The block while it exists: its name goes when the export ends, however it ends.
class CommandBlock {
  public:
    explicit CommandBlock(std::string name) : name_(std::move(name)) {}
    ~CommandBlock() {
        shm_.close();
        if (made_) kt::os::SharedMemory::remove(name_);
    }
    CommandBlock(const CommandBlock&) = delete;
    CommandBlock& operator=(const CommandBlock&) = delete;

    // Made and mapped, zero-filled → its memory, or null (the runtime has reported why).
    void* open() {
        shm_ = kt::os::SharedMemory::create(name_, kt_export::kBlockSize);
        if (!shm_.valid()) return nullptr;
        made_ = true;
        void* data = shm_.map();
        if (data) std::memset(data, 0, kt_export::kBlockSize);
        return data;
    }
    const std::string& name() const { return name_; }

  private:
    std::string name_;
    kt::os::SharedMemory shm_;
    bool made_ = false;
};

// The export's values as the fields take them → false after a report when one does not fit.
bool fill(void* block, const std::vector<FieldValue>& values) {
    for (const FieldValue& v : values) {
        if (!kt_export::set_field(block, v.field, v.text)) {
            // Cutting a path would make the movie somewhere else than asked: refused.
            ERRverror(kExport, ERR_ERROR,
                      "cannot export: %s (\"%s\") is longer than the movie converter takes "
                      "(255 bytes)",
                      v.name, v.text.c_str());
            return false;
        }
    }
    return true;
}

std::string expanded(const kt::om::Params& p, const char* name, bool* ok) {
    const std::string raw = p.get_string(name).value_or("");
    std::string out;
    if (!kt::file::expand_name(raw.c_str(), out)) *ok = false;  // the bad variable is reported
    return out;
}

}  // namespace

int Keltrova_KTexport::Update(int /*event_mask*/, int /*seq*/) {
    try {
        const kt::om::Params p(OMXgroup::obj_id());
        if (p.get<int>("Go", 0) == 0) return 0;

        // Once asked, the export is over when this call ends, whether it was made or refused:
        // the trigger is ready for the next one.
        struct Done {
            const kt::om::Params& p;
            ~Done() {
                p.set("Go", 0);
                p.set("visible", 1);
            }
        } done{p};

        bool ok = true;
        const std::string japanese = expanded(p, "fJap", &ok);
        const std::string current_dir = expanded(p, "CurrentDir", &ok);
        if (!ok) return 0;
        int movie_type = 0;
        if (MovieType.get_int_val(&movie_type) != 1) movie_type = 0;
        const std::vector<FieldValue> values = {
            {kt_export::kTempPath, "temp_path", p.get_string("temp_path").value_or("")},
            {kt_export::kJapanese, "fJap", japanese},
            {kt_export::kImageName, "imageName", p.get_string("imageName").value_or("")},
            {kt_export::kCurrentDir, "CurrentDir", current_dir},
            {kt_export::kReserved, "", "0"},
            {kt_export::kTitle, "strTitle", p.get_string("strTitle").value_or("")},
            {kt_export::kFileName, "SetFileName", p.get_string("SetFileName").value_or("")},
            {kt_export::kImageNumber, "imageNumber", std::to_string(p.get<int>("imageNumber", 0))},
            {kt_export::kFlag, "flag", std::to_string(p.get<int>("flag", 0))},
            {kt_export::kFullPath, "FullPath", p.get_string("FullPath").value_or("")},
            {kt_export::kVisible, "visible", std::to_string(p.get<int>("visible", 0))},
            {kt_export::kMovieType, "MovieType", std::to_string(movie_type)},
        };

        CommandBlock block(block_name());
        void* data = block.open();
        if (!data) return 0;
        if (!fill(data, values)) return 0;

        const char* chosen = std::getenv("KLTV_ANIMCONV");
        const std::string name = chosen ? chosen : kDefaultConverter;
        const std::string converter = program_folder() + name;
        if (std::getenv("KT_DEBUG")) std::fprintf(stderr, "KLTV_ANIMCONV: %s\n", name.c_str());

        kt::os::ProcessOptions options;
        options.reportStartFailure = false;
        kt::os::Process child =
            kt::os::Process::start({converter, kt_export::kBlockOption, block.name()}, options);
        int code = -1;
        if (child.started()) {
            const kt::os::ProcessState state = child.wait();
            code = state == kt::os::ProcessState::Exited ? child.exitCode() : -1;
            if (code != 0)
                ERRverror(kExport, ERR_ERROR,
                          "the movie converter \"%s\" failed (%s %d); no movie was made",
                          converter.c_str(),
                          state == kt::os::ProcessState::Killed ? "signal" : "exit status",
                          state == kt::os::ProcessState::Killed ? child.killSignal() : code);
        } else {
            ERRverror(kExport, ERR_ERROR, "cannot start the movie converter \"%s\": %s",
                      converter.c_str(), std::strerror(child.startError()));
        }
        // The export is over either way; its folder and name stay unless the converter
        // answered with the ones it wrote.
        if (code == 0) {
            p.set("CurrentDir", kt_export::field(data, kt_export::kAnswerDir));
            p.set("SetFileName", kt_export::field(data, kt_export::kAnswerFile));
        }
        return code == 0 ? 1 : 0;
    } catch (...) {
        return 1;
    }
}
