// Binding handles of the run time (private to platform/sarpc): what a
// handle holds and how the call code finds it.
#pragma once

#include <optional>
#include <string>

#include "platform/sarpc/rpc.h"

namespace zel::sarpc {

struct BindingData {
  std::u16string objectUuid, protseq, networkAddress, endpoint, options;
  bool authSet = false;
  std::u16string principal;
  ULONG level = RPC_C_AUTHN_LEVEL_NONE;
  ULONG service = RPC_C_AUTHN_NONE;
};

// A copy of what the handle holds; nullopt for a handle the run time did
// not give out (or freed).
std::optional<BindingData> FindBinding(RPC_BINDING_HANDLE binding);
// Records the endpoint resolved for a handle.
void SetBindingEndpoint(RPC_BINDING_HANDLE binding, std::u16string_view endpoint);
// True when a network address (leading backslashes allowed) names this
// computer or is empty.
bool FLocalAddress(std::u16string_view address);

}  // namespace zel::sarpc
