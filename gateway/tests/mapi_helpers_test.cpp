// The small MAPI helpers that inbound and outbound processing use: one
// string property copied with its NUL, one boolean property set, and one
// message deleted from a store folder.
#include "gateway/mapi_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/mapi/buffer.h"
#include "platform/mapi/message.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/tests/store_test_util.h"
#include "platform/mapi/util.h"
#include "platform/win32/errors.h"

namespace {

using zel::mapi::ComPtr;

// A helper that returns a value cannot use ASSERT, so a failed create is only recorded here and
// the caller carries on with whatever the pointer holds.
ComPtr<IMessage> NewMessage() {
  ComPtr<IMessage> message;
  EXPECT_EQ(zel::mapi::CreateMemoryMessage(message.put()), S_OK);
  return message;
}

TEST(StringProp, CopiesWithTheNulAndSizesNarrowAndWideText) {
  ComPtr<IMessage> message = NewMessage();
  SPropValue narrow{};
  narrow.ulPropTag = PR_MESSAGE_CLASS;
  narrow.Value.lpszA = const_cast<LPSTR>("IPM.Note");
  ASSERT_EQ(HrSetOneProp(message.get(), &narrow), S_OK);
  SPropValue wide{};
  // The tag keeps the property's id but states the wide type outright, so it matches lpszW
  // whatever string type the build gives PR_SUBJECT.
  wide.ulPropTag = CHANGE_PROP_TYPE(PR_SUBJECT, PT_UNICODE);
  wide.Value.lpszW = const_cast<LPWSTR>(u"Gr\u00FC\u00DF");
  ASSERT_EQ(HrSetOneProp(message.get(), &wide), S_OK);

  ULONG size = 0;
  LPVOID copy = nullptr;
  ASSERT_EQ(HrGetStringProp(message.get(), PR_MESSAGE_CLASS, &size, &copy), S_OK);
  // "IPM.Note" is 8 characters, and the NUL makes 9 bytes.
  EXPECT_EQ(size, 9u);
  EXPECT_EQ(std::memcmp(copy, "IPM.Note\0", 9), 0);
  // The caller owns each copy and must free it before the next call overwrites the pointer.
  MAPIFreeBuffer(copy);

  ASSERT_EQ(HrGetStringProp(message.get(), CHANGE_PROP_TYPE(PR_SUBJECT, PT_UNICODE), &size, &copy), S_OK);
  EXPECT_EQ(size, 10u);  // 2 x 4 characters + the wide NUL
  EXPECT_EQ(std::memcmp(copy, u"Gr\u00FC\u00DF", 10), 0);
  MAPIFreeBuffer(copy);
}

TEST(StringProp, AbsentPropertyAndTagsOfOtherTypes) {
  ComPtr<IMessage> message = NewMessage();
  // Both outputs start with values no failed call should leave behind, so the 0 and nullptr below
  // prove that they are cleared. The pointer value 1 is never dereferenced.
  ULONG size = 7;
  LPVOID copy = reinterpret_cast<LPVOID>(1);
  EXPECT_EQ(HrGetStringProp(message.get(), PR_MESSAGE_CLASS, &size, &copy), MAPI_E_NOT_FOUND);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(copy, nullptr);
  // PR_MESSAGE_FLAGS has a numeric type, so it gives E_FAIL, while an absent string property gives
  // MAPI_E_NOT_FOUND.
  EXPECT_EQ(HrGetStringProp(message.get(), PR_MESSAGE_FLAGS, &size, &copy), E_FAIL);
  EXPECT_EQ(HrGetStringProp(nullptr, PR_MESSAGE_CLASS, &size, &copy), E_FAIL);
}

TEST(BoolProp, SetsOneBooleanValue) {
  ComPtr<IMessage> message = NewMessage();
  ASSERT_EQ(HrSetBoolProp(message.get(), PR_DELETE_AFTER_SUBMIT, TRUE), S_OK);
  LPSPropValue value = nullptr;
  ASSERT_EQ(HrGetOneProp(message.get(), PR_DELETE_AFTER_SUBMIT, &value), S_OK);
  EXPECT_EQ(PROP_TYPE(value->ulPropTag), static_cast<ULONG>(PT_BOOLEAN));
  EXPECT_EQ(value->Value.b, 1);
  MAPIFreeBuffer(value);
  EXPECT_EQ(HrSetBoolProp(nullptr, PR_DELETE_AFTER_SUBMIT, TRUE), E_FAIL);
}

class DeleteMessage : public zel::mapi::testing::FreshMachine {};

TEST_F(DeleteMessage, RemovesOnlyTheNamedMessage) {
  using zel::mapi::testing::PutMessage;
  using zel::mapi::testing::Subjects;
  ComPtr<IMsgStore> store;
  ASSERT_EQ(zel::mapi::OpenMachineStore(store.put()), S_OK);
  ComPtr<IMAPIFolder> out = zel::mapi::testing::OpenFolderByProp(store.get(), PR_GW_MTSOUT_ENTRYID);
  ASSERT_TRUE(out);
  // The entry id comes back as raw bytes in a std::string. Its length must be taken from size(),
  // since a binary id may contain zero bytes.
  std::string gone = PutMessage(out.get(), "gone");
  PutMessage(out.get(), "stays");
  ASSERT_EQ(HrDeleteMessage(out.get(), static_cast<ULONG>(gone.size()), reinterpret_cast<LPENTRYID>(gone.data())),
            S_OK);
  // Both messages were put in the same folder, so the survivor shows that the delete went by entry
  // id and did not empty the folder.
  EXPECT_EQ(Subjects(out.get()), std::vector<std::string>{"stays"});
  EXPECT_EQ(HrDeleteMessage(nullptr, static_cast<ULONG>(gone.size()), reinterpret_cast<LPENTRYID>(gone.data())),
            E_FAIL);
}

}  // namespace
