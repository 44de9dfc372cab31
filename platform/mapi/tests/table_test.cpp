// Conformance: memory tables set columns, seek, query, find, restrict and
// sort the way the platform's tables do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mapi/table.h"
#include "platform/mapi/tags.h"

using zel::mapi::ComPtr;
using zel::mapi::LiveBufferCount;

namespace {

// Rows: name, type, flags; row 3 has no flags.
struct Person {
  const char* name;
  LONG type;
  LONG flags;
};
// The mixed case tells the two orders apart: ignoring case gives Alice, bob, carol, Dave, while
// plain byte order would put Dave before bob. A flags value of -1 is only a marker and is not
// stored.
const Person kPeople[] = {
    {"carol", MAPI_TO, 0x3}, {"Alice", MAPI_CC, 0x1}, {"bob", MAPI_TO, 0x0}, {"Dave", MAPI_BCC, -1}};

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counted before the first buffer of the test is allocated, so TearDown can compare against
    // it.
    live_ = LiveBufferCount();
    std::vector<zel::mapi::TableRow> rows;
    for (const Person& p : kPeople) {
      SPropValue v[3]{};
      v[0].ulPropTag = PR_DISPLAY_NAME, v[0].Value.lpszA = const_cast<char*>(p.name);
      v[1].ulPropTag = PR_RECIPIENT_TYPE, v[1].Value.l = p.type;
      v[2].ulPropTag = PR_MESSAGE_FLAGS, v[2].Value.l = p.flags;
      zel::mapi::TableRow row;
      // Flags are last in the array so that a count of 2 leaves them out, which gives Dave a row
      // with no PR_MESSAGE_FLAGS at all.
      ASSERT_EQ(zel::mapi::MakeTableRow(v, p.flags == -1 ? 2 : 3, row), S_OK);
      rows.push_back(std::move(row));
    }
    ASSERT_EQ(zel::mapi::CreateMemoryTable(std::move(rows), table_.put()), S_OK);
  }
  void TearDown() override {
    // The table goes first, since buffers it still held would be counted as leaks.
    table_.reset();
    EXPECT_EQ(LiveBufferCount(), live_) << "MAPI buffers leaked";
  }

  // Names of the next rows QueryRows gives.
  std::string Names(LONG count, ULONG flags = 0) {
    LPSRowSet rows = nullptr;
    EXPECT_EQ(table_->QueryRows(count, flags, &rows), S_OK);
    // Frees the rows on return. A row set left behind would make the leak check in TearDown fail.
    zel::mapi::RowSet owner(rows);
    std::string out;
    // EXPECT_EQ doesn't stop the function, so rows may still be null here after a failed query.
    for (ULONG i = 0; rows && i < rows->cRows; ++i) {
      const SPropValue* name = PpropFindProp(rows->aRow[i].lpProps, rows->aRow[i].cValues, PR_DISPLAY_NAME);
      out += (out.empty() ? "" : ",") + std::string(name ? name->Value.lpszA : "?");
    }
    return out;
  }
  // Rewinds first, so the result doesn't depend on where the cursor was. The count of 100 is just
  // more than the four rows, and the cursor ends after the last one.
  std::string All() {
    EXPECT_EQ(table_->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), S_OK);
    return Names(100);
  }

  ComPtr<IMAPITable> table_;
  long live_ = 0;
};

