// The service's directory access over the directory provider, and the
// settings block read from the gateway's own object.
#include "gateway/directory_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gateway/settings_block.h"
#include "gateway/tests/settings_block_fixture.h"
#include "platform/dapi/directory.h"
#include "platform/mapi/errors.h"
#include "platform/mapi/message.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"
#include "platform/win32/errors.h"

namespace {

using zel::dapi::DirValue;
using zel::mapi::ComPtr;

// The last part of this name, ZEL Gateway, is the identity FakeSession reports by default. Both
// names share the prefix /o=ORG/ou=SITE, which is what lets the site addressing name be derived
// from the gateway's own.
constexpr const char* kGateway = "/o=ORG/ou=SITE/cn=Configuration/cn=Connections/cn=ZEL Gateway";
constexpr const char* kSiteAddressing = "/o=ORG/ou=SITE/cn=Configuration/cn=Site-Addressing";

// A session whose identity is a directory name and whose OpenEntry hands
// directory identifiers to the directory provider, as the MAPI session
// does; it records the flags of every open.
struct FakeSession {
  std::string identity = kGateway;
  HRESULT identityResult = S_OK;
  std::vector<ULONG> openFlags;
  IMAPIProp* override = nullptr;  // opened instead of the directory object

  // Builds a new entry identifier on every call, which the caller then owns. A failing
  // identityResult returns before cb and id are written, so the code under test has to clear its
  // own outputs.
  HRESULT QueryIdentity(ULONG* cb, LPENTRYID* id) {
    if (FAILED(identityResult)) return identityResult;
    return HrBuildDirEntryId(identity.c_str(), cb, id);
  }
  HRESULT OpenEntry(ULONG cb, LPENTRYID id, LPCIID iid, ULONG flags, ULONG* type, LPUNKNOWN* out) {
    openFlags.push_back(flags);
    // The override ignores the identifier and leaves type unwritten. AddRef is needed because the
    // caller releases what it is given, while the test still holds its own reference.
    if (override) {
      override->AddRef();
      *out = override;
      return S_OK;
    }
    return HrDirOpenEntry(cb, id, iid, flags, type, out);
  }
};

// Copies by range and not as a C string, so zero bytes inside a block survive.
std::string Bytes(const std::vector<BYTE>& v) { return std::string(v.begin(), v.end()); }

class DirectoryAccess : public ::testing::Test {
 protected:
  // The objects are deleted before they are created, because one left behind by an interrupted run
  // would make DirCreateObject fail. The result of the deletion is ignored, since a missing object
  // is the normal case.
  void SetUp() override {
    for (const char* dn : {kGateway, kSiteAddressing}) zel::dapi::DirDeleteObject(dn);
    ASSERT_EQ(zel::dapi::DirCreateObject(kGateway, "Mail-Gateway"), ERROR_SUCCESS);
    ASSERT_EQ(zel::dapi::DirCreateObject(kSiteAddressing, "Site-Addressing"), ERROR_SUCCESS);
    ASSERT_EQ(
        zel::dapi::DirSetAttributes(
            kSiteAddressing,
            {{"Gateway-Proxy", {DirValue::Text("SMTP:@site.org.com"), DirValue::Text("X400:c=US;a= ;p=ORG;o=SITE;")}}}),
        ERROR_SUCCESS);
  }
  void TearDown() override {
    for (const char* dn : {kGateway, kSiteAddressing}) zel::dapi::DirDeleteObject(dn);
  }
};

TEST(DirEntryId, LayoutOfADistinguishedName) {
  ULONG cb = 0;
  LPENTRYID id = nullptr;
  ASSERT_EQ(HrBuildDirEntryId("/o=ORG", &cb, &id), S_OK);
  zel::mapi::MapiBuffer<ENTRYID> owner(id);
  const std::vector<BYTE> expected =
      zel::testing::Hex("00000000 DCA740C8 C042101A B4B90800 2B2FE182 01000000 00000000 2F6F3D4F 524700");
  // 28 fixed bytes, the six characters of /o=ORG and a terminating zero make 35. This must be an
  // ASSERT: the comparison below reads cb bytes from both buffers.
  ASSERT_EQ(cb, 28u + 6 + 1);
  EXPECT_EQ(std::memcmp(id, expected.data(), cb), 0);
}

TEST(DirEntryId, SiteAddressingName) {
  // The name is cut after its ou component and the fixed tail is appended, keeping the case of the
  // input. In the last row /oux=A does not count as a site although it begins with ou, and the
  // later /ou=B is not taken up either, so only /o=ORG remains.
  struct Case {
    const char* dn;
    const char* site;
  } cases[] = {
      {kGateway, kSiteAddressing},
      {"/O=Org/OU=Site/cn=x", "/O=Org/OU=Site/cn=Configuration/cn=Site-Addressing"},
      {"/o=ORG/ou=SITE", "/o=ORG/ou=SITE/cn=Configuration/cn=Site-Addressing"},  // used whole
      {"/o=ORG/oux=A/ou=B", "/o=ORG/cn=Configuration/cn=Site-Addressing"},
  };
  for (const Case& c : cases) EXPECT_EQ(SiteAddressingDn(c.dn), c.site) << c.dn;
}

TEST_F(DirectoryAccess, OpensTheOwnObjectWithBestAccess) {
  FakeSession session;
  ComPtr<IMAPIProp> own;
  ASSERT_EQ(HrOpenOwnDirObject(&session, own.put()), S_OK);
  // The count is asserted first because the next line indexes the vector.
  ASSERT_EQ(session.openFlags.size(), 1u);
  EXPECT_EQ(session.openFlags[0], MAPI_BEST_ACCESS | MAPI_DEFERRED_ERRORS);
  std::string dn;
  ASSERT_EQ(zel::gateway::detail::ReadObjectDn(own.get(), &dn), S_OK);
  EXPECT_EQ(dn, kGateway);
}

TEST_F(DirectoryAccess, FailuresPassOnWithNoObject) {
  FakeSession failing;
  failing.identityResult = MAPI_E_CALL_FAILED;
  // A non-null start value shows that the function itself clears the output when it fails; a null
  // one would prove nothing.
  LPMAPIPROP object = reinterpret_cast<LPMAPIPROP>(1);
  EXPECT_EQ(HrOpenOwnDirObject(&failing, &object), MAPI_E_CALL_FAILED);
  EXPECT_EQ(object, nullptr);

  FakeSession missing;
  missing.identity = "/o=ORG/ou=SITE/cn=Configuration/cn=Connections/cn=Gone";
  EXPECT_EQ(HrOpenOwnDirObject(&missing, &object), MAPI_E_NOT_FOUND);
  // The site's addressing object does exist here. The call still fails because the gateway's own
  // object is opened first and is missing.
  EXPECT_EQ(HrOpenSiteAddressing(&missing, &object), MAPI_E_NOT_FOUND);
  EXPECT_EQ(object, nullptr);

  // A site without its addressing object.
  zel::dapi::DirDeleteObject(kSiteAddressing);
  FakeSession session;
  EXPECT_EQ(HrOpenSiteAddressing(&session, &object), MAPI_E_NOT_FOUND);
  EXPECT_EQ(object, nullptr);
}

TEST_F(DirectoryAccess, AnOwnObjectWithoutAddressGivesTheValuesError) {
  ComPtr<IMessage> noAddress;
  ASSERT_EQ(zel::mapi::CreateMemoryMessage(noAddress.put()), S_OK);
  FakeSession session;
  // The session keeps a plain pointer, so noAddress must outlive every open made through it. The
  // memory message opens without trouble but has no address to read, so the error comes from the
  // property and not from the open.
  session.override = noAddress.get();
  LPMAPIPROP object = nullptr;
  EXPECT_EQ(HrOpenSiteAddressing(&session, &object), MAPI_E_NOT_FOUND);
  EXPECT_EQ(object, nullptr);
}

TEST_F(DirectoryAccess, SiteAddressingGivesTheSiteProxies) {
  FakeSession session;
  ComPtr<IMAPIProp> site;
  ASSERT_EQ(HrOpenSiteAddressing(&session, site.put()), S_OK);
  // Two opens are expected: the gateway's own object, to learn its name, and then the site object
  // derived from it. Index 1 below is therefore the site object.
  ASSERT_EQ(session.openFlags.size(), 2u);
  EXPECT_EQ(session.openFlags[1], 9u);  // MAPI_MODIFY | MAPI_DEFERRED_ERRORS
  std::string dn;
  ASSERT_EQ(zel::gateway::detail::ReadObjectDn(site.get(), &dn), S_OK);
  EXPECT_EQ(dn, kSiteAddressing);

  ULONG tag = 0;
  ASSERT_EQ(HrGetAttrPropId(site.get(), DIR_LID_GATEWAY_PROXY, &tag), S_OK);
  LPSPropValue proxies = nullptr;
  ASSERT_EQ(HrGetOneProp(site.get(), tag, &proxies), S_OK);
  zel::mapi::MapiBuffer<SPropValue> owner(proxies);
  ASSERT_EQ(proxies->Value.MVszA.cValues, 2u);
  EXPECT_STREQ(proxies->Value.MVszA.lppszA[1], "X400:c=US;a= ;p=ORG;o=SITE;");

  // An unknown attribute number gives a warning, which FAILED() does not catch. A caller has to
  // compare with S_OK or look for PT_ERROR in the tag before using it.
  EXPECT_EQ(HrGetAttrPropId(site.get(), 4711, &tag), MAPI_W_ERRORS_RETURNED);
  EXPECT_EQ(PROP_TYPE(tag), PT_ERROR);
}

TEST_F(DirectoryAccess, SettingsAreReadFromTheLastBlockOfTheOwnObject) {
  auto older = zel::testing::GatewayBlockFixture();
  auto newer = zel::testing::GatewayBlockFixture();
  // The offset skips 30 leading bytes and two 16-byte entries, then 8 bytes into the third: 30 +
  // 32 + 8 = 70. This is the only byte in which newer differs from older, so reading 9 further
  // down proves which block was chosen.
  newer[30 + 2 * 16 + 8] = 9;  // nine inbound threads
  // This block is stored after newer, so simply taking the last value of the attribute would fail
  // the test; the search has to pass over it.
  auto lower = zel::testing::Hex("7A00 6500 6C00 3300 6400 6100 7400 6100 0000 10101010 01000000 00000000");
  ASSERT_EQ(
      zel::dapi::DirSetAttributes(
          kGateway, {{"Extension-Data",
                      {DirValue::Bytes(Bytes(older)), DirValue::Bytes(Bytes(newer)), DirValue::Bytes(Bytes(lower))}}}),
      ERROR_SUCCESS);

  FakeSession session;
  ComPtr<IMAPIProp> own;
  ASSERT_EQ(HrOpenOwnDirObject(&session, own.put()), S_OK);
  ULONG tag = 0;
  ASSERT_EQ(HrGetAttrPropId(own.get(), DIR_LID_EXTENSION_DATA, &tag), S_OK);
  LPSPropValue data = nullptr;
  // The type in the tag is replaced so that the property is asked for as a binary array, the union
  // member read below.
  ASSERT_EQ(HrGetOneProp(own.get(), CHANGE_PROP_TYPE(tag, PT_MV_BINARY), &data), S_OK);
  zel::mapi::MapiBuffer<SPropValue> dataOwner(data);

  const SBinary* block = FindSettingsBlock(data->Value.MVbin);
  ASSERT_NE(block, nullptr);
  ULONG count = 0;
  LPSPropValue values = nullptr;
  ASSERT_EQ(HrReadExtensionData(block->cb, block->lpb, nullptr, &count, &values), S_OK);
  // settings contains a string pointer, so the values stay owned until the last comparison is
  // done.
  zel::mapi::MapiBuffer<SPropValue> valuesOwner(values);
  GatewaySettings settings;
  ASSERT_EQ(HrGetGatewaySettings(count, values, &settings), S_OK);
  EXPECT_EQ(settings.cInboundThreads, 9);
  EXPECT_STREQ(settings.lpszOutboundDirectory, "C:\\GW\\IN\\");
}

}  // namespace
