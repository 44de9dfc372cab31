// The System Attendant stand-in: routing table, proxy generation with its
// progress, and its answers to bad requests.
#include "platform/sarpc/system_attendant.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dapi/directory.h"
#include "platform/win32/files.h"
#include "testsupport/files.h"

using namespace std::string_literals;
using zel::dapi::DirValue;
using zel::sarpc::ServerCall;
using zel::sarpc::SystemAttendant;

namespace {

// Calls SystemAttendant::Handle directly, with no server or transport between, and looks at the
// results in the directory and in the routing file. Before each test the fixture empties the
// directory and builds two sites, only one of which has a Gateway-Proxy. Generation runs on a
// thread of its own, so a test must call WaitIdle before it reads proxies or final counters.
// Helpers build little-endian requests and take the return value from the end of an answer.
ServerCall Proc(USHORT opnum, std::string stub) { return ServerCall{opnum, std::move(stub), {}, 6}; }

// The request of procedure 5 for one address type and flag 1.
std::string ProxyRequest(const std::u16string& type) {
  // Count, conformance and a non-null pointer come first, then the string's maximum, offset and
  // actual length. Both lengths count the final NUL, so "ZEL" gives 4.
  zel::sarpc::NdrWriter w;
  w.Put32(1);
  w.Put32(1);
  w.Put32(0x20000);
  w.Put32(static_cast<DWORD>(type.size() + 1));
  w.Put32(0);
  w.Put32(static_cast<DWORD>(type.size() + 1));
  for (char16_t c : type) w.Put16(c);
  w.Put16(0);
  // The flag starts on a multiple of 4: "SMTP" with its NUL ends at byte 34 and gets two bytes of
  // padding, while "ZEL" ends at 32 and gets none.
  w.Align(4);
  w.Put32(1);
  return w.Bytes();
}

// The procedure's return value is the last 32 bits of the stub, after any output values. For
// answers without a fault only, since the stub must hold at least those four bytes.
DWORD Answer(const zel::sarpc::ServerAnswer& a) {
  EXPECT_EQ(a.fault, 0u);
  zel::sarpc::NdrReader r(zel::sarpc::AsBytes(a.stub));
  r.Skip(a.stub.size() - 4);
  return r.Get32();
}

// A recipient without the attribute gives an empty list, but a missing object fails the test, so
// an empty result cannot come from a mistyped name.
std::vector<std::string> Proxies(const std::string& dn) {
  zel::dapi::DirObject o;
  EXPECT_EQ(zel::dapi::DirGetObject(dn, &o), ERROR_SUCCESS) << dn;
  std::vector<std::string> out;
  if (const auto* a = o.Find("Proxy-Addresses"))
    for (const DirValue& v : a->values) out.push_back(v.bytes);
  return out;
}

class Attendant : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory outlives a single test, so objects left by an earlier one are removed before
    // the known set is created.
    std::vector<std::string> all;
    zel::dapi::DirListObjects("", &all);
    for (const std::string& dn : all) zel::dapi::DirDeleteObject(dn);
    const std::string site = "/o=ZEL/ou=SITE1";
    // Just two of these count as recipients of the proxy: jdoe and list. The folder is a
    // Container, and SITE2 has no Site-Addressing object.
    for (auto [dn, cls] : std::vector<std::pair<std::string, std::string>>{
             {site + "/cn=Configuration/cn=Site-Addressing", "Site-Addressing"},
             {site + "/cn=Configuration/cn=Addressing/cn=Address-Types/cn=ZEL:i386", "Addr-Type"},
             {site + "/cn=Configuration/cn=Connections/cn=ZEL Gateway", "Mail-Gateway"},
             {site + "/cn=Recipients/cn=jdoe", "Mailbox"},
             {site + "/cn=Recipients/cn=list", "Distribution-List"},
             {site + "/cn=Recipients/cn=folder", "Container"},
             {"/o=ZEL/ou=SITE2/cn=Recipients/cn=other", "Mailbox"}})
      ASSERT_EQ(zel::dapi::DirCreateObject(dn, cls), ERROR_SUCCESS) << dn;
    // The X400 value must be passed over when only ZEL is asked for.
    ASSERT_EQ(
        zel::dapi::DirSetAttributes(
            site + "/cn=Configuration/cn=Site-Addressing",
            {{"Gateway-Proxy", {DirValue::Text("X400:c=US;a= ;p=ZEL;o=SITE1;"), DirValue::Text("ZEL:@ SITE1/ZEL")}}}),
        ERROR_SUCCESS);
    ASSERT_EQ(zel::dapi::DirSetAttributes(site + "/cn=Configuration/cn=Addressing/cn=Address-Types/cn=ZEL:i386",
                                          {{"Address-Type", {DirValue::Text("ZEL")}}}),
              ERROR_SUCCESS);
    // The old value is in lower case, so replacing it shows that types are matched without regard
    // to case; the nickname differs from the common name, so the result shows which one was used.
    ASSERT_EQ(zel::dapi::DirSetAttributes(
                  site + "/cn=Recipients/cn=jdoe",
                  {{"Proxy-Addresses", {DirValue::Text("SMTP:jdoe@zel.example"), DirValue::Text("zel:old")}},
                   {"Mail-Nickname", {DirValue::Text("JohnD")}}}),
              ERROR_SUCCESS);
    ASSERT_EQ(zel::dapi::DirSetAttributes(site + "/cn=Configuration/cn=Connections/cn=ZEL Gateway",
                                          {{"Routing-List", {DirValue::Text("ZEL:*;1")}}}),
              ERROR_SUCCESS);
  }
};

}  // namespace

