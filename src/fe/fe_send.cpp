/*
 * Fills the message header kept behind the sender object's "objdat_ptr" and writes it, followed by
 * its payload if it has one, to the socket in "sd". FEKTSocketSendInst has to run first, since the
 * sending methods look that header up and send nothing without it; FEKTSocketSendDeinst frees it.
 * Documents and command files go out as text with their closing NUL counted in the payload. When
 * one of these or the start-up message cannot be sent, "error_code" is set, while a failed
 * terminate or exit stays silent.
 */
#include "src/fe/fe_send.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/base/err.h"
#include "platform/om/params.h"
#include "src/fe/fe_wire.h"

namespace {

// The code a failed send of the pipeline leaves in "error_code".
constexpr int kNoConnection = 9002;
// A command file's name is at most this long.
constexpr size_t kMaxCommandName = 1023;
// Longer command files are no pipeline (the largest message the link carries).
constexpr int64_t kMaxCommandFile = 64 * 1024 * 1024;

FEKTMessage* message(OMobj_id obj) {
    return kt::om::Params(obj).get_ptr<FEKTMessage>("objdat_ptr");
}

// Returns the number of bytes written; callers compare it with kFEKTHeaderSize, and anything else
// means the header did not go out whole.
int send_header(int sd, const FEKTMessage& m) {
    unsigned char h[kFEKTHeaderSize];
    FEKTpack_header(m, h);
    return FEKTSocketWriteAll(sd, h, kFEKTHeaderSize);
}

// A message and its payload → true when both went out; otherwise the user is told what was not
// sent and to whom.
bool send_message(int sd, const FEKTMessage& m, const void* payload, int n, const char* what) {
    // A descriptor of 0 counts as no connection too, as does the -1 that callers pass when "sd"
    // has no value.
    if (sd <= 0) {
        ERRverror("", ERR_ERROR, "the %s was not sent: there is no connection to the server", what);
        return false;
    }
    // The peer's name is fetched before the write, because a socket whose connection has dropped
    // may no longer be able to give it.
    const std::string peer = FEKTpeer_text(sd);
    // The payload follows only after a whole header. With n of 0 the payload is not touched and
    // may be null.
    if (send_header(sd, m) == kFEKTHeaderSize && (n == 0 || FEKTSocketWriteAll(sd, payload, n) == n))
        return true;
    // A loss that was already told is not told again, but the result is false either way, so the
    // caller still records it.
    if (FEKTloss_first_told(sd))
        ERRverror("", ERR_ERROR, "the %s was not sent: the connection to %s is lost", what,
                  peer.c_str());
    return false;
}

// A header-only message (terminate, exit).
int send_bare(OMobj_id obj, int seq, int32_t type) {
    // Without "sd" or a message the result is 0; with both it is 1 even if nothing could be sent.
    const std::optional<int> sd = kt::om::Params(obj).get<int>("sd");
    if (!sd) return 0;
    FEKTMessage* m = message(obj);
    if (!m) return 0;
    m->msg_type = type;
    m->seq = seq;
    m->total_len = kFEKTHeaderSize;
    m->payload_len = 0;
    // A goodbye to a server that has already gone is no error: the session ends either way.
    if (*sd > 0 && send_header(*sd, *m) == kFEKTHeaderSize) FEKTnote_farewell(*sd);
    return 1;
}

// The text of a command file, up to its first NUL; nullopt after a report.
std::optional<std::string> read_command_file(const std::string& path) {
    // Kind and size are checked before opening: opening a pipe could block until a writer comes,
    // and the file is read whole into memory.
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) {
        ERRverror("", ERR_ERROR, "cannot read the command file \"%s\": %s", path.c_str(),
                  std::strerror(errno));
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        ERRverror("", ERR_ERROR,
                  "cannot read the command file \"%s\": it is not a regular file (a device, "
                  "pipe or socket)",
                  path.c_str());
        return std::nullopt;
    }
    if (st.st_size > kMaxCommandFile) {
        ERRverror("", ERR_ERROR, "the command file \"%s\" is larger than %lld bytes: not sent",
                  path.c_str(), static_cast<long long>(kMaxCommandFile));
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ERRverror("", ERR_ERROR, "cannot read the command file \"%s\": %s", path.c_str(),
                  std::strerror(errno));
        return std::nullopt;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The text travels as a C string, so it ends at the first NUL: the bytes a, b, NUL, c leave
    // "ab".
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

}  // namespace

int FEKTSocketSendInst(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    auto* m = new FEKTMessage;
    // Once the pointer is stored the object owns the message; if storing fails nothing else could
    // free it, so it is deleted here.
    if (!p.set_ptr("objdat_ptr", m)) {
        delete m;
        return 0;
    }
    p.set_ptr("value_ptr", nullptr);
    const OMobj_id info = p.find("init_info");
    const kt::om::Params ip(info);
    // htonl leaves 1 unchanged only on a big-endian machine, so "order" is 1 on a little-endian
    // one and 0 on a big-endian one.
    ip.set("order", htonl(1) != 1 ? 1 : 0);
    ip.set("address_size", 4);
    return 1;
}

int FEKTSocketSendUpdate(OMobj_id, int, int) { return 1; }

int FEKTSocketSendInitInfo(OMobj_id obj, int, int seq) {
    const kt::om::Params p(obj);
    const int sd = p.get<int>("sd", -1);
    const kt::om::Params ip(p.find("init_info"));
    // Each byte is the low 8 bits of its member, so 256 would go out as 0, as does a missing
    // member.
    const unsigned char payload[3] = {
        static_cast<unsigned char>(ip.get<int>("order", 0) & 0xff),
        static_cast<unsigned char>(ip.get<int>("address_size", 0) & 0xff),
        static_cast<unsigned char>(ip.get<int>("app_type", 0) & 0xff)};
    FEKTMessage* m = message(obj);
    if (m) {
        m->total_len = kFEKTHeaderSize + 3;
        m->seq = seq;
        m->msg_type = FEKT_MSG_INIT_INFO;
        m->payload_len = 3;
        if (!send_message(sd, *m, payload, 3, "start-up message")) p.set("error_code", kNoConnection);
    }
    // Set whether or not the message went out; a failed send shows only in "error_code".
    ip.set("background", 1);
    return 1;
}

int FEKTSocketSendXML(OMobj_id obj, int, int seq) {
    const kt::om::Params p(obj);
    const std::optional<int> sd = p.get<int>("sd");
    if (!sd) return 0;
    FEKTMessage* m = message(obj);
    if (!m) return 0;
    m->msg_type = FEKT_MSG_DATA;
    m->subcode = FEKT_SUB_XML;
    m->seq = seq;
    const std::optional<std::string> text = p.get_string("xml_str");
    if (!text) return 0;
    const int64_t length = static_cast<int64_t>(text->size());
    // The closing NUL counts toward the limit, so the longest text sent has kFEKTMaxPayload - 1
    // bytes.
    if (length + 1 > kFEKTMaxPayload) {
        ERRverror("", ERR_ERROR, "the pipeline document of %lld bytes is too long to send",
                  static_cast<long long>(length));
        p.set("error_code", kNoConnection);
        return 1;
    }
    // For a text of 100 bytes payload_len is 101 and total_len is the header size plus 101.
    m->total_len = kFEKTHeaderSize + 1 + length;
    m->payload_len = length + 1;
    const int n = static_cast<int>(length + 1);
    if (!send_message(*sd, *m, text->c_str(), n, "pipeline document")) p.set("error_code", kNoConnection);
    return 1;
}

int FEKTSocketSendSendCommandFile(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const int sd = p.get<int>("sd", -1);
    const int is_xml = p.get<int>("command_is_xml", 0);
    FEKTMessage* m = message(obj);
    const std::optional<std::string> name = p.get_string("command_file_name");
    if (!name || !m) return 0;
    if (name->size() > kMaxCommandName) {
        ERRverror("", ERR_ERROR, "the command file's name is longer than %zu characters",
                  kMaxCommandName);
        return 0;
    }
    const std::optional<std::string> text = read_command_file(*name);
    if (!text) return 0;
    if (text->empty()) {
        ERRverror("", ERR_WARNING, "the command file \"%s\" is empty: nothing was sent",
                  name->c_str());
        // Nothing is sent, but "xml_str" is emptied so that it does not keep an earlier file's
        // text.
        return p.set("xml_str", "") ? 1 : 0;
    }
    const int64_t length = static_cast<int64_t>(text->size());
    m->subcode = is_xml ? FEKT_SUB_XML : FEKT_SUB_COMMAND;
    m->seq = 0;
    m->msg_type = FEKT_MSG_DATA;
    m->cmd_flag = 1;
    m->total_len = kFEKTHeaderSize + 1 + length;
    m->payload_len = length + 1;
    if (!send_message(sd, *m, text->c_str(), static_cast<int>(length + 1), "command file"))
        p.set("error_code", kNoConnection);
    // The text is stored even after a failed send, so "xml_str" holds the file last read and
    // "error_code" tells of the failure.
    return p.set("xml_str", *text) ? 1 : 0;
}

int FEKTSocketSendTerminate(OMobj_id obj, int, int seq) {
    return send_bare(obj, seq, FEKT_MSG_TERMINATE);
}

int FEKTSocketSendExit(OMobj_id obj, int, int seq) { return send_bare(obj, seq, FEKT_MSG_EXIT); }

int FEKTSocketSendDeinst(OMobj_id obj, int, int seq) {
    // The goodbye comes before the delete because send_bare builds it in the message freed below.
    // The pointer is then cleared so that no later lookup finds freed memory.
    send_bare(obj, seq, FEKT_MSG_TERMINATE);
    const kt::om::Params p(obj);
    delete message(obj);
    p.set_ptr("objdat_ptr", nullptr);
    p.set_ptr("value_ptr", nullptr);
    return 1;
}
