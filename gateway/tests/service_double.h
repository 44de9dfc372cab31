// Test doubles of the MAPI start and stop and of the message flow, which
// the service frame's tests link in place of the stand-ins.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/errors.h"
#include "platform/win32/types.h"

struct GatewayDouble {
  HRESULT startResult = S_OK;  // of HrStartGateway
  bool fatalInMain = false;    // GatewayMain sets 1359 and asks for the stop
  bool throwInMain = false;
  std::mutex lock;
  std::vector<std::string> calls;
  std::string serviceName;
  void* window = nullptr;

  void Reset();
  void Record(const std::string& call);
  std::vector<std::string> Calls();
};

GatewayDouble& Double();
