// The calls through which the install and remove flows change the machine:
// the installation library, the System Attendant client and the setup
// program's own helpers. The flows make every such call through this one
// table, so that a test can make any step fail and watch what the flow
// does then; a run of the program never changes it.
#pragma once

#include "setupapi/exchinst/exchinst.h"
#include "setupapi/exchinst/sa_client.h"
#include "setupapi/system_helpers.h"

namespace zel::setup {

struct SetupCalls {
  decltype(&HrInstallService) installService = &HrInstallService;
  decltype(&HrRemoveService) removeService = &HrRemoveService;
  decltype(&HrAdminExtensionExists) adminExtensionExists = &HrAdminExtensionExists;
  decltype(&HrGetAdminExtensionVersion) getAdminExtensionVersion = &HrGetAdminExtensionVersion;
  decltype(&HrRemoveAdminExtension) removeAdminExtension = &HrRemoveAdminExtension;
  decltype(&HrInstallAdminExtension) installAdminExtension = &HrInstallAdminExtension;
  decltype(&HrAddressTypeExists) addressTypeExists = &HrAddressTypeExists;
  decltype(&HrGetAddressTypeVersion) getAddressTypeVersion = &HrGetAddressTypeVersion;
  decltype(&HrRemoveAddressType) removeAddressType = &HrRemoveAddressType;
  decltype(&HrInstallAddressType) installAddressType = &HrInstallAddressType;
  decltype(&HrAddressTemplateExists) addressTemplateExists = &HrAddressTemplateExists;
  decltype(&HrRemoveAddressTemplate) removeAddressTemplate = &HrRemoveAddressTemplate;
  decltype(&HrInstallAddressTemplate) installAddressTemplate = &HrInstallAddressTemplate;
  decltype(&HrInstallGatewayProxy) installGatewayProxy = &HrInstallGatewayProxy;
  decltype(&HrSetGatewayBit) setGatewayBit = &HrSetGatewayBit;
  decltype(&FRegisterEventSource) registerEventSource = &FRegisterEventSource;
  decltype(&StartProxyGeneration) startProxyGeneration = &StartProxyGeneration;
  decltype(&GetProxyGenerationProgress) getProxyGenerationProgress = &GetProxyGenerationProgress;
  decltype(&HrGatewayExists) gatewayExists = &HrGatewayExists;
  decltype(&HrRemoveGateway) removeGateway = &HrRemoveGateway;
  decltype(&HrInstallGateway) installGateway = &HrInstallGateway;
  decltype(&RebuildRoutingTable) rebuildRoutingTable = &RebuildRoutingTable;
  decltype(&HrInstallMessageConverter) installMessageConverter = &HrInstallMessageConverter;
  decltype(&HrRemoveMessageConverter) removeMessageConverter = &HrRemoveMessageConverter;
  decltype(&HrInstallServicePerfMon) installServicePerfMon = &HrInstallServicePerfMon;
  decltype(&HrRemoveServicePerfMon) removeServicePerfMon = &HrRemoveServicePerfMon;
  decltype(&HrRemoveRegistry) removeRegistry = &HrRemoveRegistry;
  decltype(&FRunLodctr) runLodctr = &FRunLodctr;
  decltype(&FRunUnlodctr) runUnlodctr = &FRunUnlodctr;
  decltype(&FStopService) stopService = &FStopService;
};

SetupCalls& Calls();
// Every call back to the real one.
void ResetSetupCalls();

// The pause between two progress reads of the proxy generation (1,000 ms;
// tests shorten it).
void SetProxyProgressPause(DWORD milliseconds);
DWORD ProxyProgressPause();

}  // namespace zel::setup
