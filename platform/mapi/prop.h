// Property objects: IMAPIProp, IMessage, IAttach, and tables (IMAPITable).
//
// Declarations only; the in-memory objects are made by message.h, the
// store's by store.h. Operation order is the platform's, so a caller's code
// reads as it would there. Restrictions, sort orders and notifications are
// declared here because the table and advise operations take them.
#pragma once

#include "platform/mapi/stream.h"
#include "platform/mapi/types.h"

// Sets out the MAPI contracts through which callers read and change property objects, browse
// tables and receive events. Messages and attachments share the property operations of IMAPIProp;
// a message lists its recipients and attachments as tables and opens an attachment by its number.
// A table is narrowed or searched with a tree of SRestriction nodes and ordered with an
// SSortOrderSet. Advise connects a sink, which is then handed NOTIFICATION records. Restrictions
// and notifications are tagged unions, so the type field must be read before the union member it
// selects.
struct MAPIERROR {
  ULONG ulVersion;
  LPSTR lpszError;
  LPSTR lpszComponent;
  ULONG ulLowLevelError;
  ULONG ulContext;
};
using LPMAPIERROR = MAPIERROR*;

// Implemented by the caller of a long copy or delete and passed in, so that the operation can
// report how far it has come.
class IMAPIProgress : public IUnknown {
 public:
  virtual HRESULT Progress(ULONG value, ULONG count, ULONG total) = 0;
  virtual HRESULT GetFlags(ULONG* flags) = 0;
  virtual HRESULT GetMax(ULONG* max) = 0;
  virtual HRESULT GetMin(ULONG* min) = 0;
  virtual HRESULT SetLimits(ULONG* min, ULONG* max, ULONG* flags) = 0;
};
using LPMAPIPROGRESS = IMAPIProgress*;

// The order of the virtual functions is part of the contract: inserting one shifts the slots of
// all that follow, including those IMessage adds.
class IMAPIProp : public IUnknown {
 public:
  virtual HRESULT GetLastError(HRESULT hr, ULONG flags, LPMAPIERROR* error) = 0;
  virtual HRESULT SaveChanges(ULONG flags) = 0;
  // The call can succeed as a whole while single properties fail; such a property comes back with
  // type PT_ERROR and its error code as the value.
  virtual HRESULT GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* props) = 0;
  virtual HRESULT GetPropList(ULONG flags, LPSPropTagArray* tags) = 0;
  virtual HRESULT OpenProperty(ULONG tag, LPCIID iid, ULONG interfaceOptions, ULONG flags, LPUNKNOWN* object) = 0;
  // Properties that could not be set are reported one by one in problems, so a success code alone
  // does not prove that all were stored.
  virtual HRESULT SetProps(ULONG count, LPSPropValue props, LPSPropProblemArray* problems) = 0;
  virtual HRESULT DeleteProps(LPSPropTagArray tags, LPSPropProblemArray* problems) = 0;
  // Copies everything except what is listed, whereas CopyProps copies only what is listed.
  virtual HRESULT CopyTo(ULONG excludeIidCount, LPCIID excludeIids, LPSPropTagArray excludeProps, ULONG_PTR uiParam,
                         LPMAPIPROGRESS progress, LPCIID iid, LPVOID destination, ULONG flags,
                         LPSPropProblemArray* problems) = 0;
  virtual HRESULT CopyProps(LPSPropTagArray includeProps, ULONG_PTR uiParam, LPMAPIPROGRESS progress, LPCIID iid,
                            LPVOID destination, ULONG flags, LPSPropProblemArray* problems) = 0;
  virtual HRESULT GetNamesFromIDs(LPSPropTagArray* tags, LPGUID guid, ULONG flags, ULONG* count,
                                  LPMAPINAMEID** names) = 0;
  // Translates names into property tags, the reverse of GetNamesFromIDs. The tags come back in the
  // order of the names.
  virtual HRESULT GetIDsFromNames(ULONG count, LPMAPINAMEID* names, ULONG flags, LPSPropTagArray* tags) = 0;
};
using LPMAPIPROP = IMAPIProp*;