TEST_F(TableTest, ColumnsChooseTheValuesAndMissingOnesComeBackAsErrors) {
  zel::mapi::TagArray columns;
  // The last tag gives only the property ID, 0x3001, with no type. The table fills in the stored
  // type, which is why v[2] comes back as PR_DISPLAY_NAME.
  ASSERT_EQ(zel::mapi::MakeTagArray({PR_MESSAGE_FLAGS, PR_EMAIL_ADDRESS, PROP_TAG(PT_UNSPECIFIED, 0x3001)}, columns),
            S_OK);
  ASSERT_EQ(table_->SetColumns(columns.get(), 0), S_OK);
  ASSERT_EQ(table_->SeekRow(BOOKMARK_BEGINNING, 3, nullptr), S_OK);
  LPSRowSet rows = nullptr;
  ASSERT_EQ(table_->QueryRows(1, 0, &rows), S_OK);
  zel::mapi::RowSet owner(rows);
  ASSERT_EQ(rows->cRows, 1u);
  const SPropValue* v = rows->aRow[0].lpProps;
  // Values stand in the order of the requested columns. A missing one keeps its place and its
  // property ID, but its type becomes PT_ERROR and its value the error code.
  EXPECT_EQ(v[0].ulPropTag, PROP_TAG(PT_ERROR, 0x0E07));  // Dave has no flags
  EXPECT_EQ(v[0].Value.err, MAPI_E_NOT_FOUND);
  EXPECT_EQ(v[1].ulPropTag, PROP_TAG(PT_ERROR, 0x3003));
  EXPECT_EQ(v[2].ulPropTag, PR_DISPLAY_NAME);
  EXPECT_STREQ(v[2].Value.lpszA, "Dave");

  LPSPropTagArray all = nullptr;
  ASSERT_EQ(table_->QueryColumns(TBL_ALL_COLUMNS, &all), S_OK);
  zel::mapi::TagArray allOwner(all);
  // The chosen columns also number three, so the count alone proves little. The first tag settles
  // it: the chosen set starts with PR_MESSAGE_FLAGS, the full set with PR_DISPLAY_NAME.
  ASSERT_EQ(all->cValues, 3u);
  EXPECT_EQ(all->aulPropTag[0], PR_DISPLAY_NAME);
}

TEST_F(TableTest, SeekRowClampsAndReportsTheRowsMoved) {
  struct Case {
    BOOKMARK origin;
    LONG move;
    LONG sought;
    const char* next;
  } cases[] = {
      {BOOKMARK_BEGINNING, 2, 2, "bob"}, {BOOKMARK_CURRENT, 1, 1, "Dave"},
      {BOOKMARK_CURRENT, 10, 1, ""},  // stops after the last row
      {BOOKMARK_END, -1, -1, "Dave"},    {BOOKMARK_BEGINNING, -5, 0, "carol"},
  };
  // The order of the cases matters, because BOOKMARK_CURRENT starts from where the case before
  // stopped: 2 rows on is bob, 1 more is Dave, and of the next 10 only 1 is possible, which leaves
  // the cursor after Dave.
  for (const Case& c : cases) {
    // No case expects 99, so a SeekRow that leaves the count unwritten is noticed.
    LONG sought = 99;
    ASSERT_EQ(table_->SeekRow(c.origin, c.move, &sought), S_OK);
    EXPECT_EQ(sought, c.sought) << c.origin << " " << c.move;
    // TBL_NOADVANCE lets the test look at the next row without moving the cursor that the next
    // case starts from.
    EXPECT_EQ(Names(1, TBL_NOADVANCE), c.next);
  }
}

TEST_F(TableTest, QueryRowsReadsForwardAndBackward) {
  EXPECT_EQ(Names(2), "carol,Alice");
  // Asking for more rows than remain is no error: five are wanted and two come. At the end of the
  // table the call still succeeds, with no rows.
  EXPECT_EQ(Names(5), "bob,Dave");
  EXPECT_EQ(Names(5), "");
  // The cursor stands at 4, after Dave. Three rows back is position 1, so rows 1 to 3 are returned
  // and the cursor stays at 1.
  EXPECT_EQ(Names(-3), "Alice,bob,Dave");  // the rows before the cursor, in table order
  EXPECT_EQ(Names(1), "Alice");            // the cursor stood on the first of them
  ULONG count = 0;
  ASSERT_EQ(table_->GetRowCount(0, &count), S_OK);
  // All rows count, wherever the cursor is; here it stands at 2.
  EXPECT_EQ(count, 4u);
}

