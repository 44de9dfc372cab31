// The two handler callbacks of the message flow: the file handler hands
// each batch of inbound files to ProcessInboundFiles, the mail handler each
// batch of MTS-OUT rows to ProcessOutboundMessages. Their results are not
// examined.
#pragma once

struct HandlerRecord;

int ProcessInboundFiles(HandlerRecord* lpHandler);
int ProcessOutboundMessages(HandlerRecord* lpHandler);
