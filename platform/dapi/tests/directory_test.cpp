// The directory stores objects by distinguished name, shared between
// processes.
#include "platform/dapi/directory.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/win32/errors.h"

namespace {

using zel::dapi::DirAttribute;
using zel::dapi::DirCreateObject;
using zel::dapi::DirDeleteObject;
using zel::dapi::DirGetObject;
using zel::dapi::DirObject;
using zel::dapi::DirSetAttributes;
using zel::dapi::DirValue;

// Exercises the directory calls on the stored database: lookup by name, attribute values,
// deletion, listing and sharing between processes. The fixture gives each test a fresh kGateway
// object without attributes and removes it afterwards. The database outlives the process, so tests
// that create further objects delete them at their end; one left behind could change the result of
// a later run.
constexpr const char* kGateway = "/o=ORG/ou=SITE/cn=Configuration/cn=Connections/cn=ZEL Gateway";

class Directory : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears what an interrupted run may have left. The result is ignored because the object is
    // normally missing, and if the create below fails, the test body does not run.
    DirDeleteObject(kGateway);
    ASSERT_EQ(DirCreateObject(kGateway, "Mail-Gateway"), ERROR_SUCCESS);
  }
  void TearDown() override { DirDeleteObject(kGateway); }
};

TEST_F(Directory, ObjectsAreFoundWithoutRegardToCaseAndKeepTheirSpelling) {
  DirObject o;
  // Every part differs in case from kGateway, the "O=" and "OU=" prefixes included.
  ASSERT_EQ(DirGetObject("/O=org/OU=site/CN=configuration/cn=connections/cn=zel gateway", &o), ERROR_SUCCESS);
  EXPECT_EQ(o.dn, kGateway);
  EXPECT_EQ(o.objectClass, "Mail-Gateway");
  EXPECT_TRUE(o.attributes.empty());
  EXPECT_EQ(DirCreateObject("/o=org/ou=site/cn=configuration/cn=connections/cn=ZEL GATEWAY", "Mail-Gateway"),
            ERROR_ALREADY_EXISTS);
  EXPECT_EQ(DirGetObject("/o=ORG/ou=SITE/cn=Other", &o), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DirCreateObject("", "Mail-Gateway"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DirCreateObject("/o=X", ""), ERROR_INVALID_PARAMETER);
}

TEST_F(Directory, AttributesAreMultiValuedAndKeepBytesAndOrder) {
  // Zeros stand at both ends, so a value handled as a C string would lose bytes. The length of 4
  // keeps them in the literal.
  const std::string binary("\x00\x01\xFF\x00", 4);
  // The second value is empty but still a value: two must come back, whereas an attribute given no
  // values at all is removed.
  ASSERT_EQ(DirSetAttributes(kGateway, {{"Extension-Data", {DirValue::Bytes(binary), DirValue::Bytes("")}},
                                        {"Admin-Display-Name", {DirValue::Text("ZEL Gateway")}}}),
            ERROR_SUCCESS);
  DirObject o;
  ASSERT_EQ(DirGetObject(kGateway, &o), ERROR_SUCCESS);
  const DirAttribute* ext = o.Find("extension-data");
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->name, "Extension-Data");
  ASSERT_EQ(ext->values.size(), 2u);
  EXPECT_EQ(ext->values[0], DirValue::Bytes(binary));
  EXPECT_EQ(ext->values[1], DirValue::Bytes(""));
  EXPECT_EQ(o.Find("Admin-Display-Name")->values[0], DirValue::Text("ZEL Gateway"));

  // Replacing keeps the first spelling; no values removes the attribute.
  ASSERT_EQ(DirSetAttributes(kGateway, {{"EXTENSION-DATA", {DirValue::Bytes("b")}}, {"Admin-Display-Name", {}}}),
            ERROR_SUCCESS);
  ASSERT_EQ(DirGetObject(kGateway, &o), ERROR_SUCCESS);
  ASSERT_EQ(o.attributes.size(), 1u);
  EXPECT_EQ(o.attributes[0].name, "Extension-Data");
  EXPECT_EQ(o.attributes[0].values, std::vector<DirValue>{DirValue::Bytes("b")});

  // The missing object is reported even though there is no value to store.
  EXPECT_EQ(DirSetAttributes("/o=none", {{"A", {}}}), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DirSetAttributes(kGateway, {{"", {}}}), ERROR_INVALID_PARAMETER);
}

