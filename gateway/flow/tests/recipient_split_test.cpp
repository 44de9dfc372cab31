// Splitting a mapped combined list back into originator properties and
// recipient rows.
#include "gateway/flow/recipient_split.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "gateway/flow/address_list.h"
#include "platform/mapi/errors.h"
#include "platform/mapi/prop_values.h"
#include "platform/mapi/util.h"
#include "platform/win32/time.h"

using namespace zel::mapi;

namespace {

using zel::mapi::LongValue;
using zel::mapi::StringValue;

// A mapped row: 11 columns, name and entry identifier given.
std::vector<SPropValue> Row(const char* name, const char* id) {
  // Columns start as error values, so whatever is not set below counts as absent. Without an id
  // the entry identifier stays in that state.
  std::vector<SPropValue> v(cMappingColumns, LongValue(CHANGE_PROP_TYPE(PR_ADDRTYPE, PT_ERROR), MAPI_E_NOT_FOUND));
  v[kColDisplayName] = StringValue(PR_DISPLAY_NAME, name);
  v[kColAddrType] = StringValue(PR_ADDRTYPE, "ZEL");
  if (id) {
    v[kColEntryId].ulPropTag = PR_ENTRYID;
    // Points at the caller's bytes without the closing zero, so id must live until the row has
    // been copied into a list; the callers pass literals.
    v[kColEntryId].Value.bin = {static_cast<ULONG>(std::strlen(id)), reinterpret_cast<LPBYTE>(const_cast<char*>(id))};
  }
  // The column where resolution leaves its result, here 0 for found. The split has to clear it.
  v[kColProxyAddresses] = LongValue(0x65FF0003, 0);
  return v;
}

LPADRLIST Build(ULONG replies, ULONG recips, bool withOriginal) {
  // The same order of groups as HrGetMessageAddressees produces: Build(2, 2, true) gives 13 + 2 +
  // 2 + 1 = 18 rows. The name tables below allow at most two replies.
  ULONG n = 13 + replies + recips + (withOriginal ? 1 : 0);
  LPADRLIST list = nullptr;
  EXPECT_EQ(zel::flow::HrAllocAdrList(n, &list), S_OK);
  ULONG at = 0;
  for (ULONG i = 0; i < 13; ++i) {
    // Only the sender has an entry identifier; the other twelve originators lack one.
    auto v = Row(i == 0 ? "Sender" : "x", i == 0 ? "SID" : nullptr);
    zel::flow::HrSetAdrListRow(at++, cMappingColumns, v.data(), list);
  }
  const char* replyNames[] = {"R1", "R2"};
  const char* replyIds[] = {"ABC", "WXYZ"};
  for (ULONG i = 0; i < replies; ++i) {
    auto v = Row(replyNames[i], replyIds[i]);
    zel::flow::HrSetAdrListRow(at++, cMappingColumns, v.data(), list);
  }
  for (ULONG i = 0; i < recips; ++i) {
    auto v = Row(i == 0 ? "To0" : "To1", "RID");
    zel::flow::HrSetAdrListRow(at++, cMappingColumns, v.data(), list);
  }
  if (withOriginal) {
    auto v = Row("Orig", "OID");
    // A zero-based position among the recipients, so this original belongs to the second one, To1.
    v[kColRecipientNumber] = LongValue(PR_GATEWAY_RECIPIENT_NUMBER, 1);
    zel::flow::HrSetAdrListRow(at++, cMappingColumns, v.data(), list);
  }
  return list;
}

TEST(SplitAddressees, OriginatorGroupsReplyListAndOriginalRecipient) {
  AdrList list(Build(2, 2, true));
  ULONG cProps = 0;
  LPSPropValue props = nullptr;
  LPADRLIST recips = nullptr;
  ASSERT_EQ(HrSplitMessageAddressees(nullptr, 13, 2, 2, list.get(), &cProps, &props, &recips), S_OK);
  PropArray ownedProps(props);
  AdrList ownedRecips(recips);
  // 13 groups of 5 properties make 65, and the reply list adds 5 more at 65 to 69. Property c of
  // group g stands at g * 5 + c, which is why position 21 below is the address type of group 4.
  ASSERT_EQ(cProps, 70u);
  EXPECT_EQ(props[0].ulPropTag, PR_SENDER_NAME);
  EXPECT_STREQ(props[0].Value.lpszA, "Sender");
  EXPECT_EQ(props[1].ulPropTag, PR_SENDER_ADDRTYPE);
  // The mapped row has no search key. The property keeps its identity and only its type says that
  // there is no value.
  EXPECT_EQ(props[3].ulPropTag, CHANGE_PROP_TYPE(PR_SENDER_SEARCH_KEY, PT_ERROR));
  EXPECT_EQ(props[4].ulPropTag, PR_SENDER_ENTRYID);
  EXPECT_EQ(props[21].ulPropTag, PR_NULL);  // group 4 has no address type
  EXPECT_EQ(props[65].ulPropTag, PR_REPLY_RECIPIENT_NAMES);
  // A semicolon stands between the names, with none after the last.
  EXPECT_STREQ(props[65].Value.lpszA, "R1;R2");
  ASSERT_EQ(props[69].ulPropTag, PR_REPLY_RECIPIENT_ENTRIES);
  // The same bytes that the test of the combined list reads apart: count 2, then 16 bytes of
  // entries, with ABC padded to 4 bytes and WXYZ needing no padding.
  const std::string flat("\x02\0\0\0\x10\0\0\0\x03\0\0\0ABC\0\x04\0\0\0WXYZ", 24);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(props[69].Value.bin.lpb), props[69].Value.bin.cb), flat);
  ASSERT_EQ(recips->cEntries, 2u);
  EXPECT_STREQ(recips->aEntries[0].rgPropVals[0].Value.lpszA, "To0");
  // The original's number was 1, so To0 gets nothing and To1 gets the original's name and entry
  // identifier.
  EXPECT_EQ(PROP_TYPE(recips->aEntries[0].rgPropVals[kColOriginalDisplayName].ulPropTag), PT_ERROR);
  EXPECT_EQ(recips->aEntries[1].rgPropVals[kColOriginalDisplayName].ulPropTag, PR_ORIGINAL_DISPLAY_NAME);
  EXPECT_STREQ(recips->aEntries[1].rgPropVals[kColOriginalDisplayName].Value.lpszA, "Orig");
  EXPECT_EQ(recips->aEntries[1].rgPropVals[kColOriginalEntryId].ulPropTag, PR_ORIGINAL_ENTRYID);
  // The result of the resolution is internal and does not go on to the recipient table.
  EXPECT_EQ(recips->aEntries[1].rgPropVals[kColProxyAddresses].ulPropTag, PR_NULL);
}

