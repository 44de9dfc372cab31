// The directory provider opens directory objects as property objects.
#include "platform/dapi/provider.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/dapi/directory.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"
#include "platform/win32/errors.h"

namespace {

using zel::dapi::DirValue;
using zel::mapi::ComPtr;

// Opens a directory object through HrDirOpenEntry and works on it as an IMAPIProp. The fixture
// makes a gateway object with a two-valued Extension-Data afresh for each test. Open turns
// identifier bytes into an interface pointer, and TagOf asks that object which property tag stands
// for an attribute number. The tests then read or set properties by that tag and compare the
// outcome with what the directory calls report.
constexpr const char* kGateway = "/o=ORG/ou=SITE/cn=Configuration/cn=Connections/cn=ZEL Gateway";

class Provider : public ::testing::Test {
 protected:
  void SetUp() override {
    // The result is ignored: the object is normally absent here, and the call only clears what an
    // interrupted run left behind.
    zel::dapi::DirDeleteObject(kGateway);
    ASSERT_EQ(zel::dapi::DirCreateObject(kGateway, "Mail-Gateway"), ERROR_SUCCESS);
    // The second value is given its length of 2, since a plain literal would end at its leading
    // NUL.
    ASSERT_EQ(zel::dapi::DirSetAttributes(
                  kGateway, {{"Extension-Data", {DirValue::Bytes("first"), DirValue::Bytes(std::string("\0\1", 2))}}}),
              ERROR_SUCCESS);
  }
  void TearDown() override { zel::dapi::DirDeleteObject(kGateway); }

  // out is reset whatever hr says. unk starts as null, so a refusal that leaves it alone empties
  // out. The cast to IMAPIProp holds because that is the interface asked for.
  static HRESULT Open(const std::string& id, ULONG flags, ComPtr<IMAPIProp>& out, ULONG* type = nullptr) {
    LPUNKNOWN unk = nullptr;
    HRESULT hr = HrDirOpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<const ENTRYID*>(id.data()),
                                &IID_IMAPIProp, flags, type, &unk);
    out.reset(static_cast<IMAPIProp*>(unk));
    return hr;
  }

  // Gives 0 for anything but a plain S_OK. MAPI_W_ERRORS_RETURNED passes SUCCEEDED, so the last
  // line has to turn it away. The tag is copied out before its array is freed.
  static ULONG TagOf(IMAPIProp* object, LONG lid) {
    GUID set = PS_DIRECTORY_ATTRIBUTES;
    MAPINAMEID name{&set, MNID_ID, {lid}};
    LPMAPINAMEID names[] = {&name};
    LPSPropTagArray tags = nullptr;
    HRESULT hr = object->GetIDsFromNames(1, names, 0, &tags);
    ULONG tag = SUCCEEDED(hr) && tags ? tags->aulPropTag[0] : 0;
    MAPIFreeBuffer(tags);
    return hr == S_OK ? tag : 0;
  }
};

TEST_F(Provider, IdentifiersAndTheAttributeSetHaveTheirPublishedBytes) {
  const BYTE set[16] = {0x08, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x14, 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0};
  BYTE got[16];
  // The first three GUID fields are integers in host order, so on a little-endian host Data1 must
  // be 0x48862A08 to give the bytes 08 2A 86 48.
  std::memcpy(got, &PS_DIRECTORY_ATTRIBUTES.Data1, 4);
  std::memcpy(got + 4, &PS_DIRECTORY_ATTRIBUTES.Data2, 2);
  std::memcpy(got + 6, &PS_DIRECTORY_ATTRIBUTES.Data3, 2);
  std::memcpy(got + 8, PS_DIRECTORY_ATTRIBUTES.Data4, 8);
  EXPECT_EQ(std::memcmp(got, set, 16), 0);

  std::string id = zel::dapi::DirBuildEntryId("/o=A");
  // The length is explicit because of the embedded NULs: 4 flag bytes, 16 provider bytes, 4
  // version bytes, 4 zero bytes and 5 for the name with its NUL make 33.
  const std::string expected(
      "\0\0\0\0"
      "\xDC\xA7\x40\xC8\xC0\x42\x10\x1A\xB4\xB9\x08\x00\x2B\x2F\xE1\x82"
      "\x01\0\0\0"
      "\0\0\0\0"
      "/o=A\0",
      33);
  EXPECT_EQ(id, expected);
}

TEST_F(Provider, OpensTheObjectByItsEntryIdentifier) {
  ComPtr<IMAPIProp> object;
  ULONG type = 0;
  ASSERT_EQ(Open(zel::dapi::DirBuildEntryId(kGateway), MAPI_BEST_ACCESS | MAPI_DEFERRED_ERRORS, object, &type), S_OK);
  EXPECT_EQ(type, MAPI_MAILUSER);
  LPSPropValue p = nullptr;
  ASSERT_EQ(HrGetOneProp(object.get(), PR_EMAIL_ADDRESS_A, &p), S_OK);
  EXPECT_STREQ(p->Value.lpszA, kGateway);
  MAPIFreeBuffer(p);
  ASSERT_EQ(HrGetOneProp(object.get(), PR_DISPLAY_NAME_A, &p), S_OK);
  // The fixture sets no display name; the expected text is the last cn= part of the object's name.
  EXPECT_STREQ(p->Value.lpszA, "ZEL Gateway");
  MAPIFreeBuffer(p);

  const ULONG tag = TagOf(object.get(), DIR_LID_EXTENSION_DATA);
  ASSERT_EQ(PROP_TYPE(tag), PT_MV_BINARY);
  ASSERT_EQ(HrGetOneProp(object.get(), CHANGE_PROP_TYPE(tag, PT_MV_BINARY), &p), S_OK);
  ASSERT_EQ(p->Value.MVbin.cValues, 2u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p->Value.MVbin.lpbin[0].lpb), p->Value.MVbin.lpbin[0].cb), "first");
  EXPECT_EQ(p->Value.MVbin.lpbin[1].cb, 2u);
  MAPIFreeBuffer(p);

  // An attribute the object does not hold reads as not found.
  const ULONG proxies = TagOf(object.get(), DIR_LID_GATEWAY_PROXY);
  // The tag has its type although the object holds no such value, so only the read reports the
  // absence.
  EXPECT_EQ(PROP_TYPE(proxies), PT_MV_STRING8);
  EXPECT_EQ(HrGetOneProp(object.get(), proxies, &p), MAPI_E_NOT_FOUND);
}

