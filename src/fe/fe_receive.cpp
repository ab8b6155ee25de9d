#include "src/fe/fe_receive.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/ev/ev.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/fe/fe_stream.h"
#include "src/fe/fe_wire.h"

namespace {

// Codes the receiver leaves in "error_code".
constexpr int kSocketClosed = 9005;
constexpr int kNoMemory = 9008;
constexpr int kReceiveError = 9009;
constexpr int kNothingReceived = 8009;

// An element index of the 3-D output beyond this is no result of the server's but a stream out
// of step: the array is not grown to it.
constexpr int kMaxElements = 4096;

// Messages handled in one wake-up at most: the windows stay alive while a long result streams
// in, and the watch wakes the receiver again at once for the rest.
constexpr int kMessagesPerTick = 64;

// Value blocks the receiver keeps for the next results. A result's values are read straight into
// a block that its field then shares; the receiver keeps a reference as well, and once the field
// has let go of it (the member no longer shown was emptied) the next result of that size is read
// into it again instead of into new memory. Two results are held at most (the shown member and
// the one being filled), each with a few components.
constexpr size_t kKeptBlocks = 8;

struct FEKTReceiveState {
    OMobj_id obj = OMnull_obj;
    // The message under way: its header as far as it has come, then its payload. Bytes are taken
    // as they arrive, however the peer cut them, and only ever appended.
    unsigned char header[kFEKTHeaderSize] = {};
    int header_got = 0;
    bool in_payload = false;
    int64_t payload_got = 0;
    // The payload is read and dropped (there was no memory for it).
    bool dropping = false;
    // When the message under way must be whole (EVnow_ms), from its first byte; -1: none.
    int64_t deadline = -1;
    // The interval of the registered deadline timer; 0: none registered.
    int timer_interval = 0;
    // "objdat_recv" as last published.
    int64_t published = 0;
    // The descriptor the event loop watches for the receiver; -1 when none.
    int watched = -1;
    // Who is on the other end, for messages.
    std::string peer = "the server";
    // The server asked to end the session: its closing the connection is no loss.
    bool farewell = false;
    std::vector<void*> kept;
};

// The grid types of the items of object kinds 7, 8 and 9, shared by every receive object.
int g_grid_type[3] = {-1, -1, -1};
int& grid_type_of(int kind) { return g_grid_type[kind - 7]; }

kt::om::Params params(OMobj_id obj) { return kt::om::Params(obj); }

void parse(OMobj_id obj, const char* text) { OMparse_buffer(obj, text, 0); }

bool has(OMobj_id obj, const char* name) { return !OMis_null_obj(OMfind_subobj(obj, OMstr_to_name(name), 0)); }

// The receiving member of a pair: the plain name while its index is 0, else the "_2" twin.
std::string member(OMobj_id obj, const std::string& pair) {
    return params(obj).get<int>((pair + "_index").c_str(), 0) == 0 ? pair : pair + "_2";
}

const char* const kKinds[] = {"unif", "rect", "struct", "ucd"};

// The output reset before the first item of a result set.
void reset_outputs(OMobj_id obj) {
    const kt::om::Params p(obj);
    const int mode = p.get<int>("mode", 0);
    if (mode >= 0 && mode <= 2) OMpush_ctx(obj, 2, 0, 0);
    switch (mode) {
        case 0:
            parse(obj, p.get<int>("out2D_index", 0) ? "out2D_link_2=>.dummy;\n" : "out2D_link=>.dummy;\n");
            break;
        case 1:
            if (p.get<int>("out3D_index", 0)) {
                parse(obj, "out3D_link_2=> .dummy;\n");
                OMset_array_size(p.find("out3D_2"), 1);
            } else {
                parse(obj, "out3D_link=> .dummy;\n");
                OMset_array_size(p.find("out3D"), 1);
            }
            break;
        case 2:
        case 3: {
            const bool sample = mode == 2;
            if (!sample || p.get<int>("sampling_all", 0) == 1) {
                const char* out = sample ? "outSample" : "outField";
                const std::string text = std::string(out) +
                                         (p.get<int>((std::string(out) + "_index").c_str(), 0) ? "_2" : "") +
                                         "=> .dummy;\n";
                parse(obj, text.c_str());
            }
            if (!sample) OMpush_ctx(obj, 2, 0, 0);
            for (const char* kind : kKinds) {
                const std::string name = member(obj, std::string(sample ? "data_" : "ext_") + kind);
                const OMobj_id field = p.find(name.c_str());
                if (OMis_null_obj(field)) continue;
                if (std::strcmp(kind, "ucd") == 0)
                    kt::om::Params(field).set("nnodes", int64_t{0});
                else
                    parse(field, "dims =>;\n");
            }
            if (!sample) OMpop_ctx(obj);
            break;
        }
        default:
            break;
    }
    if (mode >= 0 && mode <= 2) OMpop_ctx(obj);
    p.set("out_link", 0);
}

// What the member just filled lacks of the values its items announced (empty when whole): a
// grid whose values never came is no result to show.
std::string result_lacks(OMobj_id obj, int mode, int grid) {
    const kt::om::Params p(obj);
    if (mode == 0 || mode == 1) {
        const std::string out = mode == 0 ? "out2D" : "out3D";
        const std::string name = out + (p.get<int>((out + "_index").c_str(), 0) ? "_2" : "");
        const OMobj_id a = p.find(name.c_str());
        int64_t n = 0;
        if (OMis_null_obj(a) || OMget_array_size_n(a, &n) != 1) return {};
        for (int64_t k = 0; k < n; ++k) {
            OMobj_id e = OMnull_obj;
            if (OMget_array_val(a, k, &e, OM_GET_ARRAY_RD) != 1 || OMis_null_obj(e)) continue;
            const std::string why = FEKTfield_lacks(e, mode == 1, mode == 0);
            if (!why.empty()) return "element " + std::to_string(k) + ": " + why;
        }
        return {};
    }
    if (grid < 1 || grid > 4) return {};
    const std::string pair = std::string(mode == 2 ? "data_" : "ext_") + kKinds[grid - 1];
    const OMobj_id f = p.find(member(obj, pair).c_str());
    return OMis_null_obj(f) ? std::string() : FEKTfield_lacks(f, grid >= 3, true);
}

// The end of a result set: the member just filled is shown, the other one named stale. A result
// that lacks its values is left out and said once: the member is emptied, and nothing is shown
// in its place.
void end_of_data(OMobj_id obj, const std::string& peer) {
    const kt::om::Params p(obj);
    const int mode = p.get<int>("mode", 0);
    const int grid = p.get<int>("recv_grid_type", -1);
    if (p.get<int>("recv_data_flag", 0) == 0) p.set("error_code", kNothingReceived);
    FEKTstream_forget_refusals();
    const bool shown = mode == 0 || mode == 1 || (mode == 2 && p.get<int>("sampling_all", 0) == 1) || mode == 3;
    if (const std::string why = shown ? result_lacks(obj, mode, grid) : std::string(); !why.empty()) {
        ERRverror("", ERR_ERROR, "the result from %s was left out: %s", peer.c_str(), why.c_str());
        p.set("error_code", kReceiveError);
        // Emptied now rather than at the next result: nobody is to draw what is not there.
        p.set("out_link", 1);
        reset_outputs(obj);
        p.set("out_link", 1);
        p.set("recv_data_flag", 0);
        return;
    }
    OMpush_ctx(obj, 2, 0, 0);
    if (mode == 0 || mode == 1) {
        const std::string out = mode == 0 ? "out2D" : "out3D";
        if (p.get<int>((out + "_index").c_str(), 0) == 0) {
            parse(obj, (out + "_link=>." + out + ";\n").c_str());
            p.set((out + "_delete_index").c_str(), 1);
        } else {
            parse(obj, (out + "_link_2=>." + out + "_2;\n").c_str());
            p.set((out + "_delete_index").c_str(), 0);
        }
    } else if ((mode == 2 && p.get<int>("sampling_all", 0) == 1) || mode == 3) {
        if (grid >= 1 && grid <= 4) {
            const std::string pair = std::string(mode == 2 ? "data_" : "ext_") + kKinds[grid - 1];
            const std::string out = mode == 2 ? "outSample" : "outField";
            const bool plain = p.get<int>((pair + "_index").c_str(), 0) == 0;
            const std::string link = out + (p.get<int>((out + "_index").c_str(), 0) ? "_2" : "");
            parse(obj, (link + "={." + pair + (plain ? "" : "_2") + "};\n").c_str());
            p.set((pair + "_index").c_str(), plain ? 1 : 0);
            p.set((pair + "_delete_index").c_str(), plain ? 1 : 0);
        }
    }
    OMpop_ctx(obj);
    p.set("receive_update", 1);
    p.set("out_link", 1);
    p.set("recv_data_flag", 0);
}

// The output field of a data item of kind 7 (data) or 8 (extract), or the null id.
OMobj_id select_output(OMobj_id obj, int grid, int kind) {
    if (grid < 1 || grid > 4 || (kind != 7 && kind != 8)) return OMnull_obj;
    const std::string name = member(obj, std::string(kind == 7 ? "data_" : "ext_") + kKinds[grid - 1]);
    return OMfind_subobj(obj, OMstr_to_name(name.c_str()), 0);
}

// The element of a field array, the array grown to it when `grow`.
OMobj_id element(OMobj_id obj, const std::string& array, int index, bool grow) {
    if (index < 0 || index >= kMaxElements) {
        ERRverror("", ERR_WARNING,
                  "an item for element %d of the output \"%s\" was left out: the server's stream is out of step",
                  index, array.c_str());
        return OMnull_obj;
    }
    const OMobj_id a = OMfind_subobj(obj, OMstr_to_name(array.c_str()), 0);
    if (OMis_null_obj(a)) return OMnull_obj;
    if (grow && params(obj).array_size(array.c_str()) < index + 1) OMset_array_size(a, index + 1);
    OMobj_id e = OMnull_obj;
    return OMget_array_val(a, index, &e, OM_GET_ARRAY_WR) == 1 ? e : OMnull_obj;
}

void receive_data(OMobj_id obj, FEKTMessage& m, const std::string& peer) {
    const kt::om::Params p(obj);
    const int64_t vsize = m.payload_len;
    if (p.get<int>("recv_data_flag", 0) == 0 && m.obj_kind != 4 && m.obj_kind != 6 && m.obj_kind != 99)
        p.set("recv_data_flag", 1);
    if (p.get<int>("out_link", 0) == 1) reset_outputs(obj);
    if (m.subcode == FEKT_SUB_COMMAND || m.subcode == FEKT_SUB_XML) p.unset("xml_str");
    if (m.subcode == FEKT_SUB_ERROR && m.obj_kind != 99) {
        int32_t code = -1;
        if (vsize >= 4 && m.payload) std::memcpy(&code, m.payload, 4);
        if (code != -1 && code != 8100) {
            p.set("error_code", static_cast<int>(code));
            p.set("background", 0);
            if (code == -202 || code == 7001 || code == 7003 || code == 8507 || code == 9009)
                p.set("socket_close", 1);
        }
        // A report is never an item, whatever its code: nothing of it is applied to a field.
        m.obj_kind = 4;
    }
    const bool grid_message = m.subcode == FEKT_SUB_GRID_TYPE && vsize == 4 && m.payload;
    switch (m.obj_kind) {
        case 1: {
            const OMobj_id e = element(obj, p.get<int>("out3D_index", 0) ? "out3D_2" : "out3D", m.elem_index, true);
            if (!OMis_null_obj(e)) set_zedezud_obj(e, m);
            p.set("recv_grid_type", 4);
            break;
        }
        case 2: {
            const OMobj_id e = element(obj, p.get<int>("out2D_index", 0) ? "out2D_2" : "out2D", m.elem_index, false);
            if (!OMis_null_obj(e)) set_zedezud_obj(e, m);
            p.set("recv_grid_type", 1);
            break;
        }
        case 7:
        case 8: {
            if (grid_message) {
                int32_t g;
                std::memcpy(&g, m.payload, 4);
                grid_type_of(m.obj_kind) = g;
                break;
            }
            const OMobj_id out = select_output(obj, grid_type_of(m.obj_kind), m.obj_kind);
            if (!OMis_null_obj(out)) set_zedezud_obj(out, m);
            p.set("recv_grid_type", grid_type_of(m.obj_kind));
            if (m.obj_kind == 8 && p.get<int>("mode", -1) != 3) p.set("mode", 3);
            break;
        }
        case 9:
            if (grid_message) {
                int32_t g;
                std::memcpy(&g, m.payload, 4);
                grid_type_of(9) = g;
                break;
            }
            set_param_obj(obj, grid_type_of(9), m);
            p.set("recv_grid_type", grid_type_of(9));
            break;
        case 99:
            end_of_data(obj, peer);
            break;
        default:
            break;
    }
}

void receive_init_info(OMobj_id obj, const FEKTMessage& m) {
    const kt::om::Params p(obj);
    if (m.payload && m.payload_len >= 3) {
        const auto* b = static_cast<const unsigned char*>(m.payload);
        const kt::om::Params info(p.find("init_info"));
        info.set("order", static_cast<int>(b[0]));
        info.set("address_size", static_cast<int>(b[1]));
        info.set("app_type", static_cast<int>(b[2]));
    }
    p.set("init_info_receive", p.get<int>("init_info_receive", 0) + 1);
}

void FEKTSocketReceiveDeadline(void* state);

void stop_timer(FEKTReceiveState* state) {
    if (state->timer_interval > 0)
        EVdel_select(EV_TIMER, 0, FEKTSocketReceiveDeadline, nullptr, state, state->timer_interval);
    state->timer_interval = 0;
}

// The message under way is forgotten: the next byte begins a new one.
void forget_message(FEKTReceiveState* state, FEKTMessage* m) {
    if (m && m->payload) {
        ARRfree(m->payload);
        m->payload = nullptr;
    }
    state->header_got = 0;
    state->in_payload = false;
    state->dropping = false;
    state->payload_got = 0;
    state->deadline = -1;
}

void stop_polling(OMobj_id obj, FEKTReceiveState* state) {
    const kt::om::Params p(obj);
    if (state) {
        if (state->watched >= 0)
            EVdel_select(EV_READ, state->watched, FEKTSocketReceiveTick, nullptr, state, 0);
        state->watched = -1;
        stop_timer(state);
        forget_message(state, p.get_ptr<FEKTMessage>("objdat_ptr"));
    }
    if (p.get<int>("event_loop", 0) == 1) {
        p.set("event_loop", 0);
        p.set("current_interval", 0);
    }
}

// The connection is gone or out of step: said once, and the polling stops, so that nothing is
// read from the middle of a message and the code is not set again at every tick.
void lost(OMobj_id obj, FEKTReceiveState* state, int code, const char* why) {
    const kt::om::Params p(obj);
    if (FEKTloss_first_told(p.get<int>("sd", 0)))
        ERRverror("", ERR_ERROR, "the connection to %s was lost: %s",
                  state ? state->peer.c_str() : "the server", why);
    p.set("socket_close", 1);
    p.set("error_code", code);
    p.set("forced_terminate", 1);
    stop_polling(obj, state);
}

// The block a payload is read into: a platform array of the item's values when it holds whole
// values of its type (node and cell data), which a field can then share instead of copying;
// otherwise bytes with a NUL after them, for the texts. Not cleared: every byte is read into.
// Value blocks come from the kept ones when one of the type and size is held by nobody else.
void* new_payload(FEKTReceiveState* state, const FEKTMessage& m) {
    const int tsize = DTYPEtype_size_of(m.dtype);
    const bool values = m.msg_type == FEKT_MSG_DATA && (m.subcode == 15 || m.subcode == 37) &&
                        tsize > 0 && m.payload_len % tsize == 0;
    if (values) {
        const int64_t count = m.payload_len / tsize;
        for (void* b : state->kept)
            if (ARRget_refcnt(b) == 1 && ARRget_count(b) == count && ARRget_type(b) == m.dtype) {
                ARRincr_refcnt_f(b, __FILE__, __LINE__);
                return b;
            }
        // None fits: the kept blocks nobody else holds are of other sizes and go back to the
        // allocator, whose spare memory then serves this one.
        for (auto it = state->kept.begin(); it != state->kept.end();) {
            if (ARRget_refcnt(*it) == 1) {
                ARRfree(*it);
                it = state->kept.erase(it);
            } else {
                ++it;
            }
        }
        void* b = ARRrealloc_for_overwrite_f(nullptr, m.dtype, count, nullptr, __FILE__, __LINE__);
        if (b && ARRincr_refcnt_f(b, __FILE__, __LINE__) == 1) {
            // The oldest block goes first; a field that still shows it keeps it.
            if (state->kept.size() >= kKeptBlocks) {
                ARRfree(state->kept.front());
                state->kept.erase(state->kept.begin());
            }
            state->kept.push_back(b);
        }
        return b;
    }
    auto* p = static_cast<char*>(
        ARRrealloc_for_overwrite_f(nullptr, DTYPE_BYTE, m.payload_len + 1, nullptr, __FILE__, __LINE__));
    if (p) p[m.payload_len] = '\0';
    return p;
}

}  // namespace