TEST(SplitAddressees, NoRepliesGiveErrorValuesAndBadCountsFail) {
  AdrList list(Build(0, 1, false));
  ULONG cProps = 0;
  LPSPropValue props = nullptr;
  LPADRLIST recips = nullptr;
  ASSERT_EQ(HrSplitMessageAddressees(nullptr, 13, 0, 1, list.get(), &cProps, &props, &recips), S_OK);
  PropArray ownedProps(props);
  AdrList ownedRecips(recips);
  // Without replies the five positions remain, so the array keeps its layout, but these hold error
  // values.
  EXPECT_EQ(props[65].ulPropTag, CHANGE_PROP_TYPE(PR_REPLY_RECIPIENT_NAMES, PT_ERROR));
  EXPECT_EQ(props[69].ulPropTag, CHANGE_PROP_TYPE(PR_REPLY_RECIPIENT_ENTRIES, PT_ERROR));
  LPSPropValue p2 = nullptr;
  LPADRLIST r2 = nullptr;
  // The number of originator rows is fixed at 13, because their meaning depends on position.
  EXPECT_EQ(HrSplitMessageAddressees(nullptr, 12, 0, 1, list.get(), &cProps, &p2, &r2), E_INVALIDARG);
  // 13 + 0 + 2 asks for 15 rows while the list has 14. The outputs stay null on failure.
  EXPECT_EQ(HrSplitMessageAddressees(nullptr, 13, 0, 2, list.get(), &cProps, &p2, &r2), E_INVALIDARG);
  EXPECT_EQ(p2, nullptr);
  EXPECT_EQ(r2, nullptr);
}

// --- Numbering and the split into deliverable and refused rows ---

constexpr LONG kNone = 0x7FFFFFFF;      // row carries no number
// Neither marker can be a plain -1, since the renumbering cases use -1 as a real number.
constexpr LONG kErrorNumber = -0x7FFF;  // row carries the number as an error value