TEST_F(Directory, DeletingRemovesTheObjectAndItsValues) {
  ASSERT_EQ(DirSetAttributes(kGateway, {{"Extension-Data", {DirValue::Bytes("x")}}}), ERROR_SUCCESS);
  ASSERT_EQ(DirDeleteObject(kGateway), ERROR_SUCCESS);
  EXPECT_EQ(DirDeleteObject(kGateway), ERROR_FILE_NOT_FOUND);
  // The object is created again under the same name because attribute values left behind by the
  // delete would then show up on it.
  ASSERT_EQ(DirCreateObject(kGateway, "Mail-Gateway"), ERROR_SUCCESS);
  DirObject o;
  ASSERT_EQ(DirGetObject(kGateway, &o), ERROR_SUCCESS);
  EXPECT_TRUE(o.attributes.empty());
}

TEST_F(Directory, ListsTheObjectsBelowAContainer) {
  ASSERT_EQ(DirCreateObject("/o=ORG/ou=SITE/cn=Configuration/cn=Connections/cn=Second", "Mail-Gateway"), 0);
  // Begins like the container but goes on with "%" instead of "/", so a plain prefix match would
  // wrongly list it. "%" is also a wildcard in SQL LIKE patterns.
  ASSERT_EQ(DirCreateObject("/o=ORG/ou=SITE/cn=Configuration/cn=Connections%", "Container"), 0);
  std::vector<std::string> dns;
  ASSERT_EQ(zel::dapi::DirListObjects("/o=org/ou=site/cn=configuration/cn=connections", &dns), ERROR_SUCCESS);
  // The container is asked for in lower case and the names come back as stored. Second sorts
  // before ZEL Gateway although it was created later.
  EXPECT_EQ(dns, (std::vector<std::string>{"/o=ORG/ou=SITE/cn=Configuration/cn=Connections/cn=Second", kGateway}));
  DirDeleteObject("/o=ORG/ou=SITE/cn=Configuration/cn=Connections/cn=Second");
  DirDeleteObject("/o=ORG/ou=SITE/cn=Configuration/cn=Connections%");
}

TEST_F(Directory, AnotherProcessSeesWhatOneWrote) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child reports through its exit status, since a failed check in its copy of the test
    // would not reach the parent.
    LONG rc = DirSetAttributes(kGateway, {{"Extension-Data", {DirValue::Bytes(std::string("\x10\x00", 2))}}});
    rc = rc == ERROR_SUCCESS ? DirCreateObject("/o=ORG/ou=SITE/cn=Child", "Organizational-Unit") : rc;
    // _exit leaves at once, so the child neither returns into the test runner nor runs TearDown,
    // which would delete kGateway before the parent reads it.
    _exit(rc == ERROR_SUCCESS ? 0 : 1);
  }
  int status = 0;
  // Waiting for the child puts its writes before the reads below.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  DirObject o;
  ASSERT_EQ(DirGetObject(kGateway, &o), ERROR_SUCCESS);
  ASSERT_NE(o.Find("Extension-Data"), nullptr);
  EXPECT_EQ(o.Find("Extension-Data")->values[0], DirValue::Bytes(std::string("\x10\x00", 2)));
  EXPECT_EQ(DirGetObject("/o=ORG/ou=SITE/cn=Child", &o), ERROR_SUCCESS);
  EXPECT_EQ(o.objectClass, "Organizational-Unit");
  DirDeleteObject("/o=ORG/ou=SITE/cn=Child");
}

}  // namespace
