// What the host reads and writes in the directory: gateway objects, the
// extension's library, the block of a name, and who may write.
#include "platform/adminhost/directory_objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zel::dapi::DirAttribute;
using zel::dapi::DirObject;
using zel::dapi::DirValue;
using namespace zel::adminhost;

// A block by hand: its UTF-16 name with the NUL, then a body.
std::string Named(const std::u16string& name, const std::string& body) {
  // Each character goes low byte first and two zero bytes end the name, so u"New" takes eight
  // bytes before the body begins.
  std::string out;
  for (char16_t c : name) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  out.append(2, '\0');
  return out + body;
}

const std::string kSite = "/o=ORG/ou=SITE";
const std::string kGateway = kSite + "/cn=Configuration/cn=Connections/cn=GW";

// The gateway's class and the extension's container are spelled in another case on purpose, so the
// test fails if either lookup compares case. The object of class Addr-Type must stay out of the
// list.
TEST(DirectoryObjects, GatewaysAndTheirExtensionLibrary) {
  zel::dapi::DirCreateObject(kGateway, "mail-gateway");
  zel::dapi::DirCreateObject(kSite + "/cn=Configuration/cn=Connections/cn=Other", "Addr-Type");
  auto objects = ListGatewayObjects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].dn, kGateway);
  EXPECT_EQ(objects[0].displayName, "GW");  // no display name: the common name
  DirObject gateway;
  ASSERT_EQ(zel::dapi::DirGetObject(kGateway, &gateway), 0);
  EXPECT_EQ(ExtensionLibraryOf(gateway), "");
  zel::dapi::DirSetAttributes(kGateway, {{"Extension-Name", {DirValue::Text("ZEL")}}});
  std::string extension = kSite + "/CN=configuration/cn=Add-Ins/cn=ZEL:i386";
  zel::dapi::DirCreateObject(extension, "Admin-Extension");
  zel::dapi::DirSetAttributes(extension, {{"Admin-Extension-Dll", {DirValue::Text("zel3eadm.dll")}}});
  // DirGetObject fills a copy, so the gateway is read again to see the Extension-Name set since
  // the first read.
  ASSERT_EQ(zel::dapi::DirGetObject(kGateway, &gateway), 0);
  EXPECT_EQ(ExtensionLibraryOf(gateway), "zel3eadm.dll");
}

TEST(DirectoryObjects, TheLastBlockOfAnExactNameIsTheOneReadAndReplaced) {
  const std::string first = Named(u"ZEL3Data", "one"), other = Named(u"zel3data", "case"),
                    longer = Named(u"ZEL3DataX", "long"), last = Named(u"ZEL3Data", "two");
  // The wanted block sits at index 1. After it come three near misses: a name in another case, a
  // longer name, and a text value with the right name. A search from the end must pass over them
  // all.
  std::vector<DirValue> values{DirValue::Bytes(first), DirValue::Bytes(last), DirValue::Bytes(other),
                               DirValue::Bytes(longer), DirValue::Text(Named(u"ZEL3Data", "text"))};
  const DirValue* found = LastBlockNamed(values, u"ZEL3Data");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->bytes, last);
  EXPECT_EQ(BlockName(last), u"ZEL3Data");
  EXPECT_EQ(BlockName(std::string("Z\0E", 3)), u"");  // no NUL: no name

  const std::string fresh = Named(u"ZEL3Data", "three");
  // The replacement must land at index 1, leaving the earlier block of the same name and the count
  // of five alone.
  PutBlock(&values, fresh);
  EXPECT_EQ(values[0].bytes, first);
  EXPECT_EQ(values[1].bytes, fresh);
  EXPECT_EQ(values.size(), 5u);
  // No block is named New, so this one is appended as the sixth value.
  PutBlock(&values, Named(u"New", "x"));
  EXPECT_EQ(values.size(), 6u);
  EXPECT_EQ(values.back().bytes, Named(u"New", "x"));
}

TEST(DirectoryObjects, WhoMayWrite) {
  DirObject object;
  // The first entry carries a domain and the accounts below do not, so "admin" matches only if the
  // domain is left out and case ignored. An empty name matches nobody, and bob gets in only when
  // his second member is true.
  object.attributes = {DirAttribute{"Obj-Users", {DirValue::Text("ZELDOM\\Admin"), DirValue::Text("carol")}}};
  struct {
    Account account;
    bool may;
  } const cases[] = {{{"admin", false}, true}, {{"ADMIN", false}, true}, {{"carol", false}, true},
                     {{"bob", false}, false},  {{"", false}, false},     {{"bob", true}, true}};
  for (const auto& c : cases) EXPECT_EQ(MayWrite(object, c.account), c.may) << c.account.name;
  // Without an Obj-Users attribute, an account whose second member is false is refused.
  EXPECT_FALSE(MayWrite(DirObject{}, Account{"admin", false}));
}

}  // namespace