int FEKTSocketReceiveInst(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    p.set_ptr("objdat_ptr", new FEKTMessage);
    auto* state = new FEKTReceiveState;
    state->obj = obj;
    p.set_ptr("internal", state);
    FEKTstream_forget_refusals();
    p.set_ptr("value_ptr", nullptr);
    p.set("objdat_recv", int64_t{0});
    for (const char* name : {"out2D_index", "out3D_index", "outSample_index", "outField_index",
                             "data_ucd_index", "data_unif_index", "data_rect_index",
                             "data_struct_index", "ext_ucd_index", "ext_unif_index",
                             "ext_rect_index", "ext_struct_index", "event_loop", "out_link",
                             "recv_data_flag"})
        p.set(name, 0);
    return 1;
}

int FEKTSocketReceiveUpdate(OMobj_id obj, int mask, int seq) {
    const kt::om::Params p(obj);
    if (p.get<int>("event_ctrl", 0) == 1 && p.get<int>("sd", 0) > 0)
        return FEKTSocketReceiveAddEvent(obj, mask, seq);
    return FEKTSocketReceiveDelEvent(obj, mask, seq);
}

// The receiver wakes when the socket has bytes (or its peer has gone) rather than at every
// "interval": a result is taken as soon as it arrives, and an idle connection costs nothing.
// "interval" and "current_interval" keep their values for those who read them.
int FEKTSocketReceiveAddEvent(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    auto* state = p.get_ptr<FEKTReceiveState>("internal");
    std::optional<int> interval = p.get<int>("interval");
    if (!interval) {
        interval = 100;
        p.set("interval", 100);
    }
    const int sd = p.get<int>("sd", 0);
    if (!state || sd <= 0) return 1;
    if (state->watched == sd && p.get<int>("event_loop", 0) == 1) return 1;
    // A new connection of the link: the watch moves to its descriptor, and nothing of a message
    // begun on the old one is kept.
    if (state->watched >= 0) EVdel_select(EV_READ, state->watched, FEKTSocketReceiveTick, nullptr, state, 0);
    state->watched = -1;
    stop_timer(state);
    forget_message(state, p.get_ptr<FEKTMessage>("objdat_ptr"));
    // A goodbye said on an earlier connection that had this descriptor is not this one's.
    FEKTfarewell_clear(sd);
    state->peer = FEKTpeer_text(sd);
    state->farewell = false;
    if (EVadd_select(EV_READ, sd, FEKTSocketReceiveTick, nullptr, state, 0) != 1) return 1;
    state->watched = sd;
    p.set("event_loop", 1);
    p.set("current_interval", *interval);
    return 1;
}

