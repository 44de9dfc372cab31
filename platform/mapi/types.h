// MAPI data types: property tags and values, tag arrays, rows, address lists.
//
// Layouts follow the platform's field order and widths on a 64-bit machine,
// since the kit's code reaches into them by name (lpProps[i].Value.lpszA,
// aRow[i].lpProps, aEntries[i].rgPropVals). Sizes for the variable-length
// arrays come from the CbNew... helpers.
#pragma once

#include <cstddef>

#include "platform/win32/errors.h"
#include "platform/win32/types.h"

using SCODE = HRESULT;
using LPCIID = const IID*;

// Property types.
constexpr ULONG PT_UNSPECIFIED = 0x0000;
constexpr ULONG PT_NULL = 0x0001;
constexpr ULONG PT_I2 = 0x0002;
// An alias with the same number, so a switch may list only one of the two names; the same goes for
// the other paired names below.
constexpr ULONG PT_SHORT = PT_I2;
constexpr ULONG PT_LONG = 0x0003;
constexpr ULONG PT_I4 = PT_LONG;
constexpr ULONG PT_R4 = 0x0004;
constexpr ULONG PT_FLOAT = PT_R4;
constexpr ULONG PT_DOUBLE = 0x0005;
constexpr ULONG PT_R8 = PT_DOUBLE;
constexpr ULONG PT_CURRENCY = 0x0006;
constexpr ULONG PT_APPTIME = 0x0007;
constexpr ULONG PT_ERROR = 0x000A;
constexpr ULONG PT_BOOLEAN = 0x000B;
constexpr ULONG PT_OBJECT = 0x000D;
constexpr ULONG PT_I8 = 0x0014;
constexpr ULONG PT_LONGLONG = PT_I8;
constexpr ULONG PT_STRING8 = 0x001E;
constexpr ULONG PT_UNICODE = 0x001F;
constexpr ULONG PT_SYSTIME = 0x0040;
constexpr ULONG PT_CLSID = 0x0048;
constexpr ULONG PT_BINARY = 0x0102;
// Combined with a single-valued type to mean an array of it: PT_MV_STRING8 is 0x1000 | 0x001E =
// 0x101E.
constexpr ULONG MV_FLAG = 0x1000;
constexpr ULONG PT_MV_I2 = MV_FLAG | PT_I2;
constexpr ULONG PT_MV_LONG = MV_FLAG | PT_LONG;
constexpr ULONG PT_MV_R4 = MV_FLAG | PT_R4;
constexpr ULONG PT_MV_DOUBLE = MV_FLAG | PT_DOUBLE;
constexpr ULONG PT_MV_CURRENCY = MV_FLAG | PT_CURRENCY;
constexpr ULONG PT_MV_APPTIME = MV_FLAG | PT_APPTIME;
constexpr ULONG PT_MV_I8 = MV_FLAG | PT_I8;
constexpr ULONG PT_MV_STRING8 = MV_FLAG | PT_STRING8;
constexpr ULONG PT_MV_UNICODE = MV_FLAG | PT_UNICODE;
constexpr ULONG PT_MV_SYSTIME = MV_FLAG | PT_SYSTIME;
constexpr ULONG PT_MV_CLSID = MV_FLAG | PT_CLSID;
constexpr ULONG PT_MV_BINARY = MV_FLAG | PT_BINARY;
constexpr ULONG PROP_TYPE_MASK = 0x0000FFFF;

// MV_FLAG lies in the low half and so survives: 0x3001101E gives 0x101E, not 0x001E.
constexpr ULONG PROP_TYPE(ULONG tag) { return tag & PROP_TYPE_MASK; }
constexpr ULONG PROP_ID(ULONG tag) { return tag >> 16; }
// Takes the type first, then the id: PROP_TAG(PT_STRING8, 0x3001) is 0x3001001E. The type is not
// masked, so one wider than 16 bits would spill into the id.
constexpr ULONG PROP_TAG(ULONG type, ULONG id) { return (id << 16) | type; }
// Keeps the id and replaces the type, MV_FLAG included: 0x3001001E with PT_UNICODE becomes
// 0x3001001F.
constexpr ULONG CHANGE_PROP_TYPE(ULONG tag, ULONG type) { return (tag & 0xFFFF0000) | type; }
constexpr ULONG PROP_ID_NULL = 0;
constexpr ULONG PROP_ID_INVALID = 0xFFFF;
constexpr ULONG PR_NULL = PROP_TAG(PT_NULL, PROP_ID_NULL);

