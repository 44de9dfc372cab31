// Inbound processing: the file handler's callback takes each batch of text
// message files found in the inbound directory, claims each on the inbound
// in-progress list, runs a directory request for a trigger file, or turns
// the file into a message in MTS-IN through the conversion engine, maps and
// resolves its addresses and submits it. A message of a class the gateway
// does not carry is answered with a report towards the switch. A file is
// deleted once its message is submitted or answered; a file whose message
// fails stays (and stays listed until shutdown).
#pragma once

#include "gateway/flow/processing_parts.h"

// The file handler's callback; 0 always.
int ProcessInboundFiles(HandlerRecord* record);

// Maps, resolves and submits one converted message.
HRESULT HrSubmitInbound(LPADRBOOK addrBook, LPABCONT gal, BOOL reportFlag, BOOL ndrFlag, DWORD startTick,
                        LPMESSAGE envelope);
// Answers a message of a class the gateway does not carry.
HRESULT HrRejectInbound(LPCSTR messageClass, LPMESSAGE message);
// Removes the sender and sent-representing values of a report.
HRESULT HrDeleteSenderProps(LPMESSAGE message);
