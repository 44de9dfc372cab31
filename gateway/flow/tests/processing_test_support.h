// What the processing tests share with the test doubles of the gateway
// parts that inbound and outbound processing call (gateway/tests/
// processing_*_double.cpp): the gateway state the doubles answer. The
// handler batch, the in-progress lists and the MAPI helpers are the real
// ones.
#pragma once

#include <string>

#include "gateway/flow/processing_parts.h"

namespace processing_test {

struct GatewayState {
  std::string inboundDirectory;
  std::string outboundDirectory;
  ULONG inboundPacing = 0;
  ULONG outboundPacing = 0;
  std::string addrType = "ZEL";
  std::string postmasterName = "Postmaster";
  std::string postmasterAddress = "POSTMASTER";
  std::u16string inboundPoint = u"ZEL-IN";
  std::u16string outboundPoint = u"ZEL-OUT";
  HANDLE eventSource = nullptr;
  std::string localDomain = "C=US;A= ;P=ORG;";
  std::string siteDn = "/o=ORG/ou=SITE";
  ULONG mtsCounter = 0;
};

GatewayState& State();
// Puts the doubles in the processing's table of the rest of the gateway
// (processing_parts.h): the state above, a clock-free MTS identifier, no
// domain check, and mapping that leaves the rows as they are.
void UseDoubles();
void FillMappingDoubles(ProcessingParts* parts);
bool IsListed(InProgressList* list, const std::string& key);
void ClearLists();

}  // namespace processing_test