TEST_F(Attendant, ProxyGenerationWritesTheSitesRecipientsAndReportsProgress) {
  SystemAttendant attendant;
  zel::sarpc::ServerAnswer before = attendant.Handle(Proc(7, ""));
  // 36 bytes: 16 for the eight 16-bit time values, 16 for the four counters and 4 for the return
  // value.
  EXPECT_EQ(before.stub, std::string(36, '\0')) << "zeros before any generation";
  EXPECT_EQ(Answer(attendant.Handle(Proc(5, ProxyRequest(u"ZEL")))), 0u);
  attendant.WaitIdle();
  // The SMTP address stays, zel:old is replaced, and the alias is the nickname JohnD. The list
  // below has no nickname, so its common name serves.
  EXPECT_EQ(Proxies("/o=ZEL/ou=SITE1/cn=Recipients/cn=jdoe"),
            (std::vector<std::string>{"SMTP:jdoe@zel.example", "ZEL:JohnD@ SITE1/ZEL"}));
  EXPECT_EQ(Proxies("/o=ZEL/ou=SITE1/cn=Recipients/cn=list"), std::vector<std::string>{"ZEL:list@ SITE1/ZEL"});
  EXPECT_TRUE(Proxies("/o=ZEL/ou=SITE1/cn=Recipients/cn=folder").empty()) << "not a recipient";
  EXPECT_TRUE(Proxies("/o=ZEL/ou=SITE2/cn=Recipients/cn=other").empty()) << "a site without the proxy";

  zel::sarpc::ServerAnswer progress = attendant.Handle(Proc(7, ""));
  ASSERT_EQ(progress.stub.size(), 36u);
  zel::sarpc::NdrReader r(zel::sarpc::AsBytes(progress.stub));
  EXPECT_GE(r.Get16(), 2000u) << "the year the generation started";
  // Passes the other seven time values to reach the counters: 1 type asked, 0 failures, 2 done, 2
  // to do, then the return value 0.
  r.Skip(14);
  EXPECT_EQ(r.Get32(), 1u);
  EXPECT_EQ(r.Get32(), 0u);
  EXPECT_EQ(r.Get32(), 2u);
  EXPECT_EQ(r.Get32(), 2u);
  EXPECT_EQ(r.Get32(), 0u);
}

TEST_F(Attendant, WhileAGenerationRunsAnotherIsRefused) {
  // The 200 ms pause after each recipient keeps the second one waiting, which leaves time for the
  // refused request and for seeing an unfinished count.
  SystemAttendant attendant(200);
  EXPECT_EQ(Answer(attendant.Handle(Proc(5, ProxyRequest(u"ZEL")))), 0u);
  EXPECT_EQ(Answer(attendant.Handle(Proc(5, ProxyRequest(u"ZEL")))), zel::sarpc::kSaBusy);
  zel::sarpc::ProxyProgress p = attendant.Progress();
  // Read without waiting, so the total has to be known as soon as the request is answered.
  EXPECT_EQ(p.counters[3], 2u);
  EXPECT_LT(p.counters[2], 2u) << "the work is under way";
  attendant.WaitIdle();
  EXPECT_EQ(attendant.Progress().counters[2], 2u);
}

TEST_F(Attendant, BadAndUnknownRequests) {
  SystemAttendant attendant;
  // An SMTP address on jdoe does not declare the type; that takes an Addr-Type object. This
  // refusal and the next are return values, while the malformed requests after them are faults
  // with no value to read.
  EXPECT_EQ(Answer(attendant.Handle(Proc(5, ProxyRequest(u"SMTP")))), zel::sarpc::kSaUnknownType);
  EXPECT_EQ(Answer(attendant.Handle(Proc(5, ProxyRequest(u"")))), zel::sarpc::kSaBadArguments);
  EXPECT_EQ(attendant.Handle(Proc(5, "\x01\x00\x00\x00"s)).fault, static_cast<DWORD>(RPC_X_BAD_STUB_DATA));
  EXPECT_EQ(attendant.Handle(Proc(2, "\x01\x00\x00\x00"s)).fault, static_cast<DWORD>(RPC_X_BAD_STUB_DATA));
  // Procedure 7 takes no input, so a single byte is already too much.
  EXPECT_EQ(attendant.Handle(Proc(7, "x")).fault, static_cast<DWORD>(RPC_X_BAD_STUB_DATA));
  EXPECT_EQ(attendant.Handle(Proc(3, "")).fault, static_cast<DWORD>(RPC_S_PROCNUM_OUT_OF_RANGE));
}

TEST_F(Attendant, TheRoutingTableListsEveryGatewaysAddressSpace) {
  SystemAttendant attendant;
  EXPECT_EQ(Answer(attendant.Handle(Proc(2, "\x01\x00\x00\x00\x01\x00\x00\x00"s))), 0u);
  EXPECT_EQ(zel::testsupport::ReadWholeFile(zel::win32::MachineFolder() / "routing.txt"),
            "ZEL:*;1\t/o=ZEL/ou=SITE1/cn=Configuration/cn=Connections/cn=ZEL Gateway\r\n");
  EXPECT_EQ(zel::sarpc::RecipientProxy("ZEL:@ SITE1/ZEL", "jdoe"), "ZEL:jdoe@ SITE1/ZEL");
}