// Restrictions of every supported kind, with the rows they leave.
TEST_F(TableTest, RestrictKeepsTheMatchingRows) {
  // Value.lpszA points to non-const characters, hence writable arrays rather than literals.
  static char kB[] = "B", kBob[] = "BOB", kAlice[] = "Alice";
  SPropValue bob{}, alice{}, to{}, b{};
  bob.ulPropTag = PR_DISPLAY_NAME, bob.Value.lpszA = kBob;
  alice.ulPropTag = PR_DISPLAY_NAME, alice.Value.lpszA = kAlice;
  b.ulPropTag = PR_DISPLAY_NAME, b.Value.lpszA = kB;
  to.ulPropTag = PR_RECIPIENT_TYPE, to.Value.l = MAPI_TO;
  SRestriction isTo{RES_PROPERTY, {}}, ltAlice{RES_PROPERTY, {}}, exists{RES_EXIST, {}}, bit{RES_BITMASK, {}};
  // The restrictions hold pointers to these local values and to each other, so all of them must
  // outlive the Restrict calls below.
  isTo.res.resProperty = {RELOP_EQ, PR_RECIPIENT_TYPE, &to};
  // RELOP_GT keeps names that sort after "Alice"; Alice's own row is equal and drops out.
  ltAlice.res.resProperty = {RELOP_GT, PR_DISPLAY_NAME, &alice};
  exists.res.resExist = {0, PR_MESSAGE_FLAGS, 0};
  // Keeps rows where flags & 0x2 is not zero: carol has 0x3 and passes, Alice has 0x1 and bob 0x0.
  // Dave has no flags to test and doesn't match either.
  bit.res.resBitMask = {BMR_NEZ, PR_MESSAGE_FLAGS, 0x2};
  SRestriction full{RES_CONTENT, {}}, fullCase{RES_CONTENT, {}}, sub{RES_CONTENT, {}}, prefix{RES_CONTENT, {}};
  full.res.resContent = {FL_FULLSTRING | FL_IGNORECASE, PR_DISPLAY_NAME, &bob};
  fullCase.res.resContent = {FL_FULLSTRING, PR_DISPLAY_NAME, &bob};
  sub.res.resContent = {FL_SUBSTRING | FL_IGNORECASE, PR_DISPLAY_NAME, &b};
  // Case counts here, so "B" is not a prefix of "bob".
  prefix.res.resContent = {FL_PREFIX, PR_DISPLAY_NAME, &b};
  // The first restriction leaves carol and bob, the second only carol, so AND and OR give
  // different rows.
  SRestriction pair[2] = {isTo, bit};
  SRestriction both{RES_AND, {}}, either{RES_OR, {}}, notTo{RES_NOT, {}};
  both.res.resAnd = {2, pair};
  either.res.resOr = {2, pair};
  notTo.res.resNot = {0, &isTo};

  struct Case {
    const char* what;
    SRestriction* restriction;
    const char* rows;
  } cases[] = {
      {"property EQ", &isTo, "carol,bob"},
      {"property GT, case ignored", &ltAlice, "carol,bob,Dave"},
      {"exist", &exists, "carol,Alice,bob"},
      {"bitmask", &bit, "carol"},
      {"content full, ignore case", &full, "bob"},
      {"content full, case", &fullCase, ""},
      {"content substring", &sub, "bob"},
      {"content prefix, case", &prefix, ""},
      {"and", &both, "carol"},
      {"or", &either, "carol,bob"},
      {"not", &notTo, "Alice,Dave"},
      {"none", nullptr, "carol,Alice,bob,Dave"},
  };
  for (const Case& c : cases) {
    // Each call replaces the restriction before it instead of narrowing it further: "bob" can
    // follow "carol". The null case comes last and brings all rows back for the refusal checks
    // below.
    ASSERT_EQ(table_->Restrict(c.restriction, 0), S_OK) << c.what;
    EXPECT_EQ(All(), c.rows) << c.what;
  }

  SRestriction sub2{RES_SUBRESTRICTION, {}};
  EXPECT_EQ(table_->Restrict(&sub2, 0), MAPI_E_TOO_COMPLEX);
  // A copy of a restriction that worked above, with only the operator changed, so the operator
  // must be the reason for the refusal.
  SRestriction re = isTo;
  re.res.resProperty.relop = RELOP_RE;
  EXPECT_EQ(table_->Restrict(&re, 0), MAPI_E_TOO_COMPLEX);
  EXPECT_EQ(All(), "carol,Alice,bob,Dave");  // a refused restriction changes nothing
}