int FEKTSocketReceiveDelEvent(OMobj_id obj, int, int) {
    stop_polling(obj, params(obj).get_ptr<FEKTReceiveState>("internal"));
    return 1;
}

namespace {

// Bytes taken in one wake-up at most, beyond which the rest waits for the next: a fast peer
// must not keep the windows from their events.
constexpr int64_t kBytesPerTick = 8 << 20;

void publish_header_bytes(FEKTReceiveState* state, const kt::om::Params& p) {
    if (state->published == state->header_got) return;
    state->published = state->header_got;
    p.set("objdat_recv", static_cast<int64_t>(state->header_got));
}

// The header is whole: its payload is checked and given memory → false after the connection
// was given up.
bool begin_payload(FEKTReceiveState* state, OMobj_id obj, FEKTMessage* m) {
    const kt::om::Params p(obj);
    FEKTunpack_header(state->header, m);
    m->payload = nullptr;
    const int64_t len = m->payload_len;
    if (len < 0 || len > kFEKTMaxPayload) {
        char why[160];
        std::snprintf(why, sizeof why,
                      "it announced a message of %lld bytes: the stream is out of step",
                      static_cast<long long>(len));
        lost(obj, state, kReceiveError, why);
        return false;
    }
    state->in_payload = true;
    state->payload_got = 0;
    state->dropping = false;
    // The time the message has runs from its first byte: a slow header buys no time.
    state->deadline += FEKTmessage_time_ms(len) - FEKTstall_ms();
    if (len > 0) {
        m->payload = new_payload(state, *m);
        if (!m->payload) {
            // Read to its end all the same, so that the next message is read from its start.
            p.set("error_code", kNoMemory);
            state->dropping = true;
        }
    }
    return true;
}

// The message is whole: applied, and the next one may begin.
void dispatch(FEKTReceiveState* state, OMobj_id obj, FEKTMessage* m) {
    const kt::om::Params p(obj);
    const bool dropped = state->dropping;
    state->header_got = 0;
    state->in_payload = false;
    state->dropping = false;
    state->payload_got = 0;
    state->deadline = -1;
    publish_header_bytes(state, p);
    if (!dropped) {
        kt::om::Params(OMfind_subobj(obj, OMstr_to_name("phead"), 0)).set("plen", m->total_len);
        kt::om::Params(OMfind_subobj(obj, OMstr_to_name("dhead"), 0)).set("vsize", m->payload_len);
        switch (m->msg_type) {
            case FEKT_MSG_INIT_INFO: receive_init_info(obj, *m); break;
            case FEKT_MSG_DATA: receive_data(obj, *m, state->peer); break;
            case FEKT_MSG_TERMINATE:
                state->farewell = true;
                p.set("terminate", 1);
                break;
            default: break;
        }
    }
    if (m->payload) ARRfree(m->payload);
    m->payload = nullptr;
}

enum class Step { kMore, kWait, kStop };

// Takes what has arrived of the message under way, without waiting. kMore: a message was
// handled and more may be there; kWait: nothing more is there now; kStop: the polling stopped
// or the object has gone.
Step receive_some(FEKTReceiveState* state, OMobj_id obj, int64_t* budget) {
    const kt::om::Params p(obj);
    auto* m = p.get_ptr<FEKTMessage>("objdat_ptr");
    const int sd = p.get<int>("sd", 0);
    if (sd < 0 || !m) return Step::kStop;
    if (sd == 0) return lost(obj, state, kSocketClosed, "the link has no connection"), Step::kStop;
    while (!state->in_payload) {
        const int want = kFEKTHeaderSize - state->header_got;
        const int got = FEKTSocketReadSome(sd, state->header + state->header_got, want);
        if (got < 0) {
            if (state->header_got == 0 && (state->farewell || FEKTfarewell_sent(sd))) {
                // The server leaves after a goodbye from either side: nothing is lost.
                p.set("socket_close", 1);
                p.set("forced_terminate", 1);
                stop_polling(obj, state);
                return Step::kStop;
            }
            lost(obj, state, kSocketClosed,
                 state->header_got > 0 ? "it closed the connection in the middle of a message"
                                       : "it closed the connection");
            return Step::kStop;
        }
        if (got == 0) {
            publish_header_bytes(state, p);
            return Step::kWait;
        }
        if (state->header_got == 0) state->deadline = EVnow_ms() + FEKTstall_ms();
        state->header_got += got;
        *budget -= got;
        if (state->header_got < kFEKTHeaderSize) continue;
        if (!begin_payload(state, obj, m)) return Step::kStop;
    }
    const int64_t len = m->payload_len;
    char scrap[65536];
    while (state->payload_got < len) {
        if (*budget <= 0) return Step::kWait;
        const int64_t left = len - state->payload_got;
        const int want = static_cast<int>(std::min<int64_t>(left, sizeof scrap));
        void* into = state->dropping ? scrap : static_cast<char*>(m->payload) + state->payload_got;
        const int got = FEKTSocketReadSome(sd, into, want);
        if (got < 0) {
            lost(obj, state, kReceiveError, "it closed the connection in the middle of a message");
            return Step::kStop;
        }
        if (got == 0) return Step::kWait;
        state->payload_got += got;
        *budget -= got;
    }
    dispatch(state, obj, m);
    return Step::kMore;
}

// While a message is under way, a timer ends it at its deadline, whether bytes still trickle in
// or none come at all.
void arm_deadline(FEKTReceiveState* state) {
    if (state->deadline < 0 || state->timer_interval > 0) return;
    const int64_t left = state->deadline - EVnow_ms();
    const int interval = static_cast<int>(std::clamp<int64_t>(left, 1, INT32_MAX));
    if (EVadd_select(EV_TIMER, 0, FEKTSocketReceiveDeadline, nullptr, state, interval) == 1)
        state->timer_interval = interval;
}

void FEKTSocketReceiveDeadline(void* arg) {
    auto* state = static_cast<FEKTReceiveState*>(arg);
    stop_timer(state);
    if (state->deadline < 0) return;
    if (EVnow_ms() < state->deadline) return arm_deadline(state);
    const OMobj_id obj = state->obj;
    const kt::om::Params p(obj);
    const FEKTMessage* m = p.get_ptr<FEKTMessage>("objdat_ptr");
    const int64_t len = m ? m->payload_len : 0;
    char why[200];
    if (state->in_payload)
        std::snprintf(why, sizeof why,
                      "a message of %lld bytes did not arrive whole within %lld s (%lld bytes came)",
                      static_cast<long long>(len),
                      static_cast<long long>((FEKTmessage_time_ms(len) + 999) / 1000),
                      static_cast<long long>(state->payload_got));
    else
        std::snprintf(why, sizeof why,
                      "a message header did not arrive whole within %d s (%d of %d bytes came)",
                      (FEKTstall_ms() + 999) / 1000, state->header_got, kFEKTHeaderSize);
    lost(obj, state, kReceiveError, why);
}

}  // namespace