struct Recip {
  const char* type;  // nullptr: position 1 is an error value
  int responsible;   // -1: no PR_RESPONSIBILITY
  LONG number;       // kNone, kErrorNumber or the number
  const char* name = "R";
};

// The error form has another property type, so a search for the number's full tag does not find
// it. Callers must filter out kNone first.
SPropValue NumberValue(LONG number) {
  return number == kErrorNumber ? LongValue(CHANGE_PROP_TYPE(PR_GATEWAY_RECIPIENT_NUMBER, PT_ERROR), MAPI_E_NOT_FOUND)
                                : LongValue(PR_GATEWAY_RECIPIENT_NUMBER, number);
}

// Rows as HrSplitMessageAddressees leaves them: the 11 mapping columns,
// position 10 PR_NULL.
AdrList Mapped(const std::vector<Recip>& recips) {
  LPADRLIST list = nullptr;
  EXPECT_EQ(zel::flow::HrAllocAdrList(static_cast<ULONG>(recips.size()), &list), S_OK);
  for (ULONG d = 0; d < recips.size(); ++d) {
    const Recip& r = recips[d];
    // Columns start as error values; a responsibility of -1 or a number of kNone simply leaves its
    // column that way.
    std::vector<SPropValue> v(cMappingColumns, LongValue(CHANGE_PROP_TYPE(PR_SEARCH_KEY, PT_ERROR), MAPI_E_NOT_FOUND));
    v[kColDisplayName] = StringValue(PR_DISPLAY_NAME, r.name);
    v[kColAddrType] = r.type ? StringValue(PR_ADDRTYPE, r.type)
                             : LongValue(CHANGE_PROP_TYPE(PR_ADDRTYPE, PT_ERROR), MAPI_E_NOT_FOUND);
    v[kColEmailAddress] = StringValue(PR_EMAIL_ADDRESS, "addr");
    v[kColSendRichInfo] = LongValue(PR_SEND_RICH_INFO, 0);
    if (r.responsible >= 0) {
      v[kColResponsibility].ulPropTag = PR_RESPONSIBILITY;
      v[kColResponsibility].Value.b = static_cast<unsigned short>(r.responsible);
    }
    if (r.number != kNone) v[kColRecipientNumber] = NumberValue(r.number);
    v[kColProxyAddresses] = LongValue(PR_NULL, 0);
    zel::flow::HrSetAdrListRow(d, cMappingColumns, v.data(), list);
  }
  return AdrList(list);
}

// Recipient table rows "T0", "T1"... with an old PR_ROWID and, where
// given, a number.
RowSet Table(const std::vector<LONG>& numbers) {
  LPVOID p = nullptr;
  const ULONG n = static_cast<ULONG>(numbers.size());
  // An empty table still gets room for one row, so the allocation never depends on a count of
  // zero.
  EXPECT_EQ(MAPIAllocateBuffer(CbNewSRowSet(n ? n : 1), &p), S_OK);
  // Zeroed first, because cRows is set before the rows are filled: a row not yet reached has no
  // properties to free.
  std::memset(p, 0, CbNewSRowSet(n ? n : 1));
  auto* rows = static_cast<LPSRowSet>(p);
  rows->cRows = n;
  static const char* names[] = {"T0", "T1", "T2", "T3", "T4"};
  for (ULONG d = 0; d < n; ++d) {
    // Row identifiers start at 100, far from any position, so a test can see that the split has
    // replaced them. The names allow at most five rows.
    std::vector<SPropValue> v = {StringValue(PR_DISPLAY_NAME, names[d]),
                                 LongValue(PR_ROWID, 100 + static_cast<LONG>(d))};
    // Unlike in a mapped row, a missing number leaves no column behind at all.
    if (numbers[d] != kNone) v.push_back(NumberValue(numbers[d]));
    EXPECT_EQ(ScDupPropset(static_cast<int>(v.size()), v.data(), MAPIAllocateBuffer, &rows->aRow[d].lpProps), S_OK);
    rows->aRow[d].cValues = static_cast<ULONG>(v.size());
  }
  return RowSet(rows);
}

