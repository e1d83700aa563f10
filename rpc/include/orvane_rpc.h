/* The RPC side of the Orvane server bridge as a C API (C11 and C++): opens the shared buffer and
 * the two semaphores with the system's own calls, writes commands and waits for their hand-back,
 * and receives what the module copies into the buffer. The wire protocol is OrvaneProtocol.h.
 *
 * The module absent (never started), stopped or restarted: nothing tells the RPC side whether the
 * module runs, so no call fails for that reason alone.
 * - orvane_rpc_open works either way: whichever side comes first creates the objects. On Linux
 *   they stay after both sides have closed them; on Windows they live while a handle is open,
 *   this channel's included, so keep the channel open for the whole session.
 * - orvane_rpc_send_command times out (ORVANE_RPC_TIMEOUT) while the module is absent or
 *   stopped. The command stays in the buffer unread: the module's next start clears the buffer
 *   and takes away every release left in both semaphores. Send it again after the start.
 * - orvane_rpc_send_ds_request returns ORVANE_RPC_OK once the request is written and signalled;
 *   while the module is absent or stopped no answer comes.
 * - orvane_rpc_receive times out while the module sends nothing. The stop message
 *   (VMSG_KVT_STOP) is received like any message; orvane_rpc_is_stop_message tells it. A stop by
 *   the host (VMSG_PLATFORM_DISCONNECT) sends nothing at all.
 * - After a restart the same channel serves on: its next command is handed back again.
 *
 * Threads. One channel per set of objects in a process.
 * - Senders (orvane_rpc_send_command, orvane_rpc_send_ds_request) take turns: a second sender
 *   waits for the first within its own time-out.
 * - orvane_rpc_receive may run on one thread while a sender waits on another: whichever thread
 *   takes a release files what it brings, the hand-back for the sender, a message for the queue.
 *   A sender wakes the thread that waits on the semaphore with a release of its own; a module
 *   start at that very moment takes it away: the send then waits until that thread's wait ends
 *   (the callback thread's within 5 s) or its own time-out passes.
 * - The callback thread and orvane_rpc_receive are exclusive: receive returns ORVANE_RPC_BUSY
 *   while the thread runs. The callback may send; it must not stop the thread or close.
 * - orvane_rpc_start_callback, orvane_rpc_stop_callback and orvane_rpc_close from one
 *   controlling thread; orvane_rpc_close only when no other call on the channel is running.
 * - orvane_rpc_get_counters, orvane_rpc_last_error, orvane_rpc_result_name,
 *   orvane_rpc_type_name and orvane_rpc_is_stop_message: any thread, any time.
 *
 * Time-outs are in milliseconds: 0 only looks, ORVANE_RPC_WAIT_FOREVER (any negative value) waits
 * without limit. */
#ifndef ORVANE_RPC_H
#define ORVANE_RPC_H

#include <stddef.h>
#include <stdint.h>

#include "OrvaneProtocol.h"

#if defined(_WIN32)
#if defined(ORVANE_RPC_BUILDING)
#define ORVANE_RPC_API __declspec(dllexport)
#elif defined(ORVANE_RPC_STATIC)
#define ORVANE_RPC_API
#else
#define ORVANE_RPC_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define ORVANE_RPC_API __attribute__((visibility("default")))
#else
#define ORVANE_RPC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results: 0 for success, a negative value for each kind of failure. */
#define ORVANE_RPC_OK 0
#define ORVANE_RPC_TIMEOUT (-1)      /* nothing came within the time-out */
#define ORVANE_RPC_NOT_OPEN (-2)     /* no channel (a null one) */
#define ORVANE_RPC_BAD_ARGUMENT (-3) /* a null pointer, a type or a size the call does not take */
#define ORVANE_RPC_OS_ERROR (-4)     /* a system call failed; orvane_rpc_last_error says which */
#define ORVANE_RPC_REFUSED (-5)      /* an existing object is not private to this user */
#define ORVANE_RPC_BUSY (-6)         /* the callback thread runs, or is asked to stop itself */
#define ORVANE_RPC_TOO_SMALL (-7)    /* the message is larger than the caller's buffer */
#define ORVANE_RPC_NO_MEMORY (-8)
#define ORVANE_RPC_TORN (-9)      /* posted, or maybe posted, torn by a copy amid its write */
#define ORVANE_RPC_UNPOSTED (-10) /* handed back as written: the module refused to post it */