// Restrictions (FindRow, Restrict, HrQueryAllRows).
constexpr ULONG RES_AND = 0;
// The RES_ values number the kinds of node and are not bits. Each goes into SRestriction::rt and
// selects one union member.
constexpr ULONG RES_OR = 1;
constexpr ULONG RES_NOT = 2;
constexpr ULONG RES_CONTENT = 3;
constexpr ULONG RES_PROPERTY = 4;
constexpr ULONG RES_COMPAREPROPS = 5;
constexpr ULONG RES_BITMASK = 6;
constexpr ULONG RES_SIZE = 7;
constexpr ULONG RES_EXIST = 8;
constexpr ULONG RES_SUBRESTRICTION = 9;
constexpr ULONG RES_COMMENT = 10;

// The row's property stands on the left: RELOP_GT matches when it is greater than the value given
// in the restriction.
constexpr ULONG RELOP_LT = 0;
constexpr ULONG RELOP_LE = 1;
constexpr ULONG RELOP_GT = 2;
constexpr ULONG RELOP_GE = 3;
constexpr ULONG RELOP_EQ = 4;
constexpr ULONG RELOP_NE = 5;
constexpr ULONG RELOP_RE = 6;

constexpr ULONG FL_FULLSTRING = 0x00000000;
// The low 16 bits choose one way of matching and the high bits modify it, so FL_PREFIX with
// FL_IGNORECASE is 0x00010002. FL_FULLSTRING is zero and cannot be tested as a bit.
constexpr ULONG FL_SUBSTRING = 0x00000001;
constexpr ULONG FL_PREFIX = 0x00000002;
constexpr ULONG FL_IGNORECASE = 0x00010000;

// BMR_EQZ matches when the property ANDed with the mask is zero, BMR_NEZ when it is not. With mask
// 0x2, a value of 5 matches BMR_EQZ and a value of 6 matches BMR_NEZ.
constexpr ULONG BMR_EQZ = 0;
constexpr ULONG BMR_NEZ = 1;

// Declared ahead because the node types below point to SRestriction while it contains them by
// value.
struct SRestriction;
using LPSRestriction = SRestriction*;

struct SAndRestriction {
  ULONG cRes;
  // Points to cRes nodes lying one after another, not to an array of pointers.
  LPSRestriction lpRes;
};
struct SOrRestriction {
  ULONG cRes;
  LPSRestriction lpRes;
};
struct SNotRestriction {
  ULONG ulReserved;
  // A single node, so there is no count.
  LPSRestriction lpRes;
};
struct SContentRestriction {
  ULONG ulFuzzyLevel;
  // Names the column to search; lpProp carries the string or bytes to look for, with a tag of its
  // own.
  ULONG ulPropTag;
  LPSPropValue lpProp;
};
struct SPropertyRestriction {
  ULONG relop;
  ULONG ulPropTag;
  LPSPropValue lpProp;
};
// Compares two properties of the same row, so it carries no value.
struct SComparePropsRestriction {
  ULONG relop;
  ULONG ulPropTag1;
  ULONG ulPropTag2;
};
struct SBitMaskRestriction {
  ULONG relBMR;
  ULONG ulPropTag;
  ULONG ulMask;
};
struct SSizeRestriction {
  ULONG relop;
  ULONG ulPropTag;
  // Compared with the size of the property's value in bytes, not with the value.
  ULONG cb;
};
struct SExistRestriction {
  ULONG ulReserved1;
  ULONG ulPropTag;
  ULONG ulReserved2;
};
// Applies lpRes to the rows of a message's recipient or attachment table, which ulSubObject names,
// instead of to the message itself.
struct SSubRestriction {
  ULONG ulSubObject;
  LPSRestriction lpRes;
};
// The properties are notes attached to the node; only lpRes decides whether a row matches.
struct SCommentRestriction {
  ULONG cValues;
  LPSRestriction lpRes;
  LPSPropValue lpProp;
};