std::optional<LONG> LongIn(ULONG cValues, LPSPropValue props, ULONG tag) {
  // The whole tag is compared, type included, so a property present only as an error value also
  // gives nullopt.
  LPSPropValue p = PpropFindProp(props, cValues, tag);
  return p ? std::optional<LONG>(p->Value.l) : std::nullopt;
}
std::optional<LONG> LongIn(const ADRENTRY& row, ULONG tag) { return LongIn(row.cValues, row.rgPropVals, tag); }
std::optional<LONG> LongIn(const SRow& row, ULONG tag) { return LongIn(row.cValues, row.lpProps, tag); }
std::string NameOf(const ADRENTRY& row) {
  LPSPropValue p = PpropFindProp(row.rgPropVals, row.cValues, PR_DISPLAY_NAME);
  return p ? p->Value.lpszA : "";
}
std::vector<std::optional<LONG>> Numbers(LPADRLIST list) {
  std::vector<std::optional<LONG>> out;
  for (ULONG i = 0; i < list->cEntries; ++i) out.push_back(LongIn(list->aEntries[i], PR_GATEWAY_RECIPIENT_NUMBER));
  return out;
}

// One split's results, owned.
struct Split {
  // The owners release the lists at the end of the test. The raw pointers receive the results and
  // keep their value afterwards, for checks against null.
  AdrList deliverable, refused;
  LPADRLIST rawD = nullptr, rawR = nullptr;
  // The split runs while the argument is evaluated, so rawD and rawR are already filled when the
  // owners take them. This also holds for a failed call.
  HRESULT Take(HRESULT hr) {
    deliverable.reset(rawD);
    refused.reset(rawR);
    return hr;
  }
};

// An envelope list makes this the split of a content message; without one it is the split of an
// envelope, and the second argument follows that choice.
HRESULT Inbound(LPSRowSet table, LPADRLIST mapped, LPADRLIST envelopeDeliverable, Split& out) {
  return out.Take(HrSplitInboundRecips(nullptr, envelopeDeliverable ? FALSE : TRUE, FALSE, "ZEL", table, mapped,
                                       envelopeDeliverable, nullptr, &out.rawD, &out.rawR));
}

// With an envelope this is a content split, which changes the envelope's two lists in place: a
// refused recipient moves from one to the other. The envelope's table rows have to be passed along
// with it.
HRESULT Outbound(BOOL defaultResponsibility, BOOL keepAll, LPSRowSet table, LPADRLIST mapped, Split& out,
                 LPSRowSet envelopeTable = nullptr, Split* envelope = nullptr) {
  return out.Take(HrSplitOutboundRecips(nullptr, defaultResponsibility, keepAll, "ZEL", envelopeTable, table, mapped,
                                        envelope ? envelope->deliverable.get() : nullptr,
                                        envelope ? envelope->refused.get() : nullptr, nullptr, &out.rawD, &out.rawR));
}

TEST(SplitRecips, NumberingOfTableAndMappedRows) {
  struct Case {
    bool content;
    std::vector<std::optional<LONG>> tableNumbers;
  } cases[] = {
      {false, {1, 5, 3}},  // an existing table number stays, and numbers the mapped row
      {true, {1, 2, 3}},   // a content message's table rows run 1 to n
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    // Mapped numbers: none, the mapping's fill 1, an error value; none of
    // them decides.
    AdrList mapped = Mapped({{"ZEL", 1, kNone}, {"ZEL", 1, 1}, {"ZEL", 1, kErrorNumber}});
    // In the first case rows without a number get their position plus one, giving 1, 5, 3. In the
    // second the 5 is overwritten as well.
    RowSet table = Table({kNone, 5, kNone});
    // An empty list is enough to mark the call as a content split. Nothing is refused here, so no
    // envelope row is looked up.
    AdrList envelope = Mapped({});
    Split split;
    ASSERT_EQ(Inbound(table.get(), mapped.get(), c.content ? envelope.get() : nullptr, split), S_OK);
    ASSERT_EQ(split.deliverable->cEntries, 3u);
    EXPECT_EQ(split.refused->cEntries, 0u);
    EXPECT_EQ(Numbers(split.deliverable.get()), c.tableNumbers);
    for (ULONG d = 0; d < 3; ++d) {
      EXPECT_EQ(LongIn(table->aRow[d], PR_GATEWAY_RECIPIENT_NUMBER), c.tableNumbers[d]) << d;
      // PR_ROWID becomes the zero-based position, one less than a freshly given number, and is
      // written to the table, the mapped rows and the copies alike.
      EXPECT_EQ(LongIn(table->aRow[d], PR_ROWID), static_cast<LONG>(d));
      EXPECT_EQ(LongIn(mapped->aEntries[d], PR_ROWID), static_cast<LONG>(d));
      EXPECT_EQ(LongIn(split.deliverable->aEntries[d], PR_ROWID), static_cast<LONG>(d));
    }
    // The lists hold copies: the caller's mapped rows stay its own.
    EXPECT_NE(split.deliverable->aEntries[0].rgPropVals, mapped->aEntries[0].rgPropVals);
  }
}

