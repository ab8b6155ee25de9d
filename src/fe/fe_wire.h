// The front end's wire: the framed messages it exchanges with a remote computation server over
// one TCP connection (a 56-byte header in host byte order, then the payload the header counts)
// and the four transfers every byte passes through.
//
// A peer that stops moving bytes must not hang the program: every waiting transfer waits for the
// socket at most FEKTstall_ms() at a time without progress and then fails as a broken connection
// does. The front end's own receiver never waits: it takes what has arrived (FEKTSocketReadSome)
// and gives each message FEKTmessage_time_ms to arrive whole.
#pragma once

#include <cstdint>
#include <string>

// The message types and the sub-codes the front end sends and tells apart.
enum : int32_t {
    FEKT_MSG_INIT_INFO = 0,
    FEKT_MSG_DATA = 2,
    FEKT_MSG_TERMINATE = 99,
    FEKT_MSG_EXIT = 999,
    FEKT_SUB_COMMAND = 300,
    FEKT_SUB_XML = 301,
    FEKT_SUB_ERROR = 401,
    FEKT_SUB_GRID_TYPE = 43,
    FEKT_OBJ_END_OF_DATA = 99,
};

constexpr int kFEKTHeaderSize = 56;
// The largest payload a message may announce: transfers count in 32 bits, and a longer one can
// only be a peer out of step or a hostile one, so the link is closed on it.
constexpr int64_t kFEKTMaxPayload = INT32_MAX - kFEKTHeaderSize;

// One message header, and the receiver's current payload (null when there is none). Each sender
// and receiver keeps one, zero-filled when it is made: a message writes only its own fields and
// every other one keeps what the last message left.
struct FEKTMessage {
    int64_t total_len = 0;
    int32_t seq = 0;
    int32_t msg_type = 0;
    int32_t cmd_flag = 0;
    int32_t grid_index = 0;
    int32_t obj_kind = 0;
    int32_t elem_index = 0;
    int32_t subcode = 0;
    int32_t dtype = 0;
    int32_t comp_index = 0;
    int32_t cell_comp = 0;
    int64_t payload_len = 0;
    void* payload = nullptr;
};

// The header as its 56 bytes, and back.
void FEKTpack_header(const FEKTMessage& m, unsigned char out[kFEKTHeaderSize]);
void FEKTunpack_header(const unsigned char in[kFEKTHeaderSize], FEKTMessage* m);

// Sends all n bytes → n; -1 when the connection fails, the peer has gone or it takes nothing for
// longer than the stall time.
int FEKTSocketWriteAll(int sd, const void* data, int n);
// Receives exactly n bytes → n; -1 when the connection fails, the peer has closed it or sends
// nothing for longer than the stall time.
int FEKTSocketReadAll(int sd, void* buffer, int n);
// One receive of up to n bytes without waiting → the count; 0 when nothing is there; -1 when the
// peer has closed the connection or it has failed.
int FEKTSocketReadSome(int sd, void* buffer, int n);
// Whether a whole header (n bytes) is there to be read, without taking it → n; 0 when fewer
// bytes are there or the peer has closed; -1 when the connection has failed.
int FEKTSocketProbe(int sd, void* scratch, int n);

// How long a message of `payload_len` bytes may take to arrive whole, from its first byte, in
// milliseconds: the stall time and the payload at a slow line's rate. A peer that trickles its
// bytes gains nothing by it: the time is the message's, not the time between two bytes.
int64_t FEKTmessage_time_ms(int64_t payload_len);

// The peer of a connected socket for messages: "the server at host:port" (an IPv6 host in
// brackets), or "the server" when no address names it.
std::string FEKTpeer_text(int sd);

// A terminate or exit message was sent on the socket: the server's closing it next is expected.
// Forgotten, with all else the transfers know of the descriptor, when it is taken by a new
// connection or closed (FEKTfarewell_clear).
void FEKTnote_farewell(int sd);
bool FEKTfarewell_sent(int sd);
void FEKTfarewell_clear(int sd);
// The loss of the connection on the socket is to be told now: true the first time it is asked
// for the descriptor, false after (a send and the receiver that both meet one loss tell it
// once). Forgotten with the goodbye, by FEKTfarewell_clear.
bool FEKTloss_first_told(int sd);

// How long a transfer waits for a socket that does not move, in milliseconds (10 s unless set).
int FEKTstall_ms();
void FEKTset_stall_ms(int ms);
