// Conformance: the protocol data units byte by byte, and what the decoder
// refuses.
#include "platform/sarpc/pdu.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sarpc/ndr.h"
#include "platform/sarpc/system_attendant.h"

using namespace std::string_literals;
using zel::sarpc::AsBytes;
using zel::sarpc::Pdu;
using zel::sarpc::PduType;

namespace {

// Compares the wire format with byte strings written out by hand: EncodePdu must produce them
// exactly, and DecodePdu must read them back into the same fields. Malformed units are made by
// changing one byte of a good one, so a refusal can be laid to that byte alone. The last test does
// the same for the NDR stubs that travel inside requests. The two constants are 20-byte syntax
// identifiers, a UUID with its first three fields little-endian and then a version, which the bind
// test joins between header and verifier.
const std::string kSaSyntax = "\xC0\x6E\x9D\x46\x87\x0D\xCE\x11\xB1\x3F\x00\xAA\x00\x3B\xAC\x6C\x10\x00\x00\x00"s;
const std::string kNdrSyntax = "\x04\x5D\x88\x8A\xEB\x1C\xC9\x11\x9F\xE8\x08\x00\x2B\x10\x48\x60\x02\x00\x00\x00"s;

}  // namespace

TEST(Pdu, ABindWithItsVerifier) {
  Pdu bind;
  bind.type = PduType::kBind;
  bind.callId = 1;
  bind.abstractSyntax = zel::sarpc::kSystemAttendantInterface;
  bind.transferSyntax = kNdrTransferSyntax;
  bind.authenticated = true;
  bind.authType = 10;
  bind.authLevel = 6;
  bind.principal = u"SA";
  // The length field 0x54 is 84: 32 bytes before the syntaxes, 40 for both syntaxes, 8 for the
  // verifier's head and 4 for "SA" in UTF-16. The literal is split before A because a hex escape
  // takes every hex digit that follows, so \x00 would swallow the letter.
  const std::string expected =
      "\x05\x00\x0B\x03\x10\x00\x00\x00\x54\x00\x04\x00\x01\x00\x00\x00"s
      "\xD0\x16\xD0\x16\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x01\x00"s +
      kSaSyntax + kNdrSyntax +
      "\x0A\x06\x00\x00\x00\x00\x00\x00S\x00"
      "A\x00"s;
  EXPECT_EQ(zel::sarpc::EncodePdu(bind), expected);
  Pdu back;
  ASSERT_EQ(zel::sarpc::DecodePdu(AsBytes(expected), &back), RPC_S_OK);
  EXPECT_EQ(back.type, PduType::kBind);
  EXPECT_TRUE(back.authenticated);
  EXPECT_EQ(back.authLevel, 6);
  EXPECT_EQ(back.principal, u"SA");
  EXPECT_TRUE(back.abstractSyntax.SyntaxGUID == zel::sarpc::kSystemAttendantInterface.SyntaxGUID);
  EXPECT_EQ(back.abstractSyntax.SyntaxVersion.MajorVersion, 16);
}

TEST(Pdu, ARequestAndABigEndianResponse) {
  Pdu request;
  request.type = PduType::kRequest;
  request.callId = 2;
  request.opnum = 2;
  request.stub = "\x01\x00\x00\x00\x01\x00\x00\x00"s;
  EXPECT_EQ(zel::sarpc::EncodePdu(request),
            "\x05\x00\x00\x03\x10\x00\x00\x00\x20\x00\x00\x00\x02\x00\x00\x00"s
            "\x08\x00\x00\x00\x00\x00\x02\x00\x01\x00\x00\x00\x01\x00\x00\x00"s);

  // Byte 4 is 0 instead of 0x10, which puts the high byte first: 00 1C is the length 28 (16 of
  // header, 8 of response fields, 4 of stub), and the call id and the stub's value follow the same
  // order.
  const std::string response =
      "\x05\x00\x02\x03\x00\x00\x00\x00\x00\x1C\x00\x00\x00\x00\x00\x02"s
      "\x00\x00\x00\x04\x00\x00\x00\x00\x00\x00\x00\x05"s;
  Pdu back;
  ASSERT_EQ(zel::sarpc::DecodePdu(AsBytes(response), &back), RPC_S_OK);
  EXPECT_EQ(back.type, PduType::kResponse);
  EXPECT_TRUE(back.rep.bigEndian);
  EXPECT_EQ(back.callId, 2u);
  zel::sarpc::NdrReader r(AsBytes(back.stub), back.rep.bigEndian);
  EXPECT_EQ(r.Get32(), 5u);
  EXPECT_EQ(zel::sarpc::PduLength(AsBytes(response)), 28u);
}