TEST(SplitRecips, BadRowsAndArgumentsFailAndLeaveNothing) {
  // Counted before anything is allocated and compared after the inner block, when all owners have
  // let go: failed calls must not leave buffers behind.
  const long live = LiveBufferCount();
  {
    struct Case {
      std::vector<Recip> recips;
      ULONG tableRows;
      HRESULT expected;
    } cases[] = {
        {{{"ZEL", 1, kNone}, {nullptr, 1, kNone}}, 2, E_FAIL},  // address type an error value
        {{{"", 1, kNone}}, 1, E_FAIL},                          // address type empty
        {{{"ZEL", 1, kNone}}, 2, E_INVALIDARG},                 // table and mapped rows disagree
    };
    for (const Case& c : cases) {
      AdrList mapped = Mapped(c.recips);
      // The row count is separate from the recipients, so that the last case can pass two table
      // rows for one mapped row.
      RowSet table = Table(std::vector<LONG>(c.tableRows, kNone));
      Split in, out;
      EXPECT_EQ(Inbound(table.get(), mapped.get(), nullptr, in), c.expected);
      EXPECT_EQ(Outbound(TRUE, FALSE, table.get(), mapped.get(), out), c.expected);
      EXPECT_EQ(in.rawD, nullptr);
      EXPECT_EQ(out.rawR, nullptr);
    }
    // A content split needs the envelope's table rows and both its lists.
    AdrList mapped = Mapped({{"ZEL", 1, kNone}});
    RowSet table = Table({kNone});
    Split envelope, content;
    ASSERT_EQ(Outbound(TRUE, FALSE, table.get(), mapped.get(), envelope), S_OK);
    // Without its refused list the envelope is incomplete, and the content split would have
    // nowhere to put a recipient it takes out.
    envelope.refused.reset();
    EXPECT_EQ(Outbound(FALSE, FALSE, table.get(), mapped.get(), content, table.get(), &envelope), E_INVALIDARG);
    // Here the output pointers themselves are missing.
    EXPECT_EQ(HrSplitOutboundRecips(nullptr, TRUE, FALSE, "ZEL", nullptr, table.get(), mapped.get(), nullptr, nullptr,
                                    nullptr, nullptr, nullptr),
              E_INVALIDARG);
  }
  EXPECT_EQ(LiveBufferCount(), live);
}

TEST(SplitRecips, OutboundRuleOfAddressTypeAndResponsibility) {
  // A row is deliverable if everything is kept, if its type is the gateway's, or if the gateway is
  // not responsible for it. A value in the row goes before the default: the last case is refused
  // because it says 1 although the default is FALSE, while the fourth has no value, takes FALSE
  // and passes.
  struct Case {
    BOOL keepAll;
    BOOL defaultResponsibility;
    const char* type;
    int responsible;
    bool deliverable;
  } cases[] = {
      {TRUE, TRUE, "EX", 1, true},     // keep-all keeps everyone
      {FALSE, TRUE, "zel", 1, true},   // the gateway's type, any case
      {FALSE, TRUE, "EX", 0, true},    // not responsible, whatever the type
      {FALSE, FALSE, "EX", -1, true},  // no responsibility, default FALSE
      {FALSE, TRUE, "EX", -1, false},  // no responsibility, default TRUE
      {FALSE, FALSE, "EX", 1, false},  // responsible, another type
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keepAll << c.defaultResponsibility << c.type << c.responsible);
    AdrList mapped = Mapped({{c.type, c.responsible, kNone}});
    RowSet table = Table({kNone});
    Split split;
    ASSERT_EQ(Outbound(c.defaultResponsibility, c.keepAll, table.get(), mapped.get(), split), S_OK);
    // The row ends up in exactly one of the two lists.
    EXPECT_EQ(split.deliverable->cEntries, c.deliverable ? 1u : 0u);
    EXPECT_EQ(split.refused->cEntries, c.deliverable ? 0u : 1u);
  }
}

