// The message flow's entries for the runtime's tests, which start and stop
// the gateway without carrying any mail: put in the service frame's table
// (gateway_entries.h) for every test of the program.
#include <gtest/gtest.h>

#include "gateway/gateway_entries.h"
#include "platform/win32/errors.h"

namespace {

HRESULT NoInit() { return S_OK; }
void NoMain() {}
HRESULT NoShutdown() { return S_OK; }

class NoFlow : public ::testing::Environment {
 public:
  void SetUp() override {
    static GatewayEntries entries = GatewayEntriesInUse();
    entries.HrGatewayInit = NoInit;
    entries.GatewayMain = NoMain;
    entries.HrGatewayShutdown = NoShutdown;
    UseGatewayEntries(&entries);
  }
};

const auto* const kNoFlow = ::testing::AddGlobalTestEnvironment(new NoFlow);

}  // namespace
