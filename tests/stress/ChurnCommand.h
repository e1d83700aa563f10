// The churn phase's commands. Every byte of one follows from its sequence number (type, length
// 32 to 10240, payload), so the sink can tell a post that is exactly one command the peer wrote
// from one that mixes two writes. Bytes 0..3 and 8..11, which the module never touches, carry the
// peer's stamp, so the peer tells its own handed-back command from a message copied in for it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "OrvaneProtocol.h"

namespace stress {

// Bytes 0..3 of every churn command ("PEER"); bytes 8..11 hold the sequence number's low half.
constexpr uint32_t kPeerStamp = 0x52454550;
// Bytes 0..3 of every platform message the churn phase's host threads deliver ("HOST").
constexpr uint32_t kHostStamp = 0x54534F48;

// The header and the sequence number right after it: what the peer compares at a hand-back.
constexpr int32_t kChurnHeadLength = static_cast<int32_t>(sizeof(MsgHeader) + sizeof(int64_t));
constexpr int32_t kChurnMaxLength = ORVANE_BUFFER_SIZE;

int32_t ChurnCommandType(int64_t sequence);
int32_t ChurnCommandLength(int64_t sequence);
// True for every type that ChurnCommandType gives, and no other.
bool IsChurnCommandType(int32_t type);

// Writes the ChurnCommandLength(sequence) bytes of the command as the peer sends it, with 0 in
// both module fields; out holds at least kChurnMaxLength bytes. Returns the length.
int32_t BuildChurnCommand(int64_t sequence, uint8_t* out);
// A 64-bit hash of length bytes (FNV-1a), by which the peer and the sink name the same bytes.
uint64_t HashBytes(const uint8_t* bytes, size_t length);

// Puts the module's stamp (from this module, to the Orvane client) into a message's header, as
// the module does to every command it posts.
void StampPostedHeader(uint8_t* message);

}  // namespace stress