TEST(SplitRecips, RefusedEnvelopeRowBecomesNonDeliveryRow) {
  const FILETIME fixed{0x89ABCDEF, 0x01D2F3A4};
  // Stops the clock, so that the report time can be compared exactly.
  ZelSetSystemTime(&fixed);
  // A read notice: a recipient of the gateway's type and a responsible EX one.
  AdrList mapped = Mapped({{"ZEL", 1, kNone, "Ours"}, {"EX", 1, kNone, "Theirs"}});
  RowSet table = Table({kNone, kNone});
  Split split;
  HRESULT hr = Outbound(TRUE, FALSE, table.get(), mapped.get(), split);
  // Set back before the first ASSERT, since a failing one leaves the test and later tests would
  // run with the fixed time.
  ZelSetSystemTime(nullptr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(split.deliverable->cEntries, 1u);
  EXPECT_EQ(NameOf(split.deliverable->aEntries[0]), "Ours");
  ASSERT_EQ(split.refused->cEntries, 1u);
  const ADRENTRY& ndr = split.refused->aEntries[0];
  EXPECT_EQ(NameOf(ndr), "Theirs");
  EXPECT_EQ(LongIn(ndr, PR_NDR_REASON_CODE), 1);
  EXPECT_EQ(LongIn(ndr, PR_NDR_DIAG_CODE), -1);
  // The number and the row identifier tell the place in the original list, position 1, and not the
  // place among the refused rows, which is 0.
  EXPECT_EQ(LongIn(ndr, PR_GATEWAY_RECIPIENT_NUMBER), 2);
  EXPECT_EQ(LongIn(ndr, PR_ROWID), 1);
  LPSPropValue time = PpropFindProp(ndr.rgPropVals, ndr.cValues, PR_REPORT_TIME);
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->Value.ft.dwLowDateTime, 0x89ABCDEFu);
  EXPECT_EQ(time->Value.ft.dwHighDateTime, 0x01D2F3A4u);
  LPSPropValue text = PpropFindProp(ndr.rgPropVals, ndr.cValues, PR_REPORT_TEXT);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text->Value.lpszA, "");
}

TEST(SplitRecips, RefusedContentRowIsMatchedToTheEnvelopeByNumber) {
  // Envelope: three recipients of the gateway's type, numbered 1 to 3.
  AdrList envelopeMapped = Mapped({{"ZEL", 1, kNone, "E0"}, {"ZEL", 1, kNone, "E1"}, {"ZEL", 1, kNone, "E2"}});
  RowSet envelopeTable = Table({kNone, kNone, kNone});
  Split envelope;
  ASSERT_EQ(Outbound(TRUE, FALSE, envelopeTable.get(), envelopeMapped.get(), envelope), S_OK);
  ASSERT_EQ(envelope.deliverable->cEntries, 3u);

  // Content: position 0 refused, number 1 is an envelope row; position 3
  // refused, no envelope row carries 4.
  AdrList contentMapped =
      Mapped({{"EX", 1, kNone, "C0"}, {"ZEL", 1, kNone, "C1"}, {"EX", 0, kNone, "C2"}, {"EX", 1, kNone, "C3"}});
  // The numbers are all 9 on purpose. A content split numbers its rows 1 to 4 first, and only then
  // looks for the envelope row.
  RowSet contentTable = Table({9, 9, 9, 9});
  Split content;
  ASSERT_EQ(Outbound(FALSE, FALSE, contentTable.get(), contentMapped.get(), content, envelopeTable.get(), &envelope),
            S_OK);
  // E0 left the envelope; the last row took its place.
  ASSERT_EQ(envelope.deliverable->cEntries, 2u);
  // Taking a row out does not keep the order: the envelope's numbers now run 3, 2. Envelope and
  // content must therefore be matched by number and not by position.
  EXPECT_EQ(NameOf(envelope.deliverable->aEntries[0]), "E2");
  EXPECT_EQ(NameOf(envelope.deliverable->aEntries[1]), "E1");
  // ... and came back as a non-delivery row of its table row.
  ASSERT_EQ(envelope.refused->cEntries, 1u);
  // The name is T0, not E0, because the non-delivery row is made from the envelope's table row,
  // found through PR_ROWID.
  EXPECT_EQ(NameOf(envelope.refused->aEntries[0]), "T0");
  EXPECT_EQ(LongIn(envelope.refused->aEntries[0], PR_GATEWAY_RECIPIENT_NUMBER), 1);
  EXPECT_EQ(LongIn(envelope.refused->aEntries[0], PR_NDR_REASON_CODE), 1);
  // C0 is in neither content list, as the envelope now reports it. C2 stays although its type is
  // EX, because the gateway is not responsible for it.
  ASSERT_EQ(content.deliverable->cEntries, 2u);
  EXPECT_EQ(NameOf(content.deliverable->aEntries[0]), "C1");
  EXPECT_EQ(NameOf(content.deliverable->aEntries[1]), "C2");
  // Only a refused row with no counterpart in the envelope is reported by the content itself.
  ASSERT_EQ(content.refused->cEntries, 1u);
  EXPECT_EQ(NameOf(content.refused->aEntries[0]), "C3");
  EXPECT_EQ(LongIn(content.refused->aEntries[0], PR_GATEWAY_RECIPIENT_NUMBER), 4);
  // The content's table rows were renumbered 1 to n.
  EXPECT_EQ(LongIn(contentTable->aRow[3], PR_GATEWAY_RECIPIENT_NUMBER), 4);
}