// Values.
struct SBinary {
  // A null lpb is accepted by the copying code in util.cpp only while cb is 0.
  ULONG cb;
  LPBYTE lpb;
};
using LPSBinary = SBinary*;

// Two views of the same 8 bytes. On a little-endian machine Lo is the low half: int64 0x100000002
// reads as Lo 2 and Hi 1.
union CURRENCY {
  struct {
    ULONG Lo;
    LONG Hi;
  } s;
  LONGLONG int64;
};

// This and the array structs after it keep one shape, a count followed by a pointer. MvOf and
// SetMvArray in util.cpp reach all of them through MVi, so a new one must keep that order.
struct SShortArray {
  ULONG cValues;
  SHORT* lpi;
};
struct SLongArray {
  ULONG cValues;
  LONG* lpl;
};
struct SRealArray {
  ULONG cValues;
  float* lpflt;
};
struct SDoubleArray {
  ULONG cValues;
  double* lpdbl;
};
struct SCurrencyArray {
  ULONG cValues;
  CURRENCY* lpcur;
};
struct SAppTimeArray {
  ULONG cValues;
  double* lpat;
};
struct SDateTimeArray {
  ULONG cValues;
  FILETIME* lpft;
};
// The elements here, as in the two string arrays below, hold pointers of their own, so a deep copy
// has to follow a second level.
struct SBinaryArray {
  ULONG cValues;
  SBinary* lpbin;
};
struct SLPSTRArray {
  ULONG cValues;
  LPSTR* lppszA;
};
struct SWStringArray {
  ULONG cValues;
  LPWSTR* lppszW;
};
struct SGuidArray {
  ULONG cValues;
  GUID* lpguid;
};
struct SLargeIntegerArray {
  ULONG cValues;
  LARGE_INTEGER* lpli;
};

// Nothing in the union tells which member is live; only the type in the owning SPropValue's
// ulPropTag does. The largest members are a 4-byte count, 4 bytes of padding and a pointer, 16
// bytes in all.
union PV {
  SHORT i;
  LONG l;
  ULONG ul;
  float flt;
  double dbl;
  USHORT b;
  CURRENCY cur;
  double at;
  FILETIME ft;
  LPSTR lpszA;
  SBinary bin;
  LPWSTR lpszW;
  LPGUID lpguid;
  LARGE_INTEGER li;
  SShortArray MVi;
  SLongArray MVl;
  SRealArray MVflt;
  SDoubleArray MVdbl;
  SCurrencyArray MVcur;
  SAppTimeArray MVat;
  SDateTimeArray MVft;
  SBinaryArray MVbin;
  SLPSTRArray MVszA;
  SWStringArray MVszW;
  SGuidArray MVguid;
  SLargeIntegerArray MVli;
  // Live when the tag's type is PT_ERROR; HrGetOneProp returns it as its own result.
  SCODE err;
  LONG x;
};

struct SPropValue {
  ULONG ulPropTag;
  // Fills the gap before the 8-byte aligned union, so Value starts at offset 8 and the whole
  // struct takes 24 bytes.
  ULONG dwAlignPad;
  PV Value;
};
using LPSPropValue = SPropValue*;

// Tag arrays.
struct SPropTagArray {
  ULONG cValues;
  // The bound 1 stands for a tail of cValues entries. Allocate with CbNewSPropTagArray, since
  // sizeof covers a single tag.
  ULONG aulPropTag[1];
};
using LPSPropTagArray = SPropTagArray*;

