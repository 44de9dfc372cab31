// Malformed files through zel_in loaded by name, as the service loads it:
// each is refused with status 4, leaves the envelope as the service made
// it, and the next conversion on the same thread goes through.
#include <string>

#include "convin/tests/inbound_support.h"

using namespace inbound_test;

namespace {

// A small valid message that the cases below spoil by one edit each. Its counts are exact, 10
// bytes of RTF and 12 bytes of attachment, so raising either number is enough to break the file.
const std::string kIpm =
    "X-Tnef-Attach:WINMAIL.DAT\r\n"
    "MAIL FROM:alice@switch\r\n"
    "RCPT TO:bob@site\r\n"
    "DATA:\r\n"
    "X-Message-Class:IPM.Note\r\n"
    "Date:Sat, 05 Jul 1997 14:03:09 UT\r\n"
    "X-Message-ID:MSG-0001\r\n"
    "External-Received-By:/P=PRMD1/A=ADMD1/C=US/;Relayed\r\n"
    "External-Received-At:\r\n"
    "External-Attempted-By:\r\n"
    "External-Deferred-At:\r\n"
    "From:alice@switch\r\n"
    "TO:bob@site\r\n"
    "CC:dave@site\r\n"
    "\r\n"
    "Subject:hello\r\n"
    "Priority:Normal\r\n"
    "Importance:Normal\r\n"
    "Rrq:No\r\n"
    "----beginbody:10\r\n"
    "{\\rtf1 hi}"
    "\r\n----endbody\r\n"
    "----beginattach:a.txt:12\r\n"
    "0123456789AB"
    "\r\n----endattach\r\n";

// A valid read notice. The Date and at lines are empty, which is allowed, and the subject
// identifier is an even number of hex digits, two for each byte.
const std::string kNotice =
    "X-Tnef-Attach:\r\n"
    "MAIL FROM:bob@switch\r\n"
    "RCPT TO:alice@site\r\n"
    "DATA:\r\n"
    "X-Message-Class:REPORT.IPM.Note.IPNRN\r\n"
    "Date:\r\n"
    "X-Message-ID:N-1\r\n"
    "X-Message-Subject-ID:0A1B\r\n"
    "From:bob@switch\r\n"
    "TO:alice@site\r\n"
    "\r\n"
    "Subject:Read: hello\r\n"
    "Priority:Normal\r\n"
    "Importance:Normal\r\n"
    "Rrq:No\r\n"
    "Your message was read by:bob@switch\r\n"
    "at:\r\n";

// Changes the first occurrence only. A search text that is not found is recorded as a test
// failure, so a case cannot go on unnoticed with an unspoiled file. Patterns must be long enough
// to hit the right line: TO:bob@site alone would match inside the RCPT TO line first.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The class the service passes for the file.
std::u16string ClassOf(const std::string& file) {
  // Notices and reports both contain REPORT.IPM in their class line and go in under the report
  // class. Everything else, the empty file included, goes in as an envelope.
  return file.find("REPORT.IPM") != std::string::npos ? u"REPORT.IPM.Note" : u"ENVELOPE.IPM";
}

}  // namespace

