// The page's property accessors over a settings array.
#include "admin/admin_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "admin/settings_block_writer.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/errors.h"

namespace {

// Checks the accessors a page offers over its settings array: which index, type and text they
// accept, what they return otherwise, and who owns the memory. Settings gives each test the same
// three values, a boolean, a long and a string, and SetProps has to load them before anything else
// can be read. The subclass counts change reports, so a test can tell an accepted array from a
// refused one. Failed allocations are forced to see what the page still holds afterwards.
class TestPage : public CAdminPage {
 public:
  using CAdminPage::CAdminPage;
  int changes = 0;

 protected:
  void OnPropsChanged() override { ++changes; }
};

std::vector<SPropValue> Settings() {
  std::vector<SPropValue> v(3);
  // Accessors go by position, not identifier, and here the identifier is one higher: index 1 is
  // the long with identifier 2.
  v[0].ulPropTag = PROP_TAG(PT_BOOLEAN, 1);
  v[0].Value.b = 1;
  v[1].ulPropTag = PROP_TAG(PT_LONG, 2);
  v[1].Value.l = 42;
  v[2].ulPropTag = PROP_TAG(PT_STRING8, 3);
  v[2].Value.lpszA = const_cast<LPSTR>("ZEL");
  return v;
}

TEST(AdminPageProps, GettersTakeOnlyTheirExactType) {
  TestPage page(129, 1, "ZEL3Data");
  auto v = Settings();
  ASSERT_EQ(page.SetProps(3, v.data()), S_OK);
  EXPECT_EQ(page.changes, 1);
  EXPECT_EQ(page.GetBoolProp(0), 1);
  EXPECT_EQ(page.GetLongProp(1), 42);
  EXPECT_STREQ(page.GetStringProp(2), "ZEL");
  EXPECT_EQ(page.GetLongProp(0), -1);  // a boolean
  EXPECT_EQ(page.GetBoolProp(1), 0);   // a long
  EXPECT_EQ(page.GetStringProp(1), nullptr);
  EXPECT_EQ(page.GetLongProp(3), -1);  // index equal to the count
  EXPECT_EQ(page.GetStringProp(3), nullptr);
}

TEST(AdminPageProps, SettersCheckIndexTypeAndText) {
  TestPage page(129, 1, "ZEL3Data");
  auto v = Settings();
  ASSERT_EQ(page.SetProps(3, v.data()), S_OK);
  // A bad index is E_INVALIDARG, while a good index of the wrong type is E_FAIL.
  EXPECT_EQ(page.SetLongProp(3, 1), E_INVALIDARG);
  EXPECT_EQ(page.SetLongProp(0, 1), E_FAIL);
  EXPECT_EQ(page.SetBoolProp(1, 1), E_FAIL);
  EXPECT_EQ(page.SetStringProp(1, "x"), E_FAIL);
  EXPECT_EQ(page.SetStringProp(2, nullptr), E_INVALIDARG);
  EXPECT_EQ(page.GetLongProp(1), 42);
  // -1 is a legal value as well as GetLongProp's answer for a failed read, so the getter alone
  // cannot tell them apart.
  EXPECT_EQ(page.SetLongProp(1, -1), S_OK);
  EXPECT_EQ(page.GetLongProp(1), -1);
  // 0x10000 is nonzero, but its low 16 bits are 0, so it reads back as false.
  EXPECT_EQ(page.SetBoolProp(0, 0x10000), S_OK);  // the low 16 bits
  EXPECT_EQ(page.GetBoolProp(0), 0);
}

TEST(AdminPageProps, StringsGrowIntoNewSpaceAndShrinkInPlace) {
  TestPage page(129, 1, "ZEL3Data");
  auto v = Settings();
  ASSERT_EQ(page.SetProps(3, v.data()), S_OK);
  LPSTR before = page.GetStringProp(2);
  ASSERT_EQ(page.SetStringProp(2, "A longer address type"), S_OK);
  EXPECT_NE(page.GetStringProp(2), before);
  EXPECT_STREQ(page.GetStringProp(2), "A longer address type");
  LPSTR grown = page.GetStringProp(2);
  ASSERT_EQ(page.SetStringProp(2, "Z"), S_OK);
  EXPECT_EQ(page.GetStringProp(2), grown);
  // The block written next holds only the new text and its NUL.
  ULONG size = 0;
  LPBYTE block = nullptr;
  ASSERT_EQ(HrWriteExtensionData(u"ZEL3Data", page.ValueCount(), page.Values(), &size, &block), S_OK);
  // 30 bytes of header with the name, three records of 16, and "Z" with its NUL rounded up to 8:
  // 86 in all, with the text at 30 + 48 = 78.
  EXPECT_EQ(size, 30u + 3 * 16 + 8);
  EXPECT_EQ(std::memcmp(block + 30 + 48, "Z\0\0\0\0\0\0\0", 8), 0);
  MAPIFreeBuffer(block);

  // A failed allocation leaves the value as it was.
  zel::mapi::FailAllocationAfter(1);
  EXPECT_EQ(page.SetStringProp(2, "Much longer than any text before it"), MAPI_E_NOT_ENOUGH_MEMORY);
  // Ends the forced failure before anything else allocates.
  zel::mapi::FailAllocationAfter(0);
  EXPECT_STREQ(page.GetStringProp(2), "Z");
}

TEST(AdminPageProps, SetPropsCopiesAndNumbersIdentifierZero) {
  TestPage page(129, 1, "ZEL3Data");
  auto v = Settings();
  v[1].ulPropTag = PROP_TAG(PT_LONG, 0);
  ASSERT_EQ(page.SetProps(3, v.data()), S_OK);
  // The value gets identifier 1 although v[0] already has it with another type. Without a number
  // the block writer would refuse it.
  EXPECT_EQ(v[1].ulPropTag, PROP_TAG(PT_LONG, 1));  // changed in the caller's array
  EXPECT_EQ(page.Values()[1].ulPropTag, PROP_TAG(PT_LONG, 1));
  EXPECT_NE(page.Values()[2].Value.lpszA, v[2].Value.lpszA);  // a copy

  EXPECT_EQ(page.SetProps(0, v.data()), E_INVALIDARG);
  EXPECT_EQ(page.SetProps(3, nullptr), E_INVALIDARG);
  EXPECT_EQ(page.ValueCount(), 3u);  // refused before anything was freed

  TestPage unnamed(129, 1, nullptr);
  EXPECT_EQ(unnamed.SetProps(3, v.data()), E_FAIL);
  EXPECT_EQ(unnamed.changes, 0);

  // A failed copy leaves the page with no values.
  zel::mapi::FailAllocationAfter(1);
  // Unlike SetStringProp, which keeps the old text on failure, SetProps has let go of the old
  // values by the time the copy fails.
  EXPECT_EQ(page.SetProps(3, v.data()), MAPI_E_NOT_ENOUGH_MEMORY);
  zel::mapi::FailAllocationAfter(0);
  EXPECT_EQ(page.ValueCount(), 0u);
  EXPECT_EQ(page.GetLongProp(1), -1);
}

}  // namespace
