// Test doubles of the gateway service state, the in-progress lists and the
// MTS identifier for the processing tests; they go when the real parts land.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <map>
#include <string>

#include "gateway/flow/tests/processing_test_support.h"

struct InProgressList {
  std::mutex lock;
  std::map<std::string, ListItem*> keys;  // upper-cased key: the listed item
};
struct ListItem {
  std::string key;
};

namespace {
InProgressList gInbound;
InProgressList gOutbound;
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

namespace processing_test {
GatewayState& State() {
  static GatewayState state;
  return state;
}
bool IsListed(InProgressList* list, const std::string& key) {
  std::lock_guard<std::mutex> hold(list->lock);
  return list->keys.count(Upper(key)) != 0;
}
void ClearLists() {
  for (InProgressList* list : {&gInbound, &gOutbound}) {
    std::lock_guard<std::mutex> hold(list->lock);
    for (auto& [key, item] : list->keys) delete item;
    list->keys.clear();
  }
}
}  // namespace processing_test

using processing_test::State;

InProgressList* GetInboundList() { return &gInbound; }
InProgressList* GetOutboundList() { return &gOutbound; }
HANDLE GetGatewayEventSource() { return State().eventSource; }
LPCSTR GetInboundDirectory() { return State().inboundDirectory.c_str(); }
LPCSTR GetOutboundDirectory() { return State().outboundDirectory.c_str(); }
ULONG GetInboundPacing() { return State().inboundPacing; }
ULONG GetOutboundPacing() { return State().outboundPacing; }
LPSTR GetGatewayAddressType() { return State().addrType.data(); }
LPCWSTR GetInboundConversionPoint() { return State().inboundPoint.c_str(); }
LPCWSTR GetOutboundConversionPoint() { return State().outboundPoint.c_str(); }
LPCSTR GetLocalX400Domain() { return State().localDomain.c_str(); }
ULONG NextMtsIdCounter() { return ++State().mtsCounter; }

HRESULT HrAddListItem(InProgressList* list, LPCSTR key, ListItem** item) {
  std::lock_guard<std::mutex> hold(list->lock);
  std::string upper = Upper(key);
  if (list->keys.count(upper)) return 0x800B0003;
  *item = new ListItem{key};
  list->keys[upper] = *item;
  return S_OK;
}

HRESULT HrRemoveListItem(InProgressList* list, ListItem* item) {
  std::lock_guard<std::mutex> hold(list->lock);
  auto found = list->keys.find(Upper(item->key));
  bool listed = found != list->keys.end() && found->second == item;
  if (listed) list->keys.erase(found);
  delete item;
  return listed ? S_OK : 0x800B0001;
}

// The identifier's shape without the clock: domain;L=name-stamp-counter.
HRESULT HrBuildMtsId(LPCSTR localDomain, LPCSTR serviceName, ULONG counter, LPSTR buffer) {
  std::snprintf(buffer, 80, "%s;L=%.7s-19971021150659Z-%08lx", localDomain, serviceName,
                static_cast<unsigned long>(counter));
  return S_OK;
}

// The messages of these tests carry no foreign identifiers to remove.
HRESULT HrCheckDomainProps(LPMESSAGE) { return S_OK; }