TEST(InboundMalformed, EveryMalformedFileIsRefusedAndLeavesNothingBehind) {
  // One loaded library serves all the cases, so any state a refused file left behind in it would
  // reach the conversions that follow.
  Library lib;
  // Turns the read notice into a non-delivery report: first the class suffix, then the two notice
  // lines give way to one complete group of four report lines.
  const std::string report = Replace(Replace(kNotice, "IPNRN", "NDR"), "Your message was read by:bob@switch\r\nat:\r\n",
                                     "Your message was not delivered to:bob@far\r\nfor the following reason:x\r\n"
                                     "Diagnostic code:1\r\nNDR code:2\r\n");
  // The edits sit close to the limits. A count of 13 takes in the line break of the end marker, so
  // the marker no longer follows. The name has 81 characters where 80 are allowed. The long
  // classes come to 4 + 149 = 153 and 22 + 140 = 162 characters. The 82 hex digits are an even
  // number, so that case is refused for its length and not for a missing half byte.
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"wrong first line", Replace(kIpm, "X-Tnef-Attach:WINMAIL.DAT\r\n", "")},
      {"no RCPT TO", Replace(kIpm, "RCPT TO:bob@site\r\n", "")},
      {"DATA: with a bare LF", Replace(kIpm, "DATA:\r\n", "DATA:\n")},
      {"Subject-ID on an IPM",
       Replace(kIpm, "X-Message-ID:MSG-0001\r\n", "X-Message-ID:MSG-0001\r\nX-Message-Subject-ID:x\r\n")},
      {"TO after CC", Replace(kIpm, "TO:bob@site\r\nCC:dave@site\r\n", "CC:dave@site\r\nTO:bob@site\r\n")},
      {"report without TO", Replace(report, "\r\nTO:alice@site\r\n", "\r\n")},
      {"unknown trace action", Replace(kIpm, ";Relayed", ";Delivered")},
      {"class without IPM", Replace(kIpm, "X-Message-Class:IPM.Note", "X-Message-Class:Note")},
      {"impossible date", Replace(kIpm, "Date:Sat, 05 Jul", "Date:Sun, 31 Feb")},
      {"attachment count larger than the file", Replace(kIpm, "a.txt:12", "a.txt:13")},
      {"attachment count far larger than the file", Replace(kIpm, "a.txt:12", "a.txt:4000000000")},
      {"name over 80 characters", Replace(kIpm, "a.txt:12", std::string(81, 'n') + ":12")},
      {"class over its buffer",
       Replace(kIpm, "X-Message-Class:IPM.Note", "X-Message-Class:IPM." + std::string(149, 'N'))},
      {"notice class over its buffer",
       Replace(kNotice, "REPORT.IPM.Note.IPNRN", "REPORT.IPM.Note.IPNRN." + std::string(140, 'N'))},
      {"hex subject identifier of odd length", Replace(kNotice, "Subject-ID:0A1B", "Subject-ID:0A1")},
      {"hex subject identifier over 80 digits",
       Replace(kNotice, "Subject-ID:0A1B", "Subject-ID:" + std::string(82, 'A'))},
      {"body count larger than the file", Replace(kIpm, "----beginbody:10", "----beginbody:900")},
      {"body end marker missing", Replace(kIpm, "\r\n----endbody\r\n", "\r\n----endbod\r\n")},
      {"unknown priority", Replace(kIpm, "Priority:Normal", "Priority:Low")},
      {"notice line out of place", Replace(kNotice, "Your message was read by", "Your message was not read by")},
      {"empty file", ""},
  };
  // Each refusal is checked twice: by what is left on its own envelope, and by a good file
  // converted straight afterwards on the same thread.
  for (const auto& c : cases) {
    Conversion bad = lib.Convert(c.file, ClassOf(c.file));
    EXPECT_TRUE(FAILED(bad.hr)) << c.what;
    EXPECT_EQ(bad.status, 4u) << c.what;
    ASSERT_TRUE(bad.envelope) << c.what;
    EXPECT_TRUE(Tags(bad.envelope.get()).empty()) << c.what << ": envelope properties left";
    EXPECT_EQ(AttachmentCount(bad.envelope.get()), 0u) << c.what << ": content attachment left";
    EXPECT_EQ(Recipients(bad.envelope.get())->cRows, 0u) << c.what << ": recipients left";

    Conversion next = lib.Convert(kIpm);
    EXPECT_EQ(next.hr, S_OK) << "after " << c.what;
    EXPECT_EQ(next.status, 0u) << "after " << c.what;
  }
  // The files the refusals start from are good.
  EXPECT_EQ(lib.Convert(kNotice, u"REPORT.IPM.Note").status, 0u);
  EXPECT_EQ(lib.Convert(report, u"REPORT.IPM.Note").status, 0u);
}

TEST(InboundMalformed, AnAddressBookFailureIsAFailureAndUndone) {
  // The three addresses make the lookup fail in different places: bob is the first envelope
  // recipient and also on the TO line, dave appears only as CC of the content, and alice is the
  // originator and the sender.
  for (const char* address : {"bob@site", "dave@site", "alice@switch"}) {
    ComPtr<OneOffBook> book(new OneOffBook);
    book->failFor = address;
    Conversion run = Convert(kIpm, 0, book.get());
    EXPECT_TRUE(FAILED(run.hr)) << address;
    EXPECT_TRUE(Tags(run.envelope.get()).empty()) << address;
    EXPECT_EQ(AttachmentCount(run.envelope.get()), 0u) << address;
  }
}

