// The parts the processing calls (processing_parts.h).
#include "gateway/flow/processing_parts.h"

#include <atomic>

namespace {

// The entries are matched to the members of ProcessingParts by position alone. Two neighbours of
// the same signature, such as GetInboundList and GetOutboundList, would compile just as well if
// swapped.
constexpr ProcessingParts kGatewayParts = {
    GetInboundList,           GetOutboundList,         GetGatewayEventSource,     GetInboundDirectory,
    GetOutboundDirectory,     GetInboundPacing,        GetOutboundPacing,         GetGatewayAddressType,
    GetPostmasterName,        GetPostmasterAddress,    GetInboundConversionPoint, GetOutboundConversionPoint,
    GetGatewaySiteDn,         GetLocalX400Domain,      UlNextMtsIdCounter,        HrBuildMtsId,
    HrCheckDomainProps,       HrCreateOneOffRecip,     HrGetMessageAddressees,    HrMapRecipsToGatewayType,
    HrMapPostmasterToSystem,  HrMapSystemToPostmaster, HrResolveRecipsInGal,      HrGetRecipGatewayAddress,
    HrSplitMessageAddressees,
};

// Holds a bare pointer and never null, so readers need no check.
std::atomic<const ProcessingParts*> g_parts{&kGatewayParts};

}  // namespace

const ProcessingParts& ProcessingPartsInUse() { return *g_parts.load(); }

// The table is not copied, so it must outlive its use.
void UseProcessingParts(const ProcessingParts* parts) { g_parts.store(parts != nullptr ? parts : &kGatewayParts); }
