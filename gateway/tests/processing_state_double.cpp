// Test doubles of the gateway service state and the MTS identifier for the
// processing tests; the in-progress lists are real ones with locks of
// their own, so that the tests need no gateway start.
#include <cstdio>

#include "gateway/flow/tests/processing_test_support.h"
#include "platform/win32/errors.h"
#include "platform/win32/sync.h"

namespace {

struct TestLists {
  CRITICAL_SECTION inboundLock;
  CRITICAL_SECTION outboundLock;
  InProgressList inbound;
  InProgressList outbound;
  TestLists() : inbound{&inboundLock, nullptr}, outbound{&outboundLock, nullptr} {
    InitializeCriticalSection(&inboundLock);
    InitializeCriticalSection(&outboundLock);
  }
  ~TestLists() {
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
GatewayState& State() {
  static GatewayState state;
  return state;
}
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

using processing_test::State;

InProgressList* GetInboundList() { return &Lists().inbound; }
InProgressList* GetOutboundList() { return &Lists().outbound; }
HANDLE GetGatewayEventSource() { return State().eventSource; }
LPCSTR GetInboundDirectory() { return State().inboundDirectory.c_str(); }
LPCSTR GetOutboundDirectory() { return State().outboundDirectory.c_str(); }
ULONG GetInboundPacing() { return State().inboundPacing; }
ULONG GetOutboundPacing() { return State().outboundPacing; }
LPSTR GetGatewayAddressType() { return State().addrType.data(); }
LPCSTR GetPostmasterName() { return State().postmasterName.c_str(); }
LPCSTR GetPostmasterAddress() { return State().postmasterAddress.c_str(); }
LPCWSTR GetInboundConversionPoint() { return State().inboundPoint.c_str(); }
LPCWSTR GetOutboundConversionPoint() { return State().outboundPoint.c_str(); }
LPCSTR GetGatewaySiteDn() { return State().siteDn.c_str(); }
LPCSTR GetLocalX400Domain() { return State().localDomain.c_str(); }
ULONG UlNextMtsIdCounter() { return ++State().mtsCounter; }

// The identifier's shape without the clock: domain;L=name-stamp-counter.
HRESULT HrBuildMtsId(LPCSTR localDomain, LPCSTR serviceName, ULONG counter, LPSTR buffer) {
  std::snprintf(buffer, 80, "%s;L=%.7s-19971021150659Z-%08lx", localDomain, serviceName,
                static_cast<unsigned long>(counter));
  return S_OK;
}

// The messages of these tests carry no foreign identifiers to remove.
HRESULT HrCheckDomainProps(LPMESSAGE) { return S_OK; }