TEST_F(TableTest, FindRowSearchesFromTheOriginInEitherDirection) {
  static char kName[] = "bob";
  SPropValue to{}, bob{};
  to.ulPropTag = PR_RECIPIENT_TYPE, to.Value.l = MAPI_TO;
  bob.ulPropTag = PR_DISPLAY_NAME, bob.Value.lpszA = kName;
  SRestriction isTo{RES_PROPERTY, {}}, isBob{RES_PROPERTY, {}};
  isTo.res.resProperty = {RELOP_EQ, PR_RECIPIENT_TYPE, &to};
  isBob.res.resProperty = {RELOP_EQ, PR_DISPLAY_NAME, &bob};

  // Starts on Alice, a CC row, so the forward search has to move on to bob.
  ASSERT_EQ(table_->SeekRow(BOOKMARK_BEGINNING, 1, nullptr), S_OK);
  ASSERT_EQ(table_->FindRow(&isTo, BOOKMARK_CURRENT, 0), S_OK);
  EXPECT_EQ(Names(1, TBL_NOADVANCE), "bob");
  // A backward search leaves out the row at the cursor. It stands on bob, who matches too, yet the
  // search ends on carol.
  ASSERT_EQ(table_->FindRow(&isTo, BOOKMARK_CURRENT, DIR_BACKWARD), S_OK);
  EXPECT_EQ(Names(1, TBL_NOADVANCE), "carol");
  ASSERT_EQ(table_->FindRow(&isTo, BOOKMARK_END, DIR_BACKWARD), S_OK);
  EXPECT_EQ(Names(1, TBL_NOADVANCE), "bob");
  // Dave is a BCC row and the last one, so nothing from here on matches.
  ASSERT_EQ(table_->SeekRow(BOOKMARK_BEGINNING, 3, nullptr), S_OK);
  EXPECT_EQ(table_->FindRow(&isTo, BOOKMARK_CURRENT, 0), MAPI_E_NOT_FOUND);
  EXPECT_EQ(Names(1, TBL_NOADVANCE), "Dave");  // the cursor stays
  ASSERT_EQ(table_->FindRow(&isBob, BOOKMARK_BEGINNING, 0), S_OK);
  EXPECT_EQ(Names(1, TBL_NOADVANCE), "bob");
}