TEST(SplitRecips, ARefusedContentRowMatchesItsOwnEnvelopeRowAlsoAfterTheMappingsFill) {
  // Every mapped row carries the mapping's fill number 1.
  AdrList envelopeMapped = Mapped({{"ZEL", 1, 1, "E0"}, {"ZEL", 1, 1, "E1"}, {"ZEL", 1, 1, "E2"}});
  RowSet envelopeTable = Table({kNone, kNone, kNone});
  Split envelope;
  ASSERT_EQ(Outbound(TRUE, FALSE, envelopeTable.get(), envelopeMapped.get(), envelope), S_OK);
  // The split numbers the rows by position and overwrites the fill. Had the 1 stayed, the refused
  // third content row would have matched E0.
  EXPECT_EQ(Numbers(envelope.deliverable.get()), (std::vector<std::optional<LONG>>{1, 2, 3}));
  AdrList contentMapped = Mapped({{"ZEL", 1, 1, "C0"}, {"ZEL", 1, 1, "C1"}, {"EX", 1, 1, "C2"}});
  RowSet contentTable = Table({kNone, kNone, kNone});
  Split content;
  ASSERT_EQ(Outbound(FALSE, FALSE, contentTable.get(), contentMapped.get(), content, envelopeTable.get(), &envelope),
            S_OK);
  // The third content row is refused: the third envelope row goes, not the first.
  ASSERT_EQ(envelope.refused->cEntries, 1u);
  EXPECT_EQ(NameOf(envelope.refused->aEntries[0]), "T2");
  // The row removed was the last one, so nothing had to move and the order is kept.
  ASSERT_EQ(envelope.deliverable->cEntries, 2u);
  EXPECT_EQ(NameOf(envelope.deliverable->aEntries[0]), "E0");
  EXPECT_EQ(NameOf(envelope.deliverable->aEntries[1]), "E1");
  // The remaining envelope numbers 1 and 2 are found at content positions 1 and 2, so they do not
  // change.
  ASSERT_EQ(HrRenumberRecipRows(envelope.deliverable.get(), content.deliverable.get()), S_OK);
  EXPECT_EQ(Numbers(envelope.deliverable.get()), (std::vector<std::optional<LONG>>{1, 2}));
}

TEST(SplitRecips, EnvelopeRowWithoutRowIdFailsAContentRefusal) {
  AdrList envelopeMapped = Mapped({{"ZEL", 1, kNone}});
  RowSet envelopeTable = Table({kNone});
  Split envelope;
  ASSERT_EQ(Outbound(TRUE, FALSE, envelopeTable.get(), envelopeMapped.get(), envelope), S_OK);
  ASSERT_EQ(HrRenumberRecipRows(envelope.deliverable.get(), nullptr), S_OK);  // drops PR_ROWID
  AdrList contentMapped = Mapped({{"EX", 1, kNone}});
  RowSet contentTable = Table({kNone});
  Split content;
  // The envelope row still has its number and is matched, but without PR_ROWID its table row
  // cannot be found. The call then fails instead of dropping the recipient.
  EXPECT_EQ(Outbound(FALSE, FALSE, contentTable.get(), contentMapped.get(), content, envelopeTable.get(), &envelope),
            E_FAIL);
  EXPECT_EQ(content.rawD, nullptr);
  // A failed content split leaves the envelope's lists as they were.
  EXPECT_EQ(envelope.deliverable->cEntries, 1u);
  EXPECT_EQ(envelope.refused->cEntries, 0u);
}