TEST(Pdu, WhatIsNoPduIsAProtocolError) {
  const std::string good =
      "\x05\x00\x03\x03\x10\x00\x00\x00\x20\x00\x00\x00\x02\x00\x00\x00"s
      "\x00\x00\x00\x00\x00\x00\x00\x00\xF4\x06\x00\x00\x00\x00\x00\x00"s;
  Pdu fault;
  ASSERT_EQ(zel::sarpc::DecodePdu(AsBytes(good), &fault), RPC_S_OK);
  EXPECT_EQ(fault.status, 1780u);
  // Each row changes one byte of the 32-byte fault. Flags 1 lack the last-fragment bit, 0x1F
  // claims 31 bytes where 32 are present, and 0x20 has neither 0 nor 1 in the half byte that gives
  // the integer order.
  const struct {
    const char* what;
    size_t at;
    char value;
  } damage[] = {{"version 4", 0, 4},
                {"minor version 1", 1, 1},
                {"type 9", 2, 9},
                {"not the last fragment", 3, 1},
                {"length too short", 8, 0x1F},
                {"verifier on a fault", 10, 4},
                {"integers neither way", 4, 0x20}};
  for (const auto& d : damage) {
    std::string bytes = good;
    bytes[d.at] = d.value;
    EXPECT_EQ(zel::sarpc::DecodePdu(AsBytes(bytes), &fault), RPC_S_PROTOCOL_ERROR) << d.what;
  }
  // The 16-byte header is whole here, but its length field still says 32.
  EXPECT_EQ(zel::sarpc::DecodePdu(AsBytes(good.substr(0, 20)), &fault), RPC_S_PROTOCOL_ERROR);
}

TEST(Ndr, ProxyGenerationRequestAsTheServerReadsIt) {
  // Offsets, which the cuts below rely on: 0 count, 4 array conformance, 8 pointer, 12 string
  // maximum, 16 string offset, 20 actual length, 24 to 31 the characters with their NUL, 32 the
  // flag. The string has 4 units, 8 bytes, so no padding comes before the flag.
  const std::string stub =
      "\x01\x00\x00\x00\x01\x00\x00\x00\x00\x00\x02\x00"s
      "\x04\x00\x00\x00\x00\x00\x00\x00\x04\x00\x00\x00Z\x00"
      "E\x00"
      "L\x00\x00\x00"s
      "\x01\x00\x00\x00"s;
  std::vector<std::u16string> types;
  DWORD flag = 0;
  ASSERT_EQ(zel::sarpc::DecodeProxyRequest(stub, {}, &types, &flag), RPC_S_OK);
  EXPECT_EQ(types, std::vector<std::u16string>{u"ZEL"});
  EXPECT_EQ(flag, 1u);
  const struct {
    const char* what;
    std::string bytes;
  } bad[] = {
      {"conformance differs", "\x01\x00\x00\x00\x02\x00\x00\x00"s + stub.substr(8)},
      {"offset not 0", stub.substr(0, 16) + "\x01\x00\x00\x00"s + stub.substr(20)},
      {"no final NUL", stub.substr(0, 30) + "X\x00"s + stub.substr(32)},
      {"actual above maximum", stub.substr(0, 20) + "\x05\x00\x00\x00"s + stub.substr(24)},
      {"flag missing", stub.substr(0, 32)},
      {"bytes after the flag", stub + "\x00"s},
      {"count beyond the bytes", "\xFF\xFF\x00\x00\xFF\xFF\x00\x00"s},
  };
  for (const auto& b : bad)
    EXPECT_EQ(zel::sarpc::DecodeProxyRequest(b.bytes, {}, &types, &flag), RPC_X_BAD_STUB_DATA) << b.what;
  DWORD a = 0, c = 0;
  // The same decoder with a big-endian data representation; read the other way, 00 00 00 01 would
  // be 0x01000000.
  EXPECT_EQ(zel::sarpc::DecodeRebuildRequest("\x00\x00\x00\x01\x00\x00\x00\x02"s, {true, 0, 0}, &a, &c), RPC_S_OK);
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(c, 2u);
}
