// The gateway as the service frame runs it (gateway_entries.h).
#include "gateway/gateway_entries.h"

#include <atomic>

#include "gateway/gateway_flow.h"
#include "gateway/gateway_mapi.h"

namespace {

// Sends the service frame's calls through one atomic pointer to a table, initially that of the
// real functions.
constexpr GatewayEntries kGateway = {HrStartGateway, HrStopGateway, GetMailHandlerThread, GetFileHandlerThread,
                                     HrGatewayInit,  GatewayMain,   HrGatewayShutdown};

std::atomic<const GatewayEntries*> g_entries{&kGateway};

}  // namespace

const GatewayEntries& GatewayEntriesInUse() { return *g_entries.load(); }

// Keeps only the pointer, so the table must stay alive until it is replaced.
void UseGatewayEntries(const GatewayEntries* entries) { g_entries.store(entries != nullptr ? entries : &kGateway); }