#define ORVANE_RPC_WAIT_FOREVER (-1)

/* Every command carries a sequence number of its channel in header bytes 0..3 and this marker in
 * bytes 8..11, which the module never touches: its hand-back is told by them. */
#define ORVANE_RPC_MARKER 0x4C50524Fu /* "ORPL" */

/* Messages kept for orvane_rpc_receive; beyond this the oldest is dropped (and counted). */
#define ORVANE_RPC_QUEUE_LIMIT 256

typedef struct orvane_rpc_channel orvane_rpc_channel;

/* Names of the objects; a null field takes the default. The system names are "/" + prefix + name
 * on Linux and prefix + name on Windows, as on the module's side. */
typedef struct orvane_rpc_options {
    const char* prefix;       /* default: the environment variable VIPC_PREFIX, "" when unset */
    const char* bufferName;   /* default: ORVANE_SHARED_MEMORY_NAME */
    const char* toRpcName;    /* default: ORVANE_TO_RPC_SEMAPHORE_NAME */
    const char* toModuleName; /* default: ORVANE_TO_MODULE_SEMAPHORE_NAME */
} orvane_rpc_options;

/* What the channel has seen since it was opened, and what the protocol can lose. */
typedef struct orvane_rpc_counters {
    uint64_t messages;  /* module messages taken into the queue */
    uint64_t handBacks; /* hand-backs of the command being waited for (returns unposted too) */
    /* Releases that found the buffer as it was last seen: a message or hand-back overwritten by
     * the next copy before it was read, or the same message twice in a row. */
    uint64_t repeats;
    uint64_t lateHandBacks; /* hand-backs of a command whose wait had timed out */
    uint64_t torn;          /* hand-backs that showed the command posted torn */
    uint64_t dropped;       /* messages dropped from a full queue, oldest first */
} orvane_rpc_counters;

/* A message from the module: message points to size bytes, valid during the call only. Runs on
 * the channel's callback thread. */
typedef void (*orvane_rpc_callback)(void* user, const void* message, size_t size);

/* Opens (creating what is missing) the buffer and both semaphores. A created object grants this
 * user alone access: mode 0600 on Linux whatever the umask, a DACL of this user on Windows. An
 * existing one is refused (ORVANE_RPC_REFUSED) when another user owns it, it grants group or
 * other access, or it is a symbolic link or not a regular file (Linux), or when it is another
 * kind of object or not committed (Windows); an undersized buffer of this user is grown. On
 * failure *channel is null and error (when not null) receives a text naming the object and why,
 * cut to errorSize bytes with its terminating zero. Releases already pending are taken at once:
 * the message they announce waits for the first receive. */
ORVANE_RPC_API int orvane_rpc_open(const orvane_rpc_options* options, orvane_rpc_channel** channel,
                                   char* error, size_t errorSize);

/* Stops the callback thread, closes the objects (never removes them) and frees the channel. A
 * null channel is ignored. */
ORVANE_RPC_API void orvane_rpc_close(orvane_rpc_channel* channel);

/* Takes every release already pending (their messages join the queue), writes a command of type
 * with payloadSize bytes of payload after the header at the start of the buffer, signals the
 * module and waits up to timeoutMs for its hand-back. type must be one that the module posts to
 * the Orvane client (ORVANE_POST_TO_CLIENT) and the command must fit the buffer; otherwise
 * ORVANE_RPC_BAD_ARGUMENT and nothing is written. Only the command's msgLen bytes are written;
 * the rest of the buffer is left as it is. The write is checked: earlier signals the module has
 * not taken are taken back, the header goes first, and the command is read back and written
 * again until no copy of the module's has overlapped it. Once the channel has been open for
 * 100 ms and the module has sent nothing for as long, a command that the buffer held as last seen
 * before the write, that reads back whole and that no copy met is signalled at once; amid copies
 * the read-back is repeated after a pause of 50 us, by which a copy held up midway shows.
 * ORVANE_RPC_TIMEOUT: no hand-back came. That happens when the module is absent or stopped, and
 * when a module message came meanwhile: it overwrote the command before the module read it (the
 * command is lost) or the hand-back before this side read it (the command was posted; counted in
 * repeats). The message is queued. ORVANE_RPC_TORN: the hand-back showed the command posted torn
 * by a copy that the checks missed, or no hand-back came and the buffer showed, after the
 * signal, a copy's bytes amid the command: it may have been posted torn. */
