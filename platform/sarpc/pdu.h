// The connection-oriented protocol data units that carry a call between
// the run time's client and a server, each one fragment long.
//
// Common header, 16 bytes:
//   offset 0   1  version 5          offset 1   1  minor version 0
//   offset 2   1  type (below)       offset 3   1  flags: 0x01 first
//                                                fragment, 0x02 last, 0x80
//                                                object UUID present
//   offset 4   4  data representation: byte 0 high nibble 1 little-endian
//                 or 0 big-endian integers, low nibble 0 ASCII or 1 EBCDIC
//                 characters; byte 1 the float format (0 IEEE); 2 zeros
//   offset 8   2  the PDU's length     offset 10  2  the verifier's length
//   offset 12  4  call identifier
// Then, by type (every integer in the PDU's data representation):
//   bind 11       2 max transmit, 2 max receive, 4 association group,
//                 1 context count (1), 3 zeros, 2 context id, 1 transfer
//                 syntax count (1), 1 zero, 20 abstract syntax (UUID, 2
//                 major, 2 minor version), 20 transfer syntax
//   bind ack 12   2 max transmit, 2 max receive, 4 association group,
//                 2 length and the secondary address with its NUL, zeros to
//                 a multiple of 4, 1 result count (1), 3 zeros, 2 result (0
//                 accepted, 2 refused), 2 reason (1 interface, 2 transfer
//                 syntax not served), 20 transfer syntax
//   bind nak 13   2 reason (8: authentication type not recognised), 1
//                 version count (1), 1 version 5, 1 minor version 0
//   request 0     4 allocation hint, 2 context id, 2 procedure number,
//                 16 object UUID when flagged, the stub data
//   response 2    4 allocation hint, 2 context id, 1 cancel count, 1 zero,
//                 the stub data
//   fault 3       4 allocation hint, 2 context id, 1 cancel count, 1 zero,
//                 4 status, 4 zeros
// A bind ends with an authentication verifier, at a multiple of 4 from
// the PDU's start: 1 type (10 Windows NT), 1 level, 1 padding length, 1
// zero, 4 context id, then the server principal as UTF-16 without NUL; its
// length (the verifier less its 8 bytes) is the header's verifier length.
#pragma once

#include <span>
#include <string>

#include "platform/sarpc/rpc.h"
#include "platform/win32/types.h"

namespace zel::sarpc {

enum class PduType : BYTE {
  kRequest = 0,
  kResponse = 2,
  kFault = 3,
  kBind = 11,
  kBindAck = 12,
  kBindNak = 13,
};

inline constexpr BYTE kFirstFragment = 0x01;
inline constexpr BYTE kLastFragment = 0x02;
inline constexpr BYTE kObjectUuid = 0x80;
inline constexpr size_t kHeaderSize = 16;
inline constexpr size_t kMaxPdu = 65536;
inline constexpr USHORT kMaxFragment = 5840;

inline constexpr USHORT kResultAccepted = 0;
inline constexpr USHORT kResultRefused = 2;
inline constexpr USHORT kReasonInterface = 1;
inline constexpr USHORT kReasonTransferSyntax = 2;
inline constexpr USHORT kNakAuthenticationType = 8;

struct DataRep {
  bool bigEndian = false;
  BYTE characters = 0;  // 0 ASCII, 1 EBCDIC
  BYTE floats = 0;      // 0 IEEE
};

struct Pdu {
  PduType type = PduType::kRequest;
  BYTE flags = kFirstFragment | kLastFragment;
  DataRep rep;
  DWORD callId = 0;
  // bind
  RPC_SYNTAX_IDENTIFIER abstractSyntax{};
  RPC_SYNTAX_IDENTIFIER transferSyntax{};
  USHORT contextId = 0;
  bool authenticated = false;
  BYTE authType = 0, authLevel = 0;
  std::u16string principal;
  // bind ack (result, reason) and bind nak (reason)
  USHORT result = 0, reason = 0;
  // request
  USHORT opnum = 0;
  bool hasObject = false;
  GUID object{};
  // fault
  DWORD status = 0;
  // request and response
  std::string stub;
};

// The PDU's bytes; the header's lengths are filled in.
std::string EncodePdu(const Pdu& pdu);
// RPC_S_OK, or RPC_S_PROTOCOL_ERROR for anything not laid out as above
// (another version, a fragment that is not the whole call, lengths that do
// not add up, a type not listed).
RPC_STATUS DecodePdu(std::span<const BYTE> bytes, Pdu* pdu);
// The whole length a PDU says it has, from its first 16 bytes; 0 when they
// are no header.
size_t PduLength(std::span<const BYTE> header);

}  // namespace zel::sarpc