TEST(InboundMalformed, ClassesNotTakenAndBusyContexts) {
  Library lib;
  // Here S_OK with status 1 means the library declined the message; status 0 is a conversion done
  // and 4 a refusal. The envelope must stay untouched when it is declined.
  Conversion note = lib.Convert(kIpm, u"IPM.Note");
  EXPECT_EQ(note.hr, S_OK);
  EXPECT_EQ(note.status, 1u) << "not a conversion class: not handled";
  EXPECT_TRUE(Tags(note.envelope.get()).empty());

  // A context that is bound refuses a second bind and is not disturbed.
  CInboundConverter context;
  ComPtr<IMessage> envelope;
  ComPtr<IStream> input;
  ASSERT_EQ(zel::mapi::CreateMemoryMessage(envelope.put()), S_OK);
  ASSERT_EQ(zel::mapi::CreateMemoryStream(kIpm, input.put()), S_OK);
  ComPtr<OneOffBook> book(new OneOffBook);
  char16_t cls[] = u"ENVELOPE.IPM";
  char type[] = "ZEL";
  ASSERT_EQ(context.HrBind(cls, 0, type, book.get(), envelope.get(), input.get()), S_OK);
  // The same arguments are used again, so the only ground for refusing is that the context is
  // already bound. The conversion that follows shows that the first binding survived.
  EXPECT_EQ(context.HrBind(cls, 0, type, book.get(), envelope.get(), input.get()), ZEL_E_BUSY);
  EXPECT_EQ(context.HrConvert(), S_OK);
  // A conversion releases the binding itself, so every further conversion needs a new HrBind
  // first.
  EXPECT_FALSE(context.IsBound());
  EXPECT_EQ(context.HrConvert(), E_FAIL) << "an unbound context has nothing to convert";
}

// Runs the same conversion again and again, moving the injected allocation failure one step
// further each time, until a run succeeds. Every failing run must undo its envelope and free all
// its buffers.
TEST(InboundMalformed, AnAllocationFailureAnywhereFailsCleanly) {
  // The three files take different paths: raw RTF, the same body treated as plain text because the
  // flag is empty, and a notice. All are bound as ENVELOPE.IPM below, so the notice has to convert
  // under that class too.
  const std::string files[] = {kIpm, Replace(kIpm, "X-Tnef-Attach:WINMAIL.DAT", "X-Tnef-Attach:"), kNotice};
  for (const std::string& file : files) {
    long baseline = zel::mapi::LiveBufferCount();
    bool sawSuccess = false;
    // The upper bound only keeps the loop finite. If 1999 rounds pass without a success, the check
    // after the loop fails.
    for (ULONG n = 1; n < 2000 && !sawSuccess; ++n) {
      Conversion run;
      {
        ComPtr<IMessage> envelope;
        ASSERT_EQ(zel::mapi::CreateMemoryMessage(envelope.put()), S_OK);
        ComPtr<IStream> input;
        ASSERT_EQ(zel::mapi::CreateMemoryStream(file, input.put()), S_OK);
        ComPtr<IAddrBook> book;
        ASSERT_EQ(zel::mapi::CreateAddressBook(book.put()), S_OK);
        CInboundConverter context;
        char16_t cls[] = u"ENVELOPE.IPM";
        char type[] = "ZEL";
        ASSERT_EQ(context.HrBind(cls, 0, type, book.get(), envelope.get(), input.get()), S_OK);
        // Armed only after the setup and the bind, so the failure can strike nowhere but in the
        // conversion. It is disarmed right afterwards, because the checks below may allocate too.
        zel::mapi::FailAllocationAfter(n);
        HRESULT hr = context.HrConvert();
        zel::mapi::FailAllocationAfter(0);
        EXPECT_FALSE(context.IsBound());
        if (SUCCEEDED(hr)) {
          sawSuccess = true;
        } else {
          EXPECT_TRUE(Tags(envelope.get()).empty()) << "allocation " << n;
          EXPECT_EQ(AttachmentCount(envelope.get()), 0u) << "allocation " << n;
        }
      }
      EXPECT_EQ(zel::mapi::LiveBufferCount(), baseline) << "allocation " << n << " leaked";
    }
    EXPECT_TRUE(sawSuccess);
  }
}
