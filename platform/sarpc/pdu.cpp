// The protocol data units, field by field.
#include "platform/sarpc/pdu.h"

#include "platform/sarpc/ndr.h"

namespace zel::sarpc {
namespace {

// Turns a Pdu into its bytes and back, one switch per direction, so a change to a body's layout
// has to be made in both. Encoding writes the header with zero lengths and patches them once the
// body and verifier are in place. Decoding checks the header, cuts the verifier off the body and
// then reads fields without testing each one, relying on the reader's sticky failure and a final
// check that nothing is left over.
constexpr size_t kVerifierHeader = 8;

void PutSyntax(NdrWriter& w, const RPC_SYNTAX_IDENTIFIER& s) {
  w.PutUuid(s.SyntaxGUID);
  w.Put16(s.SyntaxVersion.MajorVersion);
  w.Put16(s.SyntaxVersion.MinorVersion);
}

RPC_SYNTAX_IDENTIFIER GetSyntax(NdrReader& r) {
  RPC_SYNTAX_IDENTIFIER s{};
  s.SyntaxGUID = r.GetUuid();
  s.SyntaxVersion.MajorVersion = r.Get16();
  s.SyntaxVersion.MinorVersion = r.Get16();
  return s;
}

BYTE PackedRep(const DataRep& rep) {
  // Little-endian with ASCII gives 0x10, big-endian with EBCDIC 0x01.
  return static_cast<BYTE>((rep.bigEndian ? 0x00 : 0x10) | (rep.characters & 0x0F));
}

}  // namespace

std::string EncodePdu(const Pdu& pdu) {
  NdrWriter w(pdu.rep.bigEndian);
  w.Put8(5);
  w.Put8(0);
  w.Put8(static_cast<BYTE>(pdu.type));
  BYTE flags = pdu.flags;
  // The flag follows hasObject, so a caller that sets an object need not set it too; the decoder
  // relies on it to know that 16 more bytes precede the stub.
  if (pdu.type == PduType::kRequest && pdu.hasObject) flags |= kObjectUuid;
  w.Put8(flags);
  w.Put8(PackedRep(pdu.rep));
  w.Put8(pdu.rep.floats);
  w.Put8(0);
  w.Put8(0);
  w.Put16(0);  // length, patched below
  w.Put16(0);  // verifier length
  w.Put32(pdu.callId);
  switch (pdu.type) {
    case PduType::kBind:
      w.Put16(kMaxFragment);
      w.Put16(kMaxFragment);
      w.Put32(0);
      w.Put8(1);
      w.Put8(0);
      w.Put16(0);
      w.Put16(pdu.contextId);
      w.Put8(1);
      w.Put8(0);
      PutSyntax(w, pdu.abstractSyntax);
      PutSyntax(w, pdu.transferSyntax);
      break;
    case PduType::kBindAck:
      w.Put16(kMaxFragment);
      w.Put16(kMaxFragment);
      w.Put32(0x1234);
      // The length 1 counts just the NUL. With the 16-byte header and 8 bytes before it, the
      // address ends at 27, so the alignment adds one zero.
      w.Put16(1);  // the secondary address: an empty string
      w.Put8(0);
      w.Align(4);
      w.Put8(1);
      w.Put8(0);
      w.Put16(0);
      w.Put16(pdu.result);
      w.Put16(pdu.reason);
      PutSyntax(w, pdu.transferSyntax);
      break;
    case PduType::kBindNak:
      w.Put16(pdu.reason);
      w.Put8(1);
      w.Put8(5);
      w.Put8(0);
      break;
    case PduType::kRequest:
      w.Put32(static_cast<DWORD>(pdu.stub.size()));
      w.Put16(pdu.contextId);
      w.Put16(pdu.opnum);
      if (pdu.hasObject) w.PutUuid(pdu.object);
      w.PutBytes(pdu.stub);
      break;
    case PduType::kResponse:
      w.Put32(static_cast<DWORD>(pdu.stub.size()));
      w.Put16(pdu.contextId);
      w.Put8(0);
      w.Put8(0);
      w.PutBytes(pdu.stub);
      break;
    case PduType::kFault:
      w.Put32(0);
      w.Put16(pdu.contextId);
      w.Put8(0);
      w.Put8(0);
      w.Put32(pdu.status);
      w.Put32(0);
      break;
  }
  if (pdu.type == PduType::kBind && pdu.authenticated) {
    // The verifier must start at a multiple of 4, and its padding count is worked out from the
    // size before aligning. A bind body ends at 16 + 56 = 72, so the count is 72 + 2 - 2 - 72 = 0.
    size_t before = w.Size();
    w.Align(4);
    w.Put8(pdu.authType);
    w.Put8(pdu.authLevel);
    w.Put8(static_cast<BYTE>(w.Size() - 2 - before));
    w.Put8(0);
    w.Put32(0);
    for (char16_t c : pdu.principal) w.Put16(c);
    // Offset 10 is the header's verifier length, in bytes and without the verifier's own 8: a
    // principal of 5 units gives 10.
    w.Patch16(10, static_cast<USHORT>(pdu.principal.size() * 2));
  }
  // Has to come last, because the length covers the verifier as well.
  w.Patch16(8, static_cast<USHORT>(w.Size()));
  return w.Bytes();
}

size_t PduLength(std::span<const BYTE> header) {
  if (header.size() < kHeaderSize || header[0] != 5) return 0;
  // The byte order must be known before the length can be read: bytes 48 00 (hex) at offset 8 mean
  // 72 in little-endian.
  bool big = (header[4] & 0xF0) == 0;
  return big ? (header[8] << 8) | header[9] : (header[9] << 8) | header[8];
}

RPC_STATUS DecodePdu(std::span<const BYTE> bytes, Pdu* pdu) {
  // The minimum size also lets bytes 4 and 5 be read directly below, before a reader exists; the
  // reader needs the byte order they give.
  if (bytes.size() < kHeaderSize || bytes.size() > kMaxPdu) return RPC_S_PROTOCOL_ERROR;
  Pdu p;
  BYTE packed = bytes[4];
  if ((packed & 0xF0) != 0x00 && (packed & 0xF0) != 0x10) return RPC_S_PROTOCOL_ERROR;
  p.rep.bigEndian = (packed & 0xF0) == 0;
  p.rep.characters = packed & 0x0F;
  p.rep.floats = bytes[5];
  NdrReader r(bytes, p.rep.bigEndian);
  if (r.Get8() != 5 || r.Get8() != 0) return RPC_S_PROTOCOL_ERROR;
  // Any byte value is accepted here; the switch's default refuses the unknown ones.
  p.type = static_cast<PduType>(r.Get8());
  p.flags = r.Get8();
  r.Skip(4);
  size_t length = r.Get16();
  size_t verifier = r.Get16();
  p.callId = r.Get32();
  // The buffer must hold exactly one PDU, and both flags must be set because fragments are not
  // reassembled.
  if (length != bytes.size() || (p.flags & (kFirstFragment | kLastFragment)) != (kFirstFragment | kLastFragment))
    return RPC_S_PROTOCOL_ERROR;
  // The body ends where the verifier starts.
  size_t bodyEnd = length;
  if (verifier != 0) {
    // Just a bind may carry a verifier, and its length must be even to hold UTF-16. The bound
    // keeps bodyEnd at or after the header, so the subtraction below can't wrap.
    if (p.type != PduType::kBind || verifier % 2 != 0 || verifier + kVerifierHeader > length - kHeaderSize)
      return RPC_S_PROTOCOL_ERROR;
    bodyEnd = length - verifier - kVerifierHeader;
  }
  // This reader starts at the header rather than after it, so that Align counts from the PDU's
  // start.
  NdrReader body(bytes.first(bodyEnd), p.rep.bigEndian);
  body.Skip(kHeaderSize);
  switch (p.type) {
    case PduType::kBind: {
      body.Skip(8);
      BYTE contexts = body.Get8();
      body.Skip(3);
      p.contextId = body.Get16();
      BYTE transfers = body.Get8();
      body.Skip(1);
      p.abstractSyntax = GetSyntax(body);
      p.transferSyntax = GetSyntax(body);
      if (contexts != 1 || transfers != 1) return RPC_S_PROTOCOL_ERROR;
      // What is left before the verifier is its padding.
      if (verifier != 0) {
        NdrReader v(bytes.subspan(bodyEnd), p.rep.bigEndian);
        p.authenticated = true;
        p.authType = v.Get8();
        p.authLevel = v.Get8();
        BYTE pad = v.Get8();
        // Passes over the zero byte and the 4-byte context id.
        v.Skip(5);
        // Whatever the two syntaxes left must be exactly the declared padding. A body that ran
        // short reports 0 remaining and may pass here; the last check catches it.
        if (pad > 3 || body.Remaining() != pad) return RPC_S_PROTOCOL_ERROR;
        for (size_t i = 0; i < verifier / 2; ++i) p.principal.push_back(static_cast<char16_t>(v.Get16()));
        if (!v.ok()) return RPC_S_PROTOCOL_ERROR;
        body.Skip(pad);
      }
      break;
    }
    case PduType::kBindAck: {
      body.Skip(8);
      USHORT address = body.Get16();
      body.Skip(address);
      body.Align(4);
      BYTE results = body.Get8();
      body.Skip(3);
      p.result = body.Get16();
      p.reason = body.Get16();
      p.transferSyntax = GetSyntax(body);
      if (results != 1) return RPC_S_PROTOCOL_ERROR;
      break;
    }
    case PduType::kBindNak:
      p.reason = body.Get16();
      // The list of supported versions is dropped, so its length doesn't matter.
      body.Skip(body.Remaining());
      break;
    case PduType::kRequest:
      body.Skip(4);
      p.contextId = body.Get16();
      p.opnum = body.Get16();
      p.hasObject = (p.flags & kObjectUuid) != 0;
      if (p.hasObject) p.object = body.GetUuid();
      // The stub is everything left; the allocation hint skipped above is not compared with it.
      p.stub = body.GetBytes(body.Remaining());
      break;
    case PduType::kResponse:
      body.Skip(4);
      p.contextId = body.Get16();
      body.Skip(2);
      p.stub = body.GetBytes(body.Remaining());
      break;
    case PduType::kFault:
      body.Skip(4);
      p.contextId = body.Get16();
      body.Skip(2);
      p.status = body.Get32();
      body.Skip(4);
      break;
    default:
      return RPC_S_PROTOCOL_ERROR;
  }
  // Short reads gave zeros until now and are refused here. Both tests are needed, since
  // Remaining() is also 0 after a failure. The caller's Pdu is written after this point, so an
  // error leaves it as it was.
  if (!body.ok() || body.Remaining() != 0) return RPC_S_PROTOCOL_ERROR;
  *pdu = std::move(p);
  return RPC_S_OK;
}

}  // namespace zel::sarpc