ORVANE_RPC_API int orvane_rpc_send_command(orvane_rpc_channel* channel, int32_t type,
                                           const void* payload, size_t payloadSize,
                                           int32_t timeoutMs);

/* For programs that test the module: as orvane_rpc_send_command, but any type, and msgLen is
 * written into the header as given, whatever the payload's size (which must fit the buffer).
 * ORVANE_RPC_OK: the hand-back came, the command posted to the Orvane client.
 * ORVANE_RPC_UNPOSTED: the module released the RPC side with the command unstamped, as written:
 * a client type whose msgLen it refuses. ORVANE_RPC_TIMEOUT: no release came for the command, as
 * for a type that the module refuses or posts to the display service, or an absent module. */
ORVANE_RPC_API int orvane_rpc_send_unchecked(orvane_rpc_channel* channel, int32_t type,
                                             int32_t msgLen, const void* payload,
                                             size_t payloadSize, int32_t timeoutMs);

/* Takes the pending releases, writes DS_QUALITY_MODE_REQUEST with the payload and signals the
 * module; no hand-back comes: the answer, DS_QUALITY_MODE_RESPONSE, arrives as a module message.
 * timeoutMs bounds only the wait for another sender. Write nothing else before the answer or a
 * time-out of your own: the module's reading of the request is not signalled. */
ORVANE_RPC_API int orvane_rpc_send_ds_request(orvane_rpc_channel* channel, const void* payload,
                                              size_t payloadSize, int32_t timeoutMs);

/* The module's next message, waiting up to timeoutMs: copied into message (capacity bytes), its
 * length in *size. The length is what the module copies of its type (the table's count, or
 * msgLen); for a type it does not copy, the bytes up to the last that is not zero, at least the
 * header. ORVANE_RPC_TOO_SMALL: *size says how many bytes are needed; the message stays first in
 * the queue. ORVANE_RPC_BUSY while the callback thread runs. */
ORVANE_RPC_API int orvane_rpc_receive(orvane_rpc_channel* channel, void* message, size_t capacity,
                                      size_t* size, int32_t timeoutMs);

/* Starts a thread that passes each module message to callback, in order, from the queue first.
 * ORVANE_RPC_BUSY when one runs already. */
ORVANE_RPC_API int orvane_rpc_start_callback(orvane_rpc_channel* channel,
                                             orvane_rpc_callback callback, void* user);

/* Ends the callback thread after its current call and waits for it. Messages not yet passed on
 * stay queued for orvane_rpc_receive. ORVANE_RPC_OK also when none runs; ORVANE_RPC_BUSY when
 * called from the callback. */
ORVANE_RPC_API int orvane_rpc_stop_callback(orvane_rpc_channel* channel);

/* 1 when message is the module's stop message (type VMSG_KVT_STOP), else 0. */
ORVANE_RPC_API int orvane_rpc_is_stop_message(const void* message, size_t size);

ORVANE_RPC_API int orvane_rpc_get_counters(const orvane_rpc_channel* channel,
                                           orvane_rpc_counters* counters);

/* Copies the text of the channel's last system failure ("" when none) into text, cut to size
 * bytes with its terminating zero, and returns its full length. */
ORVANE_RPC_API size_t orvane_rpc_last_error(const orvane_rpc_channel* channel, char* text,
                                            size_t size);

/* The name of a result ("ORVANE_RPC_TIMEOUT", ...), or "unknown result". */
ORVANE_RPC_API const char* orvane_rpc_result_name(int result);

/* The protocol's name of a message type ("VMSG_KVT_CONFIG", ...), or null for a type without a
 * name. */
ORVANE_RPC_API const char* orvane_rpc_type_name(int32_t type);

#ifdef __cplusplus
}
#endif

#endif /* ORVANE_RPC_H */
