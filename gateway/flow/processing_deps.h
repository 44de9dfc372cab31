// What inbound and outbound processing and the gateway reports take from
// the rest of the gateway: the handler batch, the gateway service state,
// the in-progress lists, MTS identifiers and domain checks, address
// mapping and splitting, and the small MAPI helpers.
#pragma once

#include "gateway/flow/address_list.h"
#include "gateway/flow/domains.h"
#include "gateway/flow/gateway_main.h"
#include "gateway/flow/in_progress.h"
#include "gateway/flow/mts_id.h"
#include "gateway/flow/recipient_mapping.h"
#include "gateway/flow/recipient_split.h"
#include "gateway/handlers.h"
#include "gateway/mapi_helpers.h"
#include "gateway/service_control.h"
#include "platform/mapi/addrbook.h"
#include "platform/mapi/store.h"
#include "platform/win32/find.h"
#include "platform/win32/types.h"
