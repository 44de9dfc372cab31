// Address-list builders: one duplicated row per call, old rows moved over.
#include <gtest/gtest.h>

#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"
#include "rtf/address_list.h"

namespace {

// Gives each test a two-value row, a name and a recipient type, and checks afterwards that the
// number of live MAPI buffers is back where it started.
class AddressListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    live_ = zel::mapi::LiveBufferCount();
    row_[0].ulPropTag = PR_DISPLAY_NAME, row_[0].Value.lpszA = name_;
    row_[1].ulPropTag = PR_RECIPIENT_TYPE, row_[1].Value.l = MAPI_TO;
  }
  void TearDown() override {
    zel::mapi::FailAllocationAfter(0);
    EXPECT_EQ(zel::mapi::LiveBufferCount(), live_) << "MAPI buffers leaked";
  }
  char name_[4] = "Ann";
  SPropValue row_[2]{};
  long live_ = 0;
};

TEST_F(AddressListTest, AppendingMovesTheOldRowsAndDuplicatesTheNewOne) {
  LPADRLIST list = nullptr;
  ASSERT_EQ(HrCreateAdrList(2, row_, &list), S_OK);
  // Passes only the first value, so this row has a cValues of 1, checked below.
  ASSERT_EQ(HrAppendAdrList(1, row_, &list), S_OK);
  ASSERT_EQ(list->cEntries, 2u);
  LPSPropValue first = list->aEntries[0].rgPropVals, second = list->aEntries[1].rgPropVals;

  // Changed between two appends, so the earlier rows must still read "Ann" and only the third
  // "Xnn".
  name_[0] = 'X';  // the rows are copies
  ASSERT_EQ(HrAppendAdrList(2, row_, &list), S_OK);
  // Holds the list from here on, so a failing assertion below does not leak it.
  zel::mapi::AdrList owner(list);
  ASSERT_EQ(list->cEntries, 3u);
  EXPECT_EQ(list->aEntries[0].rgPropVals, first);  // the same buffers as before
  EXPECT_EQ(list->aEntries[1].rgPropVals, second);
  EXPECT_EQ(list->aEntries[1].cValues, 1u);
  for (ULONG i = 0; i < 3; ++i) EXPECT_EQ(list->aEntries[i].ulReserved1, 0u);
  EXPECT_STREQ(list->aEntries[0].rgPropVals[0].Value.lpszA, "Ann");
  EXPECT_STREQ(list->aEntries[2].rgPropVals[0].Value.lpszA, "Xnn");
  EXPECT_EQ(list->aEntries[2].rgPropVals[1].Value.l, static_cast<LONG>(MAPI_TO));
  // One list block and one block per row.
  EXPECT_EQ(zel::mapi::LiveBufferCount(), live_ + 4);
}

TEST_F(AddressListTest, FailuresLeaveTheListUnchanged) {
  LPADRLIST list = nullptr;
  ASSERT_EQ(HrCreateAdrList(2, row_, &list), S_OK);
  LPADRLIST before = list;
  struct Case {
    ULONG failing;  // which allocation fails: 1 the row, 2 the list block
    HRESULT result;
  } cases[] = {{1, E_FAIL}, {2, E_OUTOFMEMORY}};
  for (const Case& c : cases) {
    zel::mapi::FailAllocationAfter(c.failing);
    EXPECT_EQ(HrAppendAdrList(2, row_, &list), c.result);
    EXPECT_EQ(list, before);
    EXPECT_EQ(list->cEntries, 1u);
    // A non-null start value shows that a failed create writes nullptr itself.
    LPADRLIST created = reinterpret_cast<LPADRLIST>(1);
    // The failure is armed again because the append above has already used allocations.
    zel::mapi::FailAllocationAfter(c.failing);
    EXPECT_EQ(HrCreateAdrList(2, row_, &created), c.result);
    EXPECT_EQ(created, nullptr);
  }
  // The list survived both failed appends and still belongs to the test; without this call
  // TearDown would report a leak.
  FreePadrlist(list);
}

}  // namespace