// Three tags need 4 + 3 * 4 = 16 bytes; none needs 4, less than sizeof(SPropTagArray).
constexpr ULONG CbNewSPropTagArray(ULONG count) {
  return static_cast<ULONG>(offsetof(SPropTagArray, aulPropTag) + count * sizeof(ULONG));
}
// Declares a variable of fixed size with the layout of SPropTagArray, for use without an
// allocation. The count is not filled in: write SizedSPropTagArray(1, tags) = {1, {tag}}.
#define SizedSPropTagArray(n, name) \
  struct _SPropTagArray_##name {    \
    ULONG cValues;                  \
    ULONG aulPropTag[n];            \
  } name
// Only a view of the sized variable, which must outlive every use of the pointer.
#define LPSPropTagArrayOf(sized) (reinterpret_cast<LPSPropTagArray>(&(sized)))

// Problems reported by SetProps and DeleteProps.
struct SPropProblem {
  ULONG ulIndex;
  ULONG ulPropTag;
  SCODE scode;
};
struct SPropProblemArray {
  ULONG cProblem;
  SPropProblem aProblem[1];
};
using LPSPropProblemArray = SPropProblemArray*;

// Rows and row sets.
struct SRow {
  // Keeps SRow field for field in step with ADRENTRY, whose ulReserved1 sits in the same place.
  ULONG ulAdrEntryPad;
  ULONG cValues;
  // A block apart from the row set; FreeProws frees it for each row before freeing the set.
  LPSPropValue lpProps;
};
using LPSRow = SRow*;

struct SRowSet {
  ULONG cRows;
  SRow aRow[1];
};
using LPSRowSet = SRowSet*;

// The pointer in SRow aligns aRow to offset 8, so two rows need 8 + 2 * 16 = 40 bytes.
constexpr ULONG CbNewSRowSet(ULONG rows) { return static_cast<ULONG>(offsetof(SRowSet, aRow) + rows * sizeof(SRow)); }

// Address lists share the row layout.
struct ADRENTRY {
  ULONG ulReserved1;
  ULONG cValues;
  LPSPropValue rgPropVals;
};
using LPADRENTRY = ADRENTRY*;

struct ADRLIST {
  ULONG cEntries;
  ADRENTRY aEntries[1];
};
using LPADRLIST = ADRLIST*;

// Same arithmetic as for row sets: three entries need 8 + 3 * 16 = 56 bytes.
constexpr ULONG CbNewADRLIST(ULONG entries) {
  return static_cast<ULONG>(offsetof(ADRLIST, aEntries) + entries * sizeof(ADRENTRY));
}

// Entry identifiers.
struct ENTRYID {
  BYTE abFlags[4];
  // Variable tail. Nothing in the struct records its length, so the byte count must travel beside
  // it, as cb does in an SBinary.
  BYTE ab[1];
};
using LPENTRYID = ENTRYID*;

// A list of entry identifiers (each an SBinary).
using ENTRYLIST = SBinaryArray;
using LPENTRYLIST = ENTRYLIST*;

struct MAPIUID {
  BYTE ab[16];
};
using LPMAPIUID = MAPIUID*;

// Named properties.
struct MAPINAMEID {
  LPGUID lpguid;
  // Selects the union member: lID for MNID_ID, lpwstrName for MNID_STRING.
  ULONG ulKind;
  union {
    LONG lID;
    LPWSTR lpwstrName;
  } Kind;
};
using LPMAPINAMEID = MAPINAMEID*;
constexpr ULONG MNID_ID = 0;
constexpr ULONG MNID_STRING = 1;

// Object types (PR_OBJECT_TYPE and OpenEntry).
constexpr ULONG MAPI_STORE = 1;
constexpr ULONG MAPI_ADDRBOOK = 2;
constexpr ULONG MAPI_FOLDER = 3;
constexpr ULONG MAPI_ABCONT = 4;
constexpr ULONG MAPI_MESSAGE = 5;
constexpr ULONG MAPI_MAILUSER = 6;
constexpr ULONG MAPI_ATTACH = 7;
constexpr ULONG MAPI_DISTLIST = 8;
constexpr ULONG MAPI_PROFSECT = 9;
constexpr ULONG MAPI_STATUS = 10;
constexpr ULONG MAPI_SESSION = 11;

