// The decoders of what a client sends the System Attendant over arbitrary
// bytes: the PDU, then the stub data of procedures 2 and 5 in the PDU's
// data representation (and, for the stub decoders alone, the whole input
// as stub data either way round).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sarpc/pdu.h"
#include "platform/sarpc/system_attendant.h"

namespace {

void DecodeStub(const std::string& stub, const zel::sarpc::DataRep& rep) {
  std::vector<std::u16string> types;
  DWORD flag = 0, a = 0, b = 0;
  zel::sarpc::DecodeProxyRequest(stub, rep, &types, &flag);
  zel::sarpc::DecodeRebuildRequest(stub, rep, &a, &b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const BYTE> bytes(data, size);
  zel::sarpc::Pdu pdu;
  if (zel::sarpc::DecodePdu(bytes, &pdu) == RPC_S_OK) {
    if (pdu.type == zel::sarpc::PduType::kRequest) DecodeStub(pdu.stub, pdu.rep);
    // What decodes must encode again.
    std::string again = zel::sarpc::EncodePdu(pdu);
    (void)again;
  }
  std::string stub(reinterpret_cast<const char*>(data), size);
  DecodeStub(stub, {false, 0, 0});
  DecodeStub(stub, {true, 0, 0});
  return 0;
}