TEST_F(Provider, UnknownNamesGiveErrorTags) {
  ComPtr<IMAPIProp> object;
  ASSERT_EQ(Open(zel::dapi::DirBuildEntryId(kGateway), 0, object), S_OK);
  GUID set = PS_DIRECTORY_ATTRIBUTES;
  GUID other = IID_IMAPIProp;
  MAPINAMEID known{&set, MNID_ID, {DIR_LID_EXTENSION_DATA}};
  // One name has the right set with an unknown number, the next a known number in the wrong set:
  // both halves must match.
  MAPINAMEID unknownLid{&set, MNID_ID, {1}};
  MAPINAMEID otherSet{&other, MNID_ID, {DIR_LID_EXTENSION_DATA}};
  LPMAPINAMEID names[] = {&known, &unknownLid, &otherSet};
  LPSPropTagArray tags = nullptr;
  // The warning is a success code, so the array is still filled, in the order of the names, and
  // must be freed.
  ASSERT_EQ(object->GetIDsFromNames(3, names, 0, &tags), MAPI_W_ERRORS_RETURNED);
  EXPECT_EQ(PROP_TYPE(tags->aulPropTag[0]), PT_MV_BINARY);
  EXPECT_EQ(PROP_TYPE(tags->aulPropTag[1]), PT_ERROR);
  EXPECT_EQ(PROP_TYPE(tags->aulPropTag[2]), PT_ERROR);
  MAPIFreeBuffer(tags);
}

TEST_F(Provider, ChangesReachTheDirectoryOnSaveWhenOpenedForWriting) {
  ComPtr<IMAPIProp> readOnly;
  ASSERT_EQ(Open(zel::dapi::DirBuildEntryId(kGateway), 0, readOnly), S_OK);
  // The tag learned from the read-only object is used on the writable one below, so both must give
  // the attribute the same tag.
  const ULONG tag = TagOf(readOnly.get(), DIR_LID_EXTENSION_DATA);
  BYTE bytes[] = {1, 2, 3};
  SBinary item{3, bytes};
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.MVbin = {1, &item};
  EXPECT_EQ(readOnly->SetProps(1, &v, nullptr), MAPI_E_NO_ACCESS);
  EXPECT_EQ(readOnly->SaveChanges(0), MAPI_E_NO_ACCESS);

  ComPtr<IMAPIProp> writable;
  ASSERT_EQ(Open(zel::dapi::DirBuildEntryId(kGateway), MAPI_MODIFY, writable), S_OK);
  ASSERT_EQ(writable->SetProps(1, &v, nullptr), S_OK);
  zel::dapi::DirObject o;
  ASSERT_EQ(zel::dapi::DirGetObject(kGateway, &o), ERROR_SUCCESS);
  EXPECT_EQ(o.Find("Extension-Data")->values.size(), 2u);  // not before SaveChanges
  ASSERT_EQ(writable->SaveChanges(0), S_OK);
  ASSERT_EQ(zel::dapi::DirGetObject(kGateway, &o), ERROR_SUCCESS);
  // SetProps replaces the whole value list: the fixture's two values give way to a single one of
  // three bytes.
  EXPECT_EQ(o.Find("Extension-Data")->values, std::vector<DirValue>{DirValue::Bytes("\x01\x02\x03")});
}

TEST_F(Provider, RefusesOtherIdentifiersAndMissingObjects) {
  ComPtr<IMAPIProp> object;
  std::string good = zel::dapi::DirBuildEntryId(kGateway);
  // Each variant spoils one thing in a good identifier: byte 4 starts the provider bytes, byte 20
  // the version, byte 0 the flags. The others lack the closing NUL, stop after the 28-byte header
  // or carry an empty name.
  std::string otherProvider = good;
  otherProvider[4] = 0;
  std::string version2 = good;
  version2[20] = 2;
  std::string noNul = good.substr(0, good.size() - 1);
  std::string flags = good;
  flags[0] = 1;
  for (const std::string& id :
       {otherProvider, version2, noNul, flags, good.substr(0, 28), zel::dapi::DirBuildEntryId("")}) {
    EXPECT_EQ(Open(id, 0, object), MAPI_E_INVALID_ENTRYID);
    EXPECT_FALSE(object);
  }
  // A well-formed identifier of an absent object is told apart from a malformed one.
  EXPECT_EQ(Open(zel::dapi::DirBuildEntryId("/o=ORG/ou=SITE/cn=Nothing"), 0, object), MAPI_E_NOT_FOUND);
  EXPECT_EQ(Open(good, 0x100, object), MAPI_E_UNKNOWN_FLAGS);
  LPUNKNOWN unk = nullptr;
  EXPECT_EQ(HrDirOpenEntry(static_cast<ULONG>(good.size()), reinterpret_cast<const ENTRYID*>(good.data()),
                           &IID_IMessage, 0, nullptr, &unk),
            MAPI_E_INTERFACE_NOT_SUPPORTED);
}

}  // namespace
