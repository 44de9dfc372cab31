// Conformance: the property utilities copy, size, find and free values the
// way the platform's do.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/mapi/message.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"

using zel::mapi::LiveBufferCount;

namespace {

// Checks the property utilities against one shared set of seven values and watches for leaked MAPI
// buffers. Tests build a Sample on the stack, copy it by one of several routes and pass the copy
// to ExpectSameValues; others check sizing, lookup, access through a message, and owning wrappers.
// The fixture notes the live buffer count before a test and expects the same count afterwards, so
// a test must free what it allocates or hand it to an owner that goes out of scope.
class UtilTest : public ::testing::Test {
 protected:
  void SetUp() override { live_ = LiveBufferCount(); }
  void TearDown() override {
    // Clears a failure armed by FailAllocationAfter, so it cannot carry over into a later test.
    zel::mapi::FailAllocationAfter(0);
    EXPECT_EQ(LiveBufferCount(), live_) << "MAPI buffers leaked";
  }
  long live_ = 0;
};

// A set of values of every pointed-to kind, built on the stack.
struct Sample {
  // The entries in props point into these members, so a Sample must outlive their use, and a
  // copied Sample would still point into the source object.
  char subject[6] = "Hello";
  char16_t wide[3] = u"Wi";
  BYTE bytes[3] = {1, 2, 3};
  GUID guid{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
  char a[2] = "a", bc[3] = "bc";
  LPSTR strings[2] = {a, bc};
  // The second entry covers a zero-length binary with a null pointer.
  SBinary bins[2] = {{3, bytes}, {0, nullptr}};
  LONG longs[3] = {7, 8, 9};
  SPropValue props[7]{};

  // The order matters: ExpectSameValues and the tests address these values by index.
  Sample() {
    props[0].ulPropTag = PR_SUBJECT, props[0].Value.lpszA = subject;
    props[1].ulPropTag = PR_BODY_W, props[1].Value.lpszW = wide;
    props[2].ulPropTag = PR_ENTRYID, props[2].Value.bin = {3, bytes};
    props[3].ulPropTag = PROP_TAG(PT_CLSID, 0x6001), props[3].Value.lpguid = &guid;
    props[4].ulPropTag = PR_EMS_AB_PROXY_ADDRESSES, props[4].Value.MVszA = {2, strings};
    props[5].ulPropTag = PROP_TAG(PT_MV_BINARY, 0x6002), props[5].Value.MVbin = {2, bins};
    props[6].ulPropTag = PROP_TAG(PT_MV_LONG, 0x6003), props[6].Value.MVl = {3, longs};
  }
};

// The content checks show the values arrived, and the EXPECT_NE checks show the pointed-to data
// was duplicated rather than shared. An ASSERT here leaves just this helper; the calling test goes
// on.
void ExpectSameValues(const SPropValue* copy, const Sample& s) {
  EXPECT_STREQ(copy[0].Value.lpszA, "Hello");
  EXPECT_NE(copy[0].Value.lpszA, s.subject);
  EXPECT_EQ(std::u16string(copy[1].Value.lpszW), u"Wi");
  ASSERT_EQ(copy[2].Value.bin.cb, 3u);
  EXPECT_EQ(std::memcmp(copy[2].Value.bin.lpb, s.bytes, 3), 0);
  EXPECT_NE(copy[2].Value.bin.lpb, s.bytes);
  EXPECT_EQ(*copy[3].Value.lpguid, s.guid);
  ASSERT_EQ(copy[4].Value.MVszA.cValues, 2u);
  EXPECT_STREQ(copy[4].Value.MVszA.lppszA[1], "bc");
  EXPECT_NE(copy[4].Value.MVszA.lppszA[1], s.bc);
  ASSERT_EQ(copy[5].Value.MVbin.cValues, 2u);
  EXPECT_EQ(copy[5].Value.MVbin.lpbin[0].lpb[2], 3);
  EXPECT_EQ(copy[5].Value.MVbin.lpbin[1].cb, 0u);
  EXPECT_EQ(copy[6].Value.MVl.lpl[2], 9);
}

TEST_F(UtilTest, ScDupPropsetCopiesEveryKindIntoOneBuffer) {
  Sample s;
  LPSPropValue copy = nullptr;
  ASSERT_EQ(ScDupPropset(7, s.props, MAPIAllocateBuffer, &copy), S_OK);
  // One more live buffer for seven values means the strings, arrays and binaries share a single
  // allocation, so one MAPIFreeBuffer releases them all.
  EXPECT_EQ(LiveBufferCount(), live_ + 1);
  ExpectSameValues(copy, s);
  // Everything lies inside the one block that ScCountProps sized.
  ULONG size = 0;
  ASSERT_EQ(ScCountProps(7, s.props, &size), S_OK);
  auto* begin = reinterpret_cast<BYTE*>(copy);
  // The second string of the multi-valued property sits two pointers deep, behind the array of
  // string pointers, which makes it a good probe for data placed outside the block.
  auto* str = reinterpret_cast<BYTE*>(copy[4].Value.MVszA.lppszA[1]);
  EXPECT_TRUE(str > begin && str < begin + size);
  MAPIFreeBuffer(copy);
}

TEST_F(UtilTest, ScCopyPropsReportsTheBytesItUsed) {
  Sample s;
  ULONG size = 0, used = 0;
  ASSERT_EQ(ScCountProps(7, s.props, &size), S_OK);
  // 64-bit elements give the block 8-byte alignment for the SPropValue array at its start. The
  // division rounds down, so one element is added: 20 bytes need 20 / 8 + 1 = 3 elements, or 24
  // bytes.
  std::vector<std::uint64_t> block(size / 8 + 1);
  ASSERT_EQ(ScCopyProps(7, s.props, block.data(), &used), S_OK);
  EXPECT_EQ(used, size);
  ExpectSameValues(reinterpret_cast<SPropValue*>(block.data()), s);
}

TEST_F(UtilTest, PropCopyMoreChainsToTheParent) {
  Sample s;
  LPVOID parent = nullptr;
  // The parent has room for just the seven SPropValue structures; pointed-to data must come from
  // MAPIAllocateMore.
  ASSERT_EQ(MAPIAllocateBuffer(7 * sizeof(SPropValue), &parent), S_OK);
  auto* to = static_cast<LPSPropValue>(parent);
  for (int i = 0; i < 7; ++i) ASSERT_EQ(PropCopyMore(&to[i], &s.props[i], MAPIAllocateMore, parent), S_OK);
  ExpectSameValues(to, s);
  // Chained allocations do not raise the live count, and freeing the parent releases them too.
  EXPECT_EQ(LiveBufferCount(), live_ + 1);
  MAPIFreeBuffer(parent);
}

TEST_F(UtilTest, CopiesFailCleanlyOnUnknownTypesAndAllocationFailure) {
  SPropValue bad{};
  bad.ulPropTag = PROP_TAG(0x0099, 0x6000);
  LPSPropValue copy = nullptr;
  EXPECT_EQ(ScDupPropset(1, &bad, MAPIAllocateBuffer, &copy), MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(copy, nullptr);

  Sample s;
  // Arms an allocation failure for the next copy. The output pointer must stay null, and TearDown
  // then confirms that nothing was left allocated.
  zel::mapi::FailAllocationAfter(1);
  EXPECT_EQ(ScDupPropset(7, s.props, MAPIAllocateBuffer, &copy), MAPI_E_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(copy, nullptr);
}

TEST_F(UtilTest, UlPropSizeCountsPointedToBytes) {
  Sample s;
  // PR_IMPORTANCE keeps its number inside the SPropValue itself, so it has no pointed-to bytes and
  // its expected size is 0. By contrast, the two strings in props[4] take 2 * 8 + 2 + 3 = 21 bytes
  // where pointers are 8 bytes wide.
  SPropValue fixed{};
  fixed.ulPropTag = PR_IMPORTANCE;
  struct Case {
    const SPropValue* value;
    ULONG size;
  } cases[] = {
      {&s.props[0], 6},  // "Hello" and its zero
      {&s.props[1], 6},  // two UTF-16 units and the zero
      {&s.props[2], 3},
      {&s.props[3], 16},
      {&s.props[4], 2 * sizeof(LPSTR) + 2 + 3},  // pointers, "a", "bc"
      {&s.props[6], 3 * sizeof(LONG)},
      {&fixed, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UlPropSize(const_cast<LPSPropValue>(c.value)), c.size) << std::hex << c.value->ulPropTag;
}

TEST_F(UtilTest, PpropFindPropMatchesTheTagOrTheIdentifierForUnspecified) {
  Sample s;
  // The result points into the searched array, not to a copy, hence the comparison of addresses.
  EXPECT_EQ(PpropFindProp(s.props, 7, PR_ENTRYID), &s.props[2]);
  // PT_UNSPECIFIED matches on the identifier alone, so 0x1000 finds the PR_BODY_W entry.
  EXPECT_EQ(PpropFindProp(s.props, 7, PROP_TAG(PT_UNSPECIFIED, 0x1000)), &s.props[1]);
  EXPECT_EQ(PpropFindProp(s.props, 7, PR_BODY), nullptr);  // stored as PT_UNICODE
  EXPECT_EQ(PpropFindProp(nullptr, 0, PR_BODY), nullptr);
}

TEST_F(UtilTest, OnePropHelpersReadAndWriteThroughTheObject) {
  zel::mapi::ComPtr<IMessage> message;
  ASSERT_EQ(zel::mapi::CreateMemoryMessage(message.put()), S_OK);
  Sample s;
  ASSERT_EQ(HrSetOneProp(message.get(), &s.props[0]), S_OK);
  LPSPropValue got = nullptr;
  ASSERT_EQ(HrGetOneProp(message.get(), PR_SUBJECT, &got), S_OK);
  EXPECT_STREQ(got->Value.lpszA, "Hello");
  MAPIFreeBuffer(got);
  // `got` still holds the freed pointer at this point, so the null check below shows that the
  // helper resets it on failure.
  EXPECT_EQ(HrGetOneProp(message.get(), PR_BODY, &got), MAPI_E_NOT_FOUND);
  EXPECT_EQ(got, nullptr);
  SPropValue refused{};
  refused.ulPropTag = PROP_TAG(PT_ERROR, 0x0037);
  EXPECT_EQ(HrSetOneProp(message.get(), &refused), MAPI_E_INVALID_TYPE);
}

TEST_F(UtilTest, MakeTagArrayAndRowOwnersFreeEverything) {
  zel::mapi::TagArray tags;
  ASSERT_EQ(zel::mapi::MakeTagArray({PR_SUBJECT, PR_BODY}, tags), S_OK);
  EXPECT_EQ(tags->cValues, 2u);
  EXPECT_EQ(tags->aulPropTag[1], PR_BODY);

  Sample s;
  LPVOID block = nullptr;
  ASSERT_EQ(MAPIAllocateBuffer(CbNewADRLIST(2), &block), S_OK);
  zel::mapi::AdrList list(static_cast<LPADRLIST>(block));
  list->cEntries = 2;
  for (ULONG i = 0; i < 2; ++i) {
    ASSERT_EQ(ScDupPropset(7, s.props, MAPIAllocateBuffer, &list->aEntries[i].rgPropVals), S_OK);
    list->aEntries[i].cValues = 7;
  }
  // Four buffers are live: the tag array, the list block and one property set for each of the two
  // entries. The owners release them at the end of the scope, before TearDown counts again.
  EXPECT_EQ(LiveBufferCount(), live_ + 4);
}

}  // namespace
