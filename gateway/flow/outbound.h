// Outbound processing: the mail handler's callback takes each batch of
// MTS-OUT messages, claims each on the outbound in-progress list, maps its
// addresses to the gateway's type, writes one text message file per group
// of recipients into the outbound directory through the conversion engine,
// and deletes the message from MTS-OUT. A message of a class the gateway
// does not carry is answered with a non-delivery report into MTS-IN.
//
// A file counts as complete only once its attributes are set to normal;
// a file whose conversion failed is deleted.
#pragma once

#include "gateway/conversion_engine.h"
#include "gateway/flow/processing_parts.h"

// The mail handler's callback; 0 always.
int ProcessOutboundMessages(HandlerRecord* record);

// Maps the message's (and its content's) addresses and writes them back.
// Recipients of an envelope (NDR flag) or a notice (no keep-all flag)
// without an address are answered with a report into MTS-IN and dropped;
// S_FALSE when that left none (nothing to write).
HRESULT HrPrepareOutbound(LPADRBOOK addrBook, BOOL keepAll, BOOL ndrFlag, DWORD startTick, LPMESSAGE message);
// Writes the outbound files of a prepared message.
HRESULT HrConvertOutbound(ConversionRequest* request, LPADRBOOK addrBook, LPCSTR messageClass, LPMESSAGE message);
// Answers a message of a class the gateway does not carry.
HRESULT HrRejectOutbound(LPCSTR messageClass, LPMESSAGE message);