// --- Lining up envelope and content numbers ---

AdrList Numbered(const std::vector<LONG>& numbers) {
  std::vector<Recip> recips;
  for (LONG n : numbers) recips.push_back({"ZEL", 1, n});
  AdrList list = Mapped(recips);
  for (ULONG i = 0; i < list->cEntries; ++i) {
    ADRENTRY& row = list->aEntries[i];
    ULONG c = 0;
    LPSPropValue p = nullptr;
    // The result is a new array with its own count. The old one is the source of the copy, so it
    // is freed only after the call.
    EXPECT_EQ(HrSetRowLong(TRUE, PR_ROWID, static_cast<LONG>(i), row.cValues, row.rgPropVals, &c, &p), S_OK);
    MAPIFreeBuffer(row.rgPropVals);
    row.rgPropVals = p;
    row.cValues = c;
  }
  return list;
}

TEST(RenumberRecipRows, EnvelopeNumbersBecomeContentPositions) {
  // An envelope number is looked up among the content's numbers and replaced by the one-based
  // position found. For content 5, 9 the envelope's 9 becomes 2 and its 5 becomes 1, while 7 has
  // no match. In the third case the first row turns from 1 into 2 and must stay there, although
  // the content also has a row numbered 2.
  struct Case {
    std::vector<LONG> content, envelope;
    std::vector<std::optional<LONG>> expected;
  } cases[] = {
      {{1, 2, 3}, {1, 3, 2}, {1, 3, 2}},  // content numbered 1 to n: unchanged
      {{5, 9}, {9, 5, 7}, {2, 1, 7}},     // a number no content row has stays
      {{2, 1}, {1, 2}, {2, 1}},           // a position given is not matched again
      {{-1, -1}, {-1}, {1}},              // the first content row with the number
  };
  for (const Case& c : cases) {
    AdrList envelope = Numbered(c.envelope), content = Numbered(c.content);
    ASSERT_EQ(HrRenumberRecipRows(envelope.get(), content.get()), S_OK);
    EXPECT_EQ(Numbers(envelope.get()), c.expected);
    for (ULONG j = 0; j < content->cEntries; ++j) {
      // Content rows lose their number as well as the row identifier: from here on their position
      // is their number.
      EXPECT_EQ(LongIn(content->aEntries[j], PR_GATEWAY_RECIPIENT_NUMBER), std::nullopt);
      EXPECT_EQ(LongIn(content->aEntries[j], PR_ROWID), std::nullopt);
    }
    // Envelope rows lose only the row identifier, because their number is the link to the content.
    for (ULONG i = 0; i < envelope->cEntries; ++i) EXPECT_EQ(LongIn(envelope->aEntries[i], PR_ROWID), std::nullopt);
  }
}

TEST(RenumberRecipRows, MissingNumbersFailAndChangeNothing) {
  // The gap is in the second row each time, in the content first and then in the envelope. An
  // error value counts as missing.
  struct Case {
    std::vector<LONG> content, envelope;
  } cases[] = {
      {{1, kErrorNumber}, {1}},
      {{1}, {1, kNone}},
  };
  for (const Case& c : cases) {
    AdrList envelope = Numbered(c.envelope), content = Numbered(c.content);
    EXPECT_EQ(HrRenumberRecipRows(envelope.get(), content.get()), E_FAIL);
    // The first rows are complete and still have what a successful call would have removed, so all
    // numbers are checked before any row is changed.
    EXPECT_EQ(LongIn(envelope->aEntries[0], PR_ROWID), 0);
    EXPECT_EQ(LongIn(content->aEntries[0], PR_GATEWAY_RECIPIENT_NUMBER), 1);
  }
  // An envelope list is required, whereas the content list may be null, as for a message without
  // content.
  EXPECT_EQ(HrRenumberRecipRows(nullptr, nullptr), E_FAIL);
  // Without content rows only PR_ROWID goes; the numbers stay.
  AdrList envelope = Numbered({4}), empty = Numbered({});
  // An empty content list works like none at all: 4 has nothing to match and is kept.
  ASSERT_EQ(HrRenumberRecipRows(envelope.get(), empty.get()), S_OK);
  EXPECT_EQ(Numbers(envelope.get()), (std::vector<std::optional<LONG>>{4}));
  EXPECT_EQ(LongIn(envelope->aEntries[0], PR_ROWID), std::nullopt);
}

}  // namespace