// One node of a restriction tree. To match A and (B or C), the root has rt RES_AND and two
// children, A and a RES_OR node that holds B and C.
struct SRestriction {
  ULONG rt;
  union {
    SComparePropsRestriction resCompareProps;
    SAndRestriction resAnd;
    SOrRestriction resOr;
    SNotRestriction resNot;
    SContentRestriction resContent;
    SPropertyRestriction resProperty;
    SBitMaskRestriction resBitMask;
    SSizeRestriction resSize;
    SExistRestriction resExist;
    SSubRestriction resSub;
    SCommentRestriction resComment;
  } res;
};

// Sort orders.
constexpr ULONG TABLE_SORT_ASCEND = 0;
constexpr ULONG TABLE_SORT_DESCEND = 1;
struct SSortOrder {
  ULONG ulPropTag;
  ULONG ulOrder;
};
// A header with a variable tail. Of the cSorts keys, the first cCategories group rows and the
// first cExpanded of those groups start out open.
struct SSortOrderSet {
  ULONG cSorts;
  ULONG cCategories;
  ULONG cExpanded;
  // Declared with one element but holds cSorts of them: a set with three keys needs room for two
  // more SSortOrder after the structure.
  SSortOrder aSort[1];
};
using LPSSortOrderSet = SSortOrderSet*;

// Notifications.
constexpr ULONG fnevCriticalError = 0x00000001;
// The fnev values are single bits, so an Advise mask can join several events; ulEventType in a
// notification says which one occurred.
constexpr ULONG fnevNewMail = 0x00000002;
constexpr ULONG fnevObjectCreated = 0x00000004;
constexpr ULONG fnevObjectDeleted = 0x00000008;
constexpr ULONG fnevObjectModified = 0x00000010;
constexpr ULONG fnevObjectMoved = 0x00000020;
constexpr ULONG fnevObjectCopied = 0x00000040;
constexpr ULONG fnevTableModified = 0x00000100;

// The two entry identifiers name the message that arrived and the folder it is in.
struct NEWMAIL_NOTIFICATION {
  ULONG cbEntryID;
  LPENTRYID lpEntryID;
  ULONG cbParentID;
  LPENTRYID lpParentID;
  ULONG ulFlags;
  LPSTR lpszMessageClass;
  ULONG ulMessageFlags;
};
struct TABLE_NOTIFICATION {
  ULONG ulTableEvent;
  HRESULT hResult;
  SPropValue propIndex;
  SPropValue propPrior;
  SRow row;
  ULONG ulPad;
};
struct NOTIFICATION {
  ULONG ulEventType;
  ULONG ulAlignPad;
  // ulEventType selects the member: newmail for fnevNewMail, tab for fnevTableModified.
  union {
    NEWMAIL_NOTIFICATION newmail;
    TABLE_NOTIFICATION tab;
  } info;
};
using LPNOTIFICATION = NOTIFICATION*;

class IMAPIAdviseSink : public IUnknown {
 public:
  // Receives count records in one array. They belong to the caller, so a sink copies what it wants
  // to keep after it returns.
  virtual ULONG OnNotify(ULONG count, LPNOTIFICATION notifications) = 0;
};
using LPMAPIADVISESINK = IMAPIAdviseSink*;

// Tables.
using BOOKMARK = ULONG_PTR;
// These three values are fixed positions, not bookmarks made by CreateBookmark, and are not to be
// freed.
constexpr BOOKMARK BOOKMARK_BEGINNING = 0;
constexpr BOOKMARK BOOKMARK_CURRENT = 1;
constexpr BOOKMARK BOOKMARK_END = 2;
constexpr ULONG TBL_ALL_COLUMNS = 0x00000001;
// Several TBL_ flags share the value 1, so a flag has meaning only for the operation it is passed
// to: 1 means all columns to QueryColumns but no advance to QueryRows.
constexpr ULONG TBL_NOADVANCE = 0x00000001;
constexpr ULONG TBL_BATCH = 0x00000002;
constexpr ULONG TBL_ASYNC = 0x00000001;
constexpr ULONG TBL_ASYNC_NONE = 0x00000000;
constexpr ULONG DIR_BACKWARD = 0x00000001;
constexpr ULONG CONVENIENT_DEPTH = 0x00000001;
constexpr ULONG TABLE_CHANGED = 1;

