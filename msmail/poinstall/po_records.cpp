// Record scans of NETWORK.GLB and the XTN files, and the record updates.
#include "msmail/poinstall/file_manager.h"
#include "msmail/poinstall/memory.h"
#include "msmail/poinstall/po_utils.h"
#include "msmail/poinstall/trace.h"
#include "platform/dos/dirs.h"

namespace mlinst {
namespace {

// Rewrites one record in place: back up the file (once per transaction),
// open it read-write deny-write, seek, write, close.
Result RewriteRecord(const std::string& dataPath, const char* sub, const std::string& name, const char* ext,
                     std::int32_t position, const std::uint8_t* record, int size, ListHead* backups,
                     const std::string& note) {
  std::string path;
  if (MU_PoPath(&path, dataPath, sub, name, ext) != RC_SUCCESS) return RC_FILE_ERROR;
  // The backup comes before the open for writing, so a failed backup ends the update with the data
  // file untouched.
  if (Result r = FM_Backup(dataPath, name.c_str(), ext, backups)) return r;
  int h;
  if (FM_SOpen(&h, path, FM_RDWR, Share::DenyWrite, 0) != RC_SUCCESS) return RC_FILE_ERROR;
  // The position must be the start of a record, as the searches report it. The write goes ahead
  // only if the seek succeeds, because otherwise it would land on some other record.
  Result r = FM_LSeek(h, position, 0);
  if (r == RC_SUCCESS) {
    r = FM_PutRecord(h, record, size);
    TRACEDEBUG(TR_INFO, "%s", note);
  }
  FM_Close(h);
  return r;
}

// The XTN file of a network record, after checking the name it gives.
Result XtnPathOf(const std::string& dataPath, const NetworkRecord& net, std::string* path) {
  std::string base = GetText(&net[NET_XTN], NET_BASE_WIDTH);
  // The base name comes out of a data file, so it is checked before it becomes part of a path. A
  // bad one ends here as RC_CORRUPT.
  if (!MU_IsFileBase(base)) {
    TRACEDEBUG(TR_ERROR, "Network record %s names no valid XTN file", GetText(&net[NET_NAME], NET_NAME_WIDTH));
    return RC_CORRUPT;
  }
  return MU_PoPath(path, dataPath, "XTN", base, ".XTN");
}

}  // namespace

// Reads forward from the handle's current place until it meets a record whose first byte is 1, so
// repeated calls walk the file. The end of the file is also RC_SUCCESS, with a count of 0; callers
// must test the count before using the record.
Result MU_GetUndelRecord(int handle, std::uint8_t* record, int size, int* count) {
  TraceScope t("MU_GetUndelRecord");
  for (;;) {
    int n = FM_GetRecord(handle, record, size);
    // A failed read is reported as a count of 0, so the count is never negative; the result code
    // is what tells failure from end of file.
    if (count) *count = n < 0 ? 0 : n;
    if (n < 0) return RC_FILE_ERROR;
    if (n == 0) return RC_SUCCESS;
    // A partial record, say 10 bytes where size is 40, means the file is not a whole number of
    // records, and the scan stops instead of using half-filled data.
    if (n < size) {
      TRACEDEBUG(TR_ERROR, "%s Record size invalid", FM_HtoFName(handle) ? FM_HtoFName(handle) : "?");
      return RC_CORRUPT;
    }
    if (record[0] == 1) return RC_SUCCESS;
  }
}

// Finds where a new record can go: the offset of the first record whose first byte is 0, or the
// end of the file if there is none. The contents go to a scratch block, which is released on every
// way out of the loop.
Result MU_GetDelRecord(int handle, std::int32_t* position, int size) {
  TraceScope t("MU_GetDelRecord");
  auto* scratch = static_cast<std::uint8_t*>(MM_alloc(static_cast<std::uint16_t>(size)));
  if (scratch == nullptr) return RC_FILE_ERROR;
  Result r = RC_SUCCESS;
  for (;;) {
    // The offset is taken before the read because reading moves the handle past the record. With
    // 100-byte records and the second one free, this yields 100, not 200.
    std::int32_t at = FM_Tell(handle);
    if (at < 0) {
      r = RC_CORRUPT;
      break;
    }
    int n = FM_GetRecord(handle, scratch, size);
    if (n < 0) {
      r = RC_FILE_ERROR;
      break;
    }
    // At end of file nothing was read, so n is tested first and the old scratch contents are not
    // consulted. The position is then the append point.
    if (n == 0 || scratch[0] == 0) {
      if (n != 0 && n < size) {
        TRACEDEBUG(TR_ERROR, "%s Record size invalid", FM_HtoFName(handle) ? FM_HtoFName(handle) : "?");
        r = RC_CORRUPT;
      }
      *position = at;
      break;
    }
    if (n < size) {
      TRACEDEBUG(TR_ERROR, "%s Record size invalid", FM_HtoFName(handle) ? FM_HtoFName(handle) : "?");
      r = RC_CORRUPT;
      break;
    }
  }
  MM_free(scratch);
  return r;
}

// Looks the name up in one of two ways. If it is a known service, records are matched by type
// code; otherwise it is taken as a network name and compared without regard to case. The first
// match wins, and both record and position may be null if the caller does not need them.
Result MU_SearchNetGlb(const std::string& dataPath, const std::string& name, const std::string& gateName,
                       NetworkRecord* record, std::int32_t* position) {
  TraceScope t("MU_SearchNetGlb");
  ServiceTypeEntry svc{};
  bool gatewaySearch = MU_DetermineServType(name, &svc) == RC_SUCCESS;
  // For these services the type code alone does not settle the match, so the gateway name must
  // agree too. For other services gateName is ignored.
  bool byGateName = gatewaySearch && MU_IsSnadsOrProfs(name);
  std::string path;
  if (MU_PoPath(&path, dataPath, "GLB", "NETWORK", ".GLB") != RC_SUCCESS) return RC_FILE_ERROR;
  int h;
  if (FM_SOpen(&h, path, FM_RDONLY, Share::DenyNone, 0) != RC_SUCCESS) return RC_FILE_ERROR;
  NetworkRecord rec{};
  bool typeSeen = false;
  // Stays in force if the scan reaches the end without a match, so a missing gateway and a missing
  // network both return RC_NO_EXTERNAL_PO.
  Result r = RC_NO_EXTERNAL_PO;
  for (;;) {
    int count = 0;
    Result s = MU_GetUndelRecord(h, rec.data(), NET_SIZE, &count);
    if (s != RC_SUCCESS) {
      r = s;
      break;
    }
    if (count == 0) break;
    std::string recName = GetText(&rec[NET_NAME], NET_NAME_WIDTH);
    bool match;
    if (gatewaySearch) {
      match = rec[NET_TYPE] == svc.typeCode;
      if (match && byGateName) {
        // Remembers that the type was found even if the name then differs, which lets the trace
        // below tell a wrong gateway name from a service that is absent.
        typeSeen = true;
        match = zel::fs::EqualNoCase(recName, gateName);
      }
    } else {
      match = zel::fs::EqualNoCase(recName, name);
    }
    if (!match) continue;
    if (record) *record = rec;
    r = RC_SUCCESS;
    if (position) {
      // The handle now stands just past the matched record, so its start is one record size back.
      // An offset smaller than one record, including a negative one, cannot follow a full read and
      // counts as corrupt.
      std::int32_t after = FM_Tell(h);
      if (after < static_cast<std::int32_t>(NET_SIZE))
        r = RC_CORRUPT;
      else
        *position = after - static_cast<std::int32_t>(NET_SIZE);
    }
    break;
  }
  FM_Close(h);
  if (r == RC_NO_EXTERNAL_PO) {
    if (!gatewaySearch)
      TRACEDEBUG(TR_INFO, "Network is NOT defined in postoffice");
    else if (typeSeen)
      TRACEDEBUG(TR_INFO, "Gateway service is installed, but gateway name is incorrect");
    else
      TRACEDEBUG(TR_INFO, "Gateway service is NOT installed");
  }
  return r;
}

// Same scan as MU_SearchNetGlb, but over an XTN file and by post office name only. The caller
// supplies the full path, and the position returned is the record's start, ready for an in-place
// rewrite.
Result MU_SearchXtn(const std::string& xtnPath, const std::string& poName, ExternalPoRecord* record,
                    std::int32_t* position) {
  TraceScope t("MU_SearchXtn");
  int h;
  if (FM_SOpen(&h, xtnPath, FM_RDONLY, Share::DenyNone, 0) != RC_SUCCESS) return RC_FILE_ERROR;
  ExternalPoRecord rec{};
  Result r = RC_NO_EXTERNAL_PO;
  for (;;) {
    int count = 0;
    Result s = MU_GetUndelRecord(h, rec.data(), XTN_SIZE, &count);
    if (s != RC_SUCCESS) {
      r = s;  // a read error is a read error, not "no such post office"
      break;
    }
    if (count == 0) break;
    if (!zel::fs::EqualNoCase(GetText(&rec[XTN_PONAME], 11), poName)) continue;
    if (record) *record = rec;
    r = RC_SUCCESS;
    if (position) {
      std::int32_t after = FM_Tell(h);
      if (after < static_cast<std::int32_t>(XTN_SIZE))
        r = RC_CORRUPT;
      else
        *position = after - static_cast<std::int32_t>(XTN_SIZE);
    }
    break;
  }
  FM_Close(h);
  return r;
}

// A gateway counts as a hub when its route byte is 0 and it serves at least one post office. Test
// for 1 and 0 explicitly, since any other value is the search's error code.
Result MU_ChkIfHubPo(const std::string& dataPath, const std::string& service, const std::string& gateName) {
  TraceScope t("MU_ChkIfHubPo");
  NetworkRecord rec{};
  Result r = MU_SearchNetGlb(dataPath, service, gateName, &rec, nullptr);
  if (r != RC_SUCCESS) return r;
  // The stored count is read as signed, so FFFF hex becomes -1 and does not make a hub.
  auto served = static_cast<std::int16_t>(GetU16(&rec[NET_SERVED]));
  if (rec[NET_ROUTE] == 0 && served > 0) {
    TRACEDEBUG(TR_DEBUG, "The %s gateway is a HUB for %i postoffices", service, static_cast<int>(served));
    return 1;
  }
  TRACEDEBUG(TR_DEBUG, " %s is not a HUB", service);
  return 0;
}

// Follows the gateway's network record to its KEY file and looks at the first two 16-bit words
// there. RC_SUCCESS means both are zero; a missing gateway or unreadable file returns its own
// code, so failure is not mistaken for an empty queue.
Result MU_ChkMailQueued(const std::string& dataPath, const std::string& service, const std::string& gateName) {
  TraceScope t("MU_ChkMailQueued");
  NetworkRecord rec{};
  if (Result r = MU_SearchNetGlb(dataPath, service, gateName, &rec, nullptr)) return r;
  std::string base = GetText(&rec[NET_KEY], NET_BASE_WIDTH);
  if (!MU_IsFileBase(base)) return RC_CORRUPT;
  std::string path;
  if (MU_PoPath(&path, dataPath, "KEY", base, ".KEY") != RC_SUCCESS) return RC_FILE_ERROR;
  int h;
  if (FM_SOpen(&h, path, FM_RDONLY, Share::DenyNone, 0) != RC_SUCCESS) return RC_FILE_ERROR;
  std::uint8_t key[KEY_SIZE];
  int n = FM_GetRecord(h, key, KEY_SIZE);
  FM_Close(h);
  if (n < 0) return RC_FILE_ERROR;
  // A short KEY record is rejected before its words are looked at, as the rest of the buffer was
  // never filled.
  if (n < static_cast<int>(KEY_SIZE)) return RC_CORRUPT;
  if (GetU16(&key[0]) != 0 || GetU16(&key[2]) != 0) return RC_MAIL_QUEUED;
  return RC_SUCCESS;
}

// Goes from network name to XTN file to post office record. A failure at any of these steps also
// gives 0, so the result cannot tell an error from a plain no.
int MU_IsDirectPo(const std::string& dataPath, const std::string& poName, const std::string& netName) {
  TraceScope t("MU_IsDirectPo");
  NetworkRecord net{};
  if (MU_SearchNetGlb(dataPath, netName, "", &net, nullptr) != RC_SUCCESS) return 0;
  std::string xtn;
  if (XtnPathOf(dataPath, net, &xtn) != RC_SUCCESS) return 0;
  ExternalPoRecord po{};
  if (MU_SearchXtn(xtn, poName, &po, nullptr) != RC_SUCCESS) return 0;
  if (po[XTN_DIRECT] != 0) return 0;
  TRACEDEBUG(TR_DEBUG, " %s %s indirect postoffice", netName, poName);
  return 1;
}

// Adds one to the post office's route count, or takes one off if decrement is nonzero. The lookup
// closes the XTN file before RewriteRecord opens it again for writing.
Result MU_IndirectCounter(const std::string& dataPath, const std::string& netName, const std::string& poName,
                          int decrement, ListHead* backups) {
  TraceScope t("MU_IndirectCounter");
  NetworkRecord net{};
  if (Result r = MU_SearchNetGlb(dataPath, netName, "", &net, nullptr)) return r;
  std::string xtn;
  if (Result r = XtnPathOf(dataPath, net, &xtn)) return r;
  ExternalPoRecord po{};
  std::int32_t at = 0;
  if (Result r = MU_SearchXtn(xtn, poName, &po, &at)) return r;
  auto routes = static_cast<std::int16_t>(GetU16(&po[XTN_ROUTES]));
  routes = static_cast<std::int16_t>(decrement ? routes - 1 : routes + 1);
  PutU16(&po[XTN_ROUTES], static_cast<std::uint16_t>(routes));
  // The whole record goes back as it was read, with only the route count changed, to the offset
  // the search gave.
  return RewriteRecord(dataPath, "XTN", GetText(&net[NET_XTN], NET_BASE_WIDTH), ".XTN", at, po.data(), XTN_SIZE,
                       backups, " Updated indirect counter for " + netName + " " + poName);
}

Result MU_UpdateRoute(const std::string& dataPath, const std::string& service, int indirect, const std::string& poName,
                      const std::string& netName, const std::string& gateName, ListHead* backups) {
  TraceScope t("MU_UpdateRoute");
  NetworkRecord net{};
  ExternalPoRecord po{};
  // The downstream network and post office are looked up before the gateway record is touched, so
  // an unknown name returns with nothing written. For a direct route these names are not used.
  if (indirect) {
    if (Result r = MU_SearchNetGlb(dataPath, netName, "", &net, nullptr)) return r;
    std::string xtn;
    if (Result r = XtnPathOf(dataPath, net, &xtn)) return r;
    if (Result r = MU_SearchXtn(xtn, poName, &po, nullptr)) return r;
  }
  NetworkRecord gw{};
  std::int32_t at = 0;
  if (Result r = MU_SearchNetGlb(dataPath, service, gateName, &gw, &at)) return r;
  if (indirect) {
    gw[NET_ROUTE] = 1;
    // The names are copied from the records found, not from the arguments, so the gateway record
    // carries the spelling and case already on file.
    PutText(&gw[NET_DOWNNET], 11, GetText(&net[NET_NAME], NET_NAME_WIDTH));
    PutText(&gw[NET_DOWNPO], 11, GetText(&po[XTN_PONAME], 11));
    PutText(&gw[NET_DOWNNAME], 9, GetText(&po[XTN_NAMEFIELD], 9));
  } else {
    // Going back to direct also blanks the three downstream names, so no old route is left behind
    // in the record.
    gw[NET_ROUTE] = 0;
    PutText(&gw[NET_DOWNNET], 11, "");
    PutText(&gw[NET_DOWNPO], 11, "");
    PutText(&gw[NET_DOWNNAME], 9, "");
  }
  return RewriteRecord(dataPath, "GLB", "NETWORK", ".GLB", at, gw.data(), NET_SIZE, backups,
                       " Updated route for " + service);
}

// Matches on type code alone, so gateways of one service that differ only in name are each
// counted.
int MU_CountGateways(const std::string& dataPath, const std::string& service) {
  TraceScope t("MU_CountGateways");
  ServiceTypeEntry svc{};
  if (MU_DetermineServType(service, &svc) != RC_SUCCESS) return -1;
  std::string path;
  if (MU_PoPath(&path, dataPath, "GLB", "NETWORK", ".GLB") != RC_SUCCESS) return -1;
  int h;
  if (FM_SOpen(&h, path, FM_RDONLY, Share::DenyNone, 0) != RC_SUCCESS) return -1;
  int found = 0;
  NetworkRecord rec{};
  for (;;) {
    int count = 0;
    if (MU_GetUndelRecord(h, rec.data(), NET_SIZE, &count) != RC_SUCCESS) {
      // A scan that breaks off discards the partial count, so a caller cannot take it for the full
      // number.
      found = -1;
      break;
    }
    if (count == 0) break;
    if (rec[NET_TYPE] == svc.typeCode) ++found;
  }
  FM_Close(h);
  return found;
}

}  // namespace mlinst