// Flags used across the interfaces.
constexpr ULONG MAPI_MODIFY = 0x00000001;
// Flag values repeat across calls: MAPI_MODIFY, MAPI_NO_STRINGS, KEEP_OPEN_READONLY and MAPI_MOVE
// are all 1. A flag has meaning only for the call it belongs to.
constexpr ULONG MAPI_CREATE = 0x00000002;
constexpr ULONG MAPI_ACCESS_MODIFY = 0x00000001;
constexpr ULONG MAPI_ACCESS_READ = 0x00000002;
constexpr ULONG MAPI_BEST_ACCESS = 0x00000010;
constexpr ULONG MAPI_DEFERRED_ERRORS = 0x00000008;
constexpr ULONG MAPI_UNICODE = 0x80000000;
constexpr ULONG MAPI_DIALOG = 0x00000008;
constexpr ULONG MAPI_ASSOCIATED = 0x00000040;
constexpr ULONG MAPI_NO_STRINGS = 0x00000001;
constexpr ULONG MAPI_NO_IDS = 0x00000002;
constexpr ULONG MAPI_SEND_NO_RICH_INFO = 0x00010000;
constexpr ULONG KEEP_OPEN_READONLY = 0x00000001;
constexpr ULONG KEEP_OPEN_READWRITE = 0x00000002;
constexpr ULONG FORCE_SAVE = 0x00000004;
constexpr ULONG MAPI_MOVE = 0x00000001;
constexpr ULONG MAPI_NOREPLACE = 0x00000002;
constexpr ULONG MAPI_DECLINE_OK = 0x00000004;
constexpr ULONG MAPI_NOMAIL = 0x00000001;

// Recipient types (PR_RECIPIENT_TYPE).
constexpr ULONG MAPI_ORIG = 0;
constexpr ULONG MAPI_TO = 1;
constexpr ULONG MAPI_CC = 2;
constexpr ULONG MAPI_BCC = 3;
// Unlike the small numbers above, this and MAPI_SUBMITTED are high bits added to a type: MAPI_TO |
// MAPI_SUBMITTED is 0x80000001. Mask them off before comparing types.
constexpr ULONG MAPI_P1 = 0x10000000;
constexpr ULONG MAPI_SUBMITTED = 0x80000000;

// ModifyRecipients.
constexpr ULONG MODRECIP_ADD = 0x00000002;
constexpr ULONG MODRECIP_MODIFY = 0x00000004;
constexpr ULONG MODRECIP_REMOVE = 0x00000008;

// Attachment methods (PR_ATTACH_METHOD).
constexpr ULONG NO_ATTACHMENT = 0;
// Numbers, not bits: 3 is a method of its own and not 1 | 2, so compare for equality.
constexpr ULONG ATTACH_BY_VALUE = 1;
constexpr ULONG ATTACH_BY_REFERENCE = 2;
constexpr ULONG ATTACH_BY_REF_RESOLVE = 3;
constexpr ULONG ATTACH_BY_REF_ONLY = 4;
constexpr ULONG ATTACH_EMBEDDED_MSG = 5;
constexpr ULONG ATTACH_OLE = 6;

// PR_PRIORITY and PR_IMPORTANCE.
constexpr LONG PRIO_URGENT = 1;
// Priority centres on 0 but importance on 1, so the same 1 means urgent in one and normal in the
// other.
constexpr LONG PRIO_NORMAL = 0;
constexpr LONG PRIO_NONURGENT = -1;
constexpr LONG IMPORTANCE_LOW = 0;
constexpr LONG IMPORTANCE_NORMAL = 1;
constexpr LONG IMPORTANCE_HIGH = 2;

// PR_MESSAGE_FLAGS.
constexpr ULONG MSGFLAG_READ = 0x00000001;
constexpr ULONG MSGFLAG_UNMODIFIED = 0x00000002;
constexpr ULONG MSGFLAG_SUBMIT = 0x00000004;
constexpr ULONG MSGFLAG_UNSENT = 0x00000008;
constexpr ULONG MSGFLAG_HASATTACH = 0x00000010;
constexpr ULONG MSGFLAG_FROMME = 0x00000020;