class IMAPITable : public IUnknown {
 public:
  virtual HRESULT GetLastError(HRESULT hr, ULONG flags, LPMAPIERROR* error) = 0;
  virtual HRESULT Advise(ULONG eventMask, LPMAPIADVISESINK sink, ULONG* connection) = 0;
  virtual HRESULT Unadvise(ULONG connection) = 0;
  virtual HRESULT GetStatus(ULONG* status, ULONG* type) = 0;
  virtual HRESULT SetColumns(LPSPropTagArray columns, ULONG flags) = 0;
  virtual HRESULT QueryColumns(ULONG flags, LPSPropTagArray* columns) = 0;
  virtual HRESULT GetRowCount(ULONG flags, ULONG* count) = 0;
  virtual HRESULT SeekRow(BOOKMARK origin, LONG rowCount, LONG* sought) = 0;
  virtual HRESULT SeekRowApprox(ULONG numerator, ULONG denominator) = 0;
  virtual HRESULT QueryPosition(ULONG* row, ULONG* numerator, ULONG* denominator) = 0;
  // The search starts at origin, so finding the next match means moving past the current row
  // first.
  virtual HRESULT FindRow(LPSRestriction restriction, BOOKMARK origin, ULONG flags) = 0;
  virtual HRESULT Restrict(LPSRestriction restriction, ULONG flags) = 0;
  virtual HRESULT CreateBookmark(BOOKMARK* position) = 0;
  virtual HRESULT FreeBookmark(BOOKMARK position) = 0;
  virtual HRESULT SortTable(LPSSortOrderSet sortCriteria, ULONG flags) = 0;
  virtual HRESULT QuerySortOrder(LPSSortOrderSet* sortCriteria) = 0;
  // Reads from the current position and moves it past the rows returned unless TBL_NOADVANCE is
  // given. A negative count reads backward.
  virtual HRESULT QueryRows(LONG rowCount, ULONG flags, LPSRowSet* rows) = 0;
  virtual HRESULT Abort() = 0;
  virtual HRESULT ExpandRow(ULONG instanceKeySize, LPBYTE instanceKey, ULONG rowCount, ULONG flags, LPSRowSet* rows,
                            ULONG* moreRows) = 0;
  virtual HRESULT CollapseRow(ULONG instanceKeySize, LPBYTE instanceKey, ULONG flags, ULONG* rowCount) = 0;
  virtual HRESULT WaitForCompletion(ULONG flags, ULONG timeout, ULONG* status) = 0;
  virtual HRESULT GetCollapseState(ULONG flags, ULONG instanceKeySize, LPBYTE instanceKey, ULONG* stateSize,
                                   LPBYTE* state) = 0;
  virtual HRESULT SetCollapseState(ULONG flags, ULONG stateSize, LPBYTE state, BOOKMARK* location) = 0;
};
using LPMAPITABLE = IMAPITable*;

// Adds no operations: an attachment's content and details are all reached as properties.
class IAttach : public IMAPIProp {};
using LPATTACH = IAttach*;

class IMessage : public IMAPIProp {
 public:
  virtual HRESULT GetAttachmentTable(ULONG flags, LPMAPITABLE* table) = 0;
  virtual HRESULT OpenAttach(ULONG attachmentNum, LPCIID iid, ULONG flags, LPATTACH* attach) = 0;
  // The number returned is the one OpenAttach and DeleteAttach take. The new attachment becomes
  // part of the message only when it and then the message are saved.
  virtual HRESULT CreateAttach(LPCIID iid, ULONG flags, ULONG* attachmentNum, LPATTACH* attach) = 0;
  virtual HRESULT DeleteAttach(ULONG attachmentNum, ULONG_PTR uiParam, LPMAPIPROGRESS progress, ULONG flags) = 0;
  virtual HRESULT GetRecipientTable(ULONG flags, LPMAPITABLE* table) = 0;
  virtual HRESULT ModifyRecipients(ULONG flags, LPADRLIST mods) = 0;
  virtual HRESULT SubmitMessage(ULONG flags) = 0;
  virtual HRESULT SetReadFlag(ULONG flags) = 0;
};
using LPMESSAGE = IMessage*;
