// Test doubles of the gateway's start and stop and of the message flow's
// worker body, which the service frame's tests and their double of the
// program put in the service frame's table (gateway_entries.h).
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

  void Reset();  // and puts the doubles in place
  void Record(const std::string& call);
  std::vector<std::string> Calls();
};

GatewayDouble& Double();
// Puts the doubles in place (Reset does too).
void UseGatewayDoubles();