TEST_F(TableTest, BookmarksFollowTheirRowAndReportWhenItIsGone) {
  ASSERT_EQ(table_->SeekRow(BOOKMARK_BEGINNING, 2, nullptr), S_OK);  // bob
  BOOKMARK mark = 0;
  ASSERT_EQ(table_->CreateBookmark(&mark), S_OK);

  zel::mapi::MapiBuffer<SSortOrderSet> sort;
  // SSortOrderSet already has room for one sort key, which is all this test needs.
  ASSERT_EQ(zel::mapi::AllocateBuffer(sizeof(SSortOrderSet), sort), S_OK);
  *sort = {1, 0, 0, {{PR_DISPLAY_NAME, TABLE_SORT_ASCEND}}};
  ASSERT_EQ(table_->SortTable(sort.get(), 0), S_OK);
  // Ascending order moves bob from position 2 to position 1, and the bookmark has to go with him.
  ASSERT_EQ(table_->SeekRow(mark, 0, nullptr), S_OK);  // same row, new place
  EXPECT_EQ(Names(1, TBL_NOADVANCE), "bob");

  static char kBob[] = "bob";
  SPropValue bob{};
  bob.ulPropTag = PR_DISPLAY_NAME, bob.Value.lpszA = kBob;
  SRestriction isBob{RES_PROPERTY, {}}, notBob{RES_NOT, {}};
  isBob.res.resProperty = {RELOP_EQ, PR_DISPLAY_NAME, &bob};
  notBob.res.resNot = {0, &isBob};
  ASSERT_EQ(table_->Restrict(&notBob, 0), S_OK);
  // This is a warning code, not a failure: the cursor has moved all the same. The sort still
  // holds, so the rows are Alice, carol, Dave, and position 1 is now carol.
  EXPECT_EQ(table_->SeekRow(mark, 0, nullptr), MAPI_W_POSITION_CHANGED);
  EXPECT_EQ(Names(1, TBL_NOADVANCE), "carol");  // the row now at bob's place
  EXPECT_EQ(table_->FreeBookmark(mark), S_OK);
  // Once freed, the bookmark is an error to seek to, unlike one whose row is merely hidden.
  EXPECT_EQ(table_->SeekRow(mark, 0, nullptr), MAPI_E_INVALID_BOOKMARK);
}

TEST_F(TableTest, SortTableOrdersByEachKeyInTurn) {
  zel::mapi::MapiBuffer<SSortOrderSet> sort;
  // The structure has room for one key, so one more is added for the case with two. A case with
  // three keys would need a larger buffer.
  ASSERT_EQ(zel::mapi::AllocateBuffer(sizeof(SSortOrderSet) + sizeof(SSortOrder), sort), S_OK);
  struct Case {
    std::vector<SSortOrder> keys;
    const char* rows;
  } cases[] = {
      {{{PR_DISPLAY_NAME, TABLE_SORT_ASCEND}}, "Alice,bob,carol,Dave"},
      {{{PR_DISPLAY_NAME, TABLE_SORT_DESCEND}}, "Dave,carol,bob,Alice"},
      {{{PR_RECIPIENT_TYPE, TABLE_SORT_ASCEND}, {PR_DISPLAY_NAME, TABLE_SORT_DESCEND}}, "carol,bob,Alice,Dave"},
      {{{PR_MESSAGE_FLAGS, TABLE_SORT_ASCEND}}, "Dave,bob,Alice,carol"},  // missing first
  };
  // Each sort replaces the last one. In the two-key case the types put TO before CC before BCC,
  // and the descending names only decide between the two TO rows: carol, then bob.
  for (const Case& c : cases) {
    sort->cSorts = static_cast<ULONG>(c.keys.size());
    for (size_t i = 0; i < c.keys.size(); ++i) sort->aSort[i] = c.keys[i];
    ASSERT_EQ(table_->SortTable(sort.get(), 0), S_OK);
    EXPECT_EQ(All(), c.rows);
  }
  // The sort keys are still those of the last case, which was accepted, so the category count
  // alone causes the refusal.
  sort->cCategories = 1;
  EXPECT_EQ(table_->SortTable(sort.get(), 0), MAPI_E_NO_SUPPORT);
}

TEST_F(TableTest, UnsupportedOperationsSaySo) {
  ULONG connection = 0;
  EXPECT_EQ(table_->Advise(fnevTableModified, nullptr, &connection), MAPI_E_NO_SUPPORT);
  ULONG count = 0;
  EXPECT_EQ(table_->CollapseRow(0, nullptr, 0, &count), MAPI_E_NO_SUPPORT);
  LPSRowSet rows = nullptr;
  EXPECT_EQ(table_->ExpandRow(0, nullptr, 1, 0, &rows, &count), MAPI_E_NO_SUPPORT);
}

}  // namespace