void FEKTSocketReceiveTick(void* arg) {
    auto* state = static_cast<FEKTReceiveState*>(arg);
    if (!state) return;
    const OMobj_id obj = state->obj;
    // What has arrived, a bounded amount at a time so that the windows stay alive: a result of
    // many items then takes one wake-up, not one per item. The object is looked at again after
    // each message, whose handling may have removed it.
    int64_t budget = kBytesPerTick;
    for (int k = 0; k < kMessagesPerTick; ++k) {
        const Step step = receive_some(state, obj, &budget);
        if (step == Step::kStop) return;
        if (step == Step::kWait) break;
        const kt::om::Params p(obj);
        if (p.get_ptr<FEKTReceiveState>("internal") != state || p.get<int>("event_loop", 0) != 1)
            return;
    }
    arm_deadline(state);
}

int FEKTSocketReceiveDeleteFields(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    struct Stale {
        const char* index;
        const char* pair;
        const char* types;  // of the empty field made in its place; null: emptied otherwise
    };
    const Stale stale[] = {
        {"out2D_delete_index", "out2D", nullptr},
        {"out3D_delete_index", "out3D", nullptr},
        {"data_ucd_delete_index", "data_ucd", "Mesh Cell_Data Node_Data"},
        {"data_unif_delete_index", "data_unif", "Mesh_Unif Node_Data"},
        {"data_rect_delete_index", "data_rect", "Mesh_Rect Node_Data"},
        {"data_struct_delete_index", "data_struct", "Mesh_Struct Node_Data"},
        {"ext_ucd_delete_index", "ext_ucd", "Mesh Cell_Data Node_Data"},
        {"ext_unif_delete_index", "ext_unif", "Mesh_Unif Node_Data"},
        {"ext_rect_delete_index", "ext_rect", "Mesh_Rect Node_Data"},
        {"ext_struct_delete_index", "ext_struct", "Mesh_Struct Node_Data"},
    };
    for (const Stale& s : stale) {
        const int which = p.get<int>(s.index, -1);
        if (which != 0 && which != 1) continue;
        const std::string name = std::string(s.pair) + (which ? "_2" : "");
        if (std::strcmp(s.pair, "out2D") == 0) {
            const OMobj_id e = element(obj, name, 0, false);
            if (OMis_null_obj(e)) continue;
            FLDset_ndim(e, 2);
            const int64_t dims[2] = {1, 1};
            FLDset_dims(e, dims);
            // A member that never held a picture has no values to stand in for.
            int ncomp = 0;
            if (FLDget_node_data_ncomp(e, &ncomp) != 1 || ncomp < 1) continue;
            int32_t one[4] = {1, 1, 1, 1};
            FLDset_node_data(e, 0, one, DTYPE_INT, 4, 0);
        } else if (std::strcmp(s.pair, "out3D") == 0) {
            // The stale 3-D member keeps one empty element, as the reset leaves it.
            OMset_array_size(p.find(name.c_str()), 1);
        } else {
            if (has(obj, name.c_str())) parse(obj, ("-" + name + ";\n").c_str());
            FLDcreate(obj, s.types, name.c_str());
        }
    }
    for (const Stale& s : stale) p.set(s.index, -1);
    return 1;
}

int FEKTSocketReceiveDeinst(OMobj_id obj, int mask, int seq) {
    const kt::om::Params p(obj);
    // The callback must never run on released state.
    FEKTSocketReceiveDelEvent(obj, mask, seq);
    if (auto* state = p.get_ptr<FEKTReceiveState>("internal")) {
        // Only the receiver's own references go: fields that show a block keep it.
        for (void* b : state->kept) ARRfree(b);
        delete state;
    }
    delete p.get_ptr<FEKTMessage>("objdat_ptr");
    p.set_ptr("internal", nullptr);
    p.set_ptr("objdat_ptr", nullptr);
    return 1;
}
