// Test doubles of the gateway service state and the MTS identifier for the
// processing tests; the in-progress lists are real ones with locks of
// their own, so that the tests need no gateway start.
#include <cstdio>

#include "gateway/flow/tests/processing_test_support.h"
#include "platform/win32/errors.h"
#include "platform/win32/sync.h"

namespace {

// Each list points at the lock beside it, so the object must stay where it was built: a copy would
// still use the first one's locks. Lists() therefore hands out references to a single static
// instance.
struct TestLists {
  CRITICAL_SECTION inboundLock;
  CRITICAL_SECTION outboundLock;
  InProgressList inbound;
  InProgressList outbound;
  // The lists take the addresses of locks not yet initialized. That works because only the
  // addresses are stored, and the body makes the locks usable before anyone can reach the lists.
  TestLists() : inbound{&inboundLock, nullptr}, outbound{&outboundLock, nullptr} {
    InitializeCriticalSection(&inboundLock);
    InitializeCriticalSection(&outboundLock);
  }
  ~TestLists() {
    // The items go first, while the locks of their lists still exist.
    FreeListItems(&inbound);
    FreeListItems(&outbound);
    DeleteCriticalSection(&inboundLock);
    DeleteCriticalSection(&outboundLock);
  }
};

TestLists& Lists() {
  static TestLists lists;
  return lists;
}

}  // namespace

namespace processing_test {
// The tests write this one object and the accessors below read it afresh on each call, so a change
// shows at the next call without installing the doubles again.
GatewayState& State() {
  static GatewayState state;
  return state;
}
// The lock is held across the lookup because another thread may be adding or removing items. The
// item found is not used after the lock is released.
bool IsListed(InProgressList* list, const std::string& key) {
  EnterCriticalSection(list->lock);
  InProgressItem* item = nullptr;
  bool listed = HrFindListItem(list, key.c_str(), &item) == S_OK;
  LeaveCriticalSection(list->lock);
  return listed;
}
void ClearLists() {
  FreeListItems(&Lists().inbound);
  FreeListItems(&Lists().outbound);
}
}  // namespace processing_test

namespace {

using processing_test::State;

InProgressList* InboundList() { return &Lists().inbound; }
InProgressList* OutboundList() { return &Lists().outbound; }
HANDLE EventSource() { return State().eventSource; }
// The pointer is good only until the string in the state is changed, as for the other string
// accessors here.
LPCSTR InboundDirectory() { return State().inboundDirectory.c_str(); }
LPCSTR OutboundDirectory() { return State().outboundDirectory.c_str(); }
ULONG InboundPacing() { return State().inboundPacing; }
ULONG OutboundPacing() { return State().outboundPacing; }
LPSTR AddressType() { return State().addrType.data(); }
LPCSTR PostmasterName() { return State().postmasterName.c_str(); }
LPCSTR PostmasterAddress() { return State().postmasterAddress.c_str(); }
LPCWSTR InboundPoint() { return State().inboundPoint.c_str(); }
LPCWSTR OutboundPoint() { return State().outboundPoint.c_str(); }
LPCSTR SiteDn() { return State().siteDn.c_str(); }
LPCSTR LocalDomain() { return State().localDomain.c_str(); }
// Counts up before returning, so a counter of 0 gives 1 first.
ULONG NextMtsIdCounter() { return ++State().mtsCounter; }

// The identifier's shape without the clock: domain;L=name-stamp-counter.
HRESULT BuildMtsId(LPCSTR localDomain, LPCSTR serviceName, ULONG counter, LPSTR buffer) {
  // The caller's buffer must hold 80 bytes. The service name is cut to 7 characters and the
  // counter padded to 8 hex digits: "GATEWAY01" with 26 gives "GATEWAY" and "0000001a". All but
  // the domain takes 35 characters, which leaves 44 for the domain.
  std::snprintf(buffer, 80, "%s;L=%.7s-19971021150659Z-%08lx", localDomain, serviceName,
                static_cast<unsigned long>(counter));
  return S_OK;
}

// The messages of these tests carry no foreign identifiers to remove.
HRESULT CheckDomainProps(LPMESSAGE) { return S_OK; }

}  // namespace

namespace processing_test {
void UseDoubles() {
  // Copied from the parts in use on the first call only, so functions without a double keep their
  // real version. It is static because its address is handed on below and must stay valid after
  // the return.
  static ProcessingParts parts = ProcessingPartsInUse();
  parts.GetInboundList = InboundList;
  parts.GetOutboundList = OutboundList;
  parts.GetGatewayEventSource = EventSource;
  parts.GetInboundDirectory = InboundDirectory;
  parts.GetOutboundDirectory = OutboundDirectory;
  parts.GetInboundPacing = InboundPacing;
  parts.GetOutboundPacing = OutboundPacing;
  parts.GetGatewayAddressType = AddressType;
  parts.GetPostmasterName = PostmasterName;
  parts.GetPostmasterAddress = PostmasterAddress;
  parts.GetInboundConversionPoint = InboundPoint;
  parts.GetOutboundConversionPoint = OutboundPoint;
  parts.GetGatewaySiteDn = SiteDn;
  parts.GetLocalX400Domain = LocalDomain;
  parts.UlNextMtsIdCounter = NextMtsIdCounter;
  parts.HrBuildMtsId = BuildMtsId;
  parts.HrCheckDomainProps = CheckDomainProps;
  FillMappingDoubles(&parts);
  UseProcessingParts(&parts);
}
}  // namespace processing_test
