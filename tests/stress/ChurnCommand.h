// The churn phase's commands. Every byte of one but orvane_rpc's number of it follows from its
// sequence number (type, length 32 to 10240, payload), so the sink can tell a post that is
// exactly one command the peer sent from one that mixes two writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "OrvaneProtocol.h"

namespace stress {

// Bytes 0..3 of every platform message the churn phase's host threads deliver ("HOST").
constexpr uint32_t kHostStamp = 0x54534F48;

// The header and the sequence number right after it: what the peer compares at a hand-back.
constexpr int32_t kChurnHeadLength = static_cast<int32_t>(sizeof(MsgHeader) + sizeof(int64_t));
constexpr int32_t kChurnMaxLength = ORVANE_BUFFER_SIZE;

int32_t ChurnCommandType(int64_t sequence);
int32_t ChurnCommandLength(int64_t sequence);
// True for every type that ChurnCommandType gives, and no other.
bool IsChurnCommandType(int32_t type);

// Writes the ChurnCommandLength(sequence) bytes of the command as orvane_rpc writes it, with 0 in
// both module fields and in bytes 0..3, where the library puts its own number of the command;
// out holds at least kChurnMaxLength bytes. Returns the length. The peer sends the bytes after
// the header.
int32_t BuildChurnCommand(int64_t sequence, uint8_t* out);
// Copies the library's number of a posted command into a command that BuildChurnCommand wrote.
void CopyLibraryNumber(const uint8_t* posted, uint8_t* command);

// Puts the module's stamp (from this module, to the Orvane client) into a message's header, as
// the module does to every command it posts.
void StampPostedHeader(uint8_t* message);

}  // namespace stress
