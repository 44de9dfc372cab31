// zelmta run as its own process against the test's machine: a message put
// into MTS-OUT as the MTA routes one to the gateway, and the folders listed
// and shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/mapi/gal.h"
#include "platform/mapi/store.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"
#include "platform/tools/tests/tool_run.h"
#include "platform/win32/files.h"

namespace {

using zel::mapi::ComPtr;

// Drives zelmta through its command line, then checks the outcome from two sides. The first test
// opens the machine store through MAPI and reads the queued envelope's properties, and both tests
// compare what the tool's own commands print. The fixture gives each test a single directory
// entry, Ann Smith, and removes the store files, so exact listings and message number 1 can be
// expected. Prop turns envelope properties into strings for these comparisons.
class Zelmta : public ::testing::Test {
 protected:
  void SetUp() override {
    zel::mapi::ClearGalEntries();
    ASSERT_EQ(zel::mapi::HrAddGalEntry(
                  {"Ann Smith", "EX", "/o=ORG/ou=SITE/cn=Recipients/cn=ASMITH", {"ZEL:ASMITH"}, true, {}}),
              S_OK);
    // The -wal and -shm files are SQLite's companions to the database and must go with it, or they
    // would be left beside a new store they do not belong to. A file that is absent is no error
    // for remove.
    for (const char* f : {"store.db", "store.db-wal", "store.db-shm"})
      std::filesystem::remove(zel::win32::MachineFolder() / f);
  }
  void TearDown() override { zel::mapi::ClearGalEntries(); }
};

// Binary values are copied by their count, so embedded zeros survive. Every other tag is read as
// an 8-bit string, so pass only PT_BINARY or PT_STRING8 tags. A failed read gives a marker text,
// which makes the comparison fail readably.
std::string Prop(IMAPIProp* object, ULONG tag) {
  LPSPropValue v = nullptr;
  if (FAILED(HrGetOneProp(object, tag, &v))) return "<missing>";
  std::string s = PROP_TYPE(tag) == PT_BINARY ? std::string(reinterpret_cast<char*>(v->Value.bin.lpb), v->Value.bin.cb)
                                              : std::string(v->Value.lpszA);
  // The string above is a copy, so it outlives the buffer freed here.
  MAPIFreeBuffer(v);
  return s;
}

TEST_F(Zelmta, SubmitPutsAnEnvelopeForTheRecipientsOutsideTheSite) {
  std::string attachment = (zel::win32::MachineFolder() / "figures.txt").string();
  std::ofstream(attachment) << "1,2,3";
  // Ann is named in two ways, by display name in lower case and by her short name; the content
  // check below expects both to resolve to the same entry.
  auto r = tooltest::Run("zelmta", {"submit", "--from", "ann smith", "--to", "Bob <ZEL:bob@switch>", "--cc", "ASMITH",
                                    "--subject", "Figures", "--body", "See attached.", "--attach", attachment});
  ASSERT_EQ(r.exit, 0) << r.out;

  ComPtr<IMsgStore> store;
  ASSERT_EQ(zel::mapi::OpenMachineStore(store.put()), S_OK);
  LPSPropValue outId = nullptr;
  ASSERT_EQ(HrGetOneProp(store.get(), PR_GW_MTSOUT_ENTRYID, &outId), S_OK);
  ComPtr<IUnknown> folder;
  ULONG type = 0;
  ASSERT_EQ(store->OpenEntry(outId->Value.bin.cb, reinterpret_cast<LPENTRYID>(outId->Value.bin.lpb), nullptr, 0, &type,
                             folder.put()),
            S_OK);
  MAPIFreeBuffer(outId);
  ComPtr<IMAPITable> table;
  // OpenEntry returns a plain IUnknown. The casts take no reference of their own, so folder must
  // stay alive while the table is fetched.
  ASSERT_EQ(static_cast<IMAPIFolder*>(static_cast<IMAPIProp*>(folder.get()))->GetContentsTable(0, table.put()), S_OK);
  LPSRowSet rows = nullptr;
  ASSERT_EQ(HrQueryAllRows(table.get(), nullptr, nullptr, nullptr, 0, &rows), S_OK);
  zel::mapi::RowSet own(rows);
  ASSERT_EQ(rows->cRows, 1u);
  LPSPropValue id = PpropFindProp(rows->aRow[0].lpProps, rows->aRow[0].cValues, PR_ENTRYID);
  ComPtr<IUnknown> opened;
  ASSERT_EQ(store->OpenEntry(id->Value.bin.cb, reinterpret_cast<LPENTRYID>(id->Value.bin.lpb), nullptr, 0, &type,
                             opened.put()),
            S_OK);
  auto* envelope = static_cast<IMessage*>(static_cast<IMAPIProp*>(opened.get()));
  EXPECT_EQ(Prop(envelope, PR_MESSAGE_CLASS), "ENVELOPE.IPM");
  std::string annId;
  ASSERT_EQ(zel::mapi::HrGetGalEntryId("/o=ORG/ou=SITE/cn=Recipients/cn=ASMITH", annId), S_OK);
  EXPECT_EQ(Prop(envelope, PR_GATEWAY_ORIGINATOR_ENTRYID), annId);
  // Only the fixed start is compared: "c=US;a= ;p=ORG;l=" is 17 characters, and what follows l= is
  // left open.
  EXPECT_EQ(Prop(envelope, PR_MESSAGE_SUBMISSION_ID).substr(0, 17), "c=US;a= ;p=ORG;l=");

  // The envelope goes to bob@switch alone; the content names both.
  ComPtr<IMAPITable> recipients;
  ASSERT_EQ(envelope->GetRecipientTable(0, recipients.put()), S_OK);
  ULONG count = 0;
  recipients->GetRowCount(0, &count);
  EXPECT_EQ(count, 1u);
  r = tooltest::Run("zelmta", {"show", "1", "out"});
  EXPECT_EQ(r.exit, 0);
  // Searching for the block as one string checks the order of the lines too. The 5 bytes are the
  // "1,2,3" written to the attachment above.
  EXPECT_NE(r.out.find("Content:\n  Class: IPM.Note\n  From: Ann Smith <EX:/o=ORG/ou=SITE/cn=Recipients/cn=ASMITH>\n"
                       "  To: Bob <ZEL:bob@switch>\n  Cc: Ann Smith <EX:/o=ORG/ou=SITE/cn=Recipients/cn=ASMITH>\n"
                       "  Subject: Figures\n  Attachment: figures.txt (5 bytes)\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(tooltest::Run("zelmta", {"list", "out"}).out, "1 - ENVELOPE.IPM Figures\n");
  // Without a folder name list prints nothing here, so the message is in out and not in the folder
  // taken by default.
  EXPECT_EQ(tooltest::Run("zelmta", {"list"}).out, "");
}

TEST_F(Zelmta, ADescriptionFileAndItsRefusals) {
  std::string file = (zel::win32::MachineFolder() / "message.txt").string();
  // The empty line ends the headers; what follows is the body.
  std::ofstream(file) << "From: ASMITH\nTo: ZEL:bob@switch\nSubject: From a file\n\nBody.\n";
  auto r = tooltest::Run("zelmta", {"submit", "--file", file});
  ASSERT_EQ(r.exit, 0) << r.out;
  EXPECT_EQ(tooltest::Run("zelmta", {"list", "out"}).out, "1 - ENVELOPE.IPM From a file\n");

  // Exit code 2 marks a command line refused as written, 1 a well-formed request that fails on
  // what it names. The subject with a line break belongs to the first kind: in the description
  // format above, its second line would read as another To header.
  struct Case {
    std::vector<std::string> args;
    int exit;
  } cases[] = {
      {{"submit", "--to", "ASMITH"}, 1},                     // nobody outside the site
      {{"submit", "--to", "ZEL:x", "--from", "NOBODY"}, 1},  // unknown sender
      {{"submit", "--to", "ZEL:x", "--subject", "a\nTo: ZEL:y"}, 2},
      {{"submit", "--to", "ZEL:x", "--attach", "/no/such/file"}, 1},
      {{"submit", "--to", "ZEL:x", "--attach", "/"}, 1},  // a directory is no file
      {{"submit", "--to", "ZEL:x", "--body-file", "/"}, 1},
      {{"submit", "--file", "/"}, 1},
      {{"submit", "--to"}, 2},
      {{"show", "0"}, 2},
      {{"show", "9", "out"}, 1},
      {{"list", "elsewhere"}, 2},
  };
  // Each row has at least two arguments, which args[1] in the failure message relies on.
  for (const Case& c : cases) EXPECT_EQ(tooltest::Run("zelmta", c.args).exit, c.exit) << c.args[1];
  EXPECT_EQ(tooltest::Run("zelmta", {"list", "out"}).out, "1 - ENVELOPE.IPM From a file\n") << "nothing more";
}

}  // namespace
