// The header reader on hand-made file bytes: values, flags, kind, the
// recipient rows, the trace-info blocks byte for byte, the header end, and
// the files it refuses.
#include <string>

#include "convin/tests/inbound_support.h"

using namespace inbound_test;

namespace {

// An IPM header with one group of each trace kind.
const std::string kHeader =
    "X-Tnef-Attach:\r\n"
    "MAIL FROM:alice@switch\r\n"
    "RCPT TO:bob@site\r\n"
    "RCPT TO:carol@site\r\n"
    "DATA:\r\n"
    "X-Message-Class:IPM.Note\r\n"
    "Date:Sat, 05 Jul 1997 14:03:09 UT\r\n"
    "X-Message-ID:MSG-0001\r\n"
    "External-Received-By:/P=PRMD1/A=ADMD1/C=US/;Relayed\r\n"
    "External-Received-At:Sat, 05 Jul 1997 14:03:09 UT\r\n"
    "External-Attempted-By:\r\n"
    "External-Deferred-At:\r\n"
    "Internal-Received-By:/M=MTA1/P=/A=ADMD2/C=DE/;Expanded\r\n"
    "Internal-Received-At:\r\n"
    "Internal-Attempted-By:/M=MTA2/P=PRMD3/A=/C=FR/;Rerouted\r\n"
    "Internal-Deferred-At:Sat, 05 Jul 1997 14:03:09 UT\r\n"
    "From:alice@switch\r\n"
    "TO:bob@site\r\n"
    "CC:dave@site\r\n"
    "BCC:erin@site\r\n"
    "\r\n"
    "Subject:Re: hello: world\r\n"
    "Priority:Urgent\r\n"
    "Importance:High\r\n"
    "Rrq:Yes\r\n";

// Changes the first match only, and reports a failure when there is none, so a case cannot quietly
// run on an unchanged header. Since "TO:bob@site" also occurs inside "RCPT TO:bob@site", callers
// include neighbouring text to reach the later line.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Keeps the converter together with everything it is bound to, so tests can look at its state
// after the read. Only the header is read; no conversion is run.
struct Reader {
  CInboundConverter context;
  ComPtr<IMessage> envelope;
  ComPtr<IStream> input;
  ComPtr<OneOffBook> book{new OneOffBook};
  char16_t messageClass[16] = u"ENVELOPE.IPM";
  char addressType[4] = "ZEL";

  HRESULT Read(const std::string& file, ULONG richInfo = 0) {
    EXPECT_EQ(zel::mapi::CreateMemoryMessage(envelope.put()), S_OK);
    EXPECT_EQ(zel::mapi::CreateMemoryStream(file, input.put()), S_OK);
    EXPECT_EQ(context.HrBind(messageClass, richInfo, addressType, book.get(), envelope.get(), input.get()), S_OK);
    return context.HrReadHeader();
  }
};

// Lowest byte first, whatever the byte order of the host: 1 becomes 01 00 00 00.
std::string Le32(ULONG v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
// The low half comes first, which is also the order of the two halves of a FILETIME.
std::string Le64(ULONGLONG v) { return Le32(static_cast<ULONG>(v)) + Le32(static_cast<ULONG>(v >> 32)); }
// Pads with NULs to a fixed width: "ADMD1" in 20 bytes gets 15 of them. The text must not be
// longer than the width, because the unsigned subtraction would wrap.
std::string Field(const std::string& text, size_t width) { return text + std::string(width - text.size(), '\0'); }

}  // namespace

// A class needs IPM in it, and one that starts as a report needs a known ending as well; it does
// not fall back to the plain kind. The last two cases mark the length limit: "REPORT.IPM." is 11
// characters, so with 65 fillers ".NDR" ends exactly at character 80, while with 70 it starts at
// 82 and is not seen.
TEST(InboundMessageKind, DecidedByTheFirstKindNameInTheFirst80Characters) {
  struct Case {
    std::string cls;
    HRESULT hr;
    zel::msgfile::MessageKind kind;
  } cases[] = {
      {"IPM.Note", S_OK, zel::msgfile::kKindIpm},
      {"ipm.note", S_OK, zel::msgfile::kKindIpm},
      {"REPORT.IPM.Note.NDR", S_OK, zel::msgfile::kKindNdr},
      {"report.ipm.note.dr", S_OK, zel::msgfile::kKindDr},
      {"REPORT.IPM.Note.IPNNRN", S_OK, zel::msgfile::kKindNonReadNotice},
      {"REPORT.IPM.Note.IPNRN", S_OK, zel::msgfile::kKindReadNotice},
      {"REPORT.IPM.Note.IPNRN.NDR", S_OK, zel::msgfile::kKindNdr},  // .NDR is looked for first
      {"REPORT.IPM.Note", E_FAIL, zel::msgfile::kKindUnknown},
      {"Note.Other", E_FAIL, zel::msgfile::kKindUnknown},
      {"REPORT.IPM." + std::string(70, 'x') + ".NDR", E_FAIL, zel::msgfile::kKindUnknown},
      {"REPORT.IPM." + std::string(65, 'x') + ".NDR", S_OK, zel::msgfile::kKindNdr},
  };
  // A new converter for each class keeps a kind set by an earlier case from hiding a failure.
  for (const auto& c : cases) {
    CInboundConverter context;
    EXPECT_EQ(context.HrSetMessageKind(c.cls.c_str()), c.hr) << c.cls;
    EXPECT_EQ(context.kind(), c.kind) << c.cls;
  }
}

// One read of a full header, checked from the plain values through the recipient rows to the raw
// trace bytes.
TEST(InboundHeader, KeepsValuesBuildsRowsAndTraceBlocksAndRemembersTheEnd) {
  Reader r;
  // The body line behind the header makes the header end differ from the end of the file, so the
  // offset check below means something.
  HRESULT hr = r.Read(kHeader + "----beginbody:0\r\n");
  ASSERT_EQ(hr, S_OK);
  const CInboundConverter& c = r.context;
  EXPECT_EQ(c.tnefFlag(), 0u);
  EXPECT_EQ(c.rawRtfFlag(), 0u);
  EXPECT_EQ(c.kind(), zel::msgfile::kKindIpm);
  EXPECT_STREQ(c.headerValue(CInboundConverter::kMailFrom), "alice@switch");
  EXPECT_STREQ(c.headerValue(CInboundConverter::kMessageClass), "IPM.Note");
  EXPECT_STREQ(c.headerValue(CInboundConverter::kDate), "Sat, 05 Jul 1997 14:03:09 UT");
  EXPECT_STREQ(c.headerValue(CInboundConverter::kMessageId), "MSG-0001");
  // A line the file does not have leaves a null value, not an empty string.
  EXPECT_EQ(c.headerValue(CInboundConverter::kSubjectId), nullptr);
  EXPECT_STREQ(c.headerValue(CInboundConverter::kFrom), "alice@switch");
  EXPECT_STREQ(c.headerValue(CInboundConverter::kSubject), "Re: hello: world");
  EXPECT_STREQ(c.headerValue(CInboundConverter::kPriority), "Urgent");
  EXPECT_STREQ(c.headerValue(CInboundConverter::kImportance), "High");
  EXPECT_STREQ(c.headerValue(CInboundConverter::kRrq), "Yes");
  EXPECT_EQ(c.headerEnd(), kHeader.size()) << "the end is right after the Rrq line";

  // Recipient rows: six values in their order.
  struct Row {
    // The types 1, 2 and 3 are MAPI_TO, MAPI_CC and MAPI_BCC. RCPT TO rows carry 1 just as TO rows
    // do, but go to the envelope's list, while TO, CC and BCC share the content list in file
    // order.
    const ADRLIST* list;
    ULONG index;
    const char* address;
    LONG type;
  } rows[] = {{c.envelopeRecipients(), 0, "bob@site", 1},
              {c.envelopeRecipients(), 1, "carol@site", 1},
              {c.contentRecipients(), 0, "bob@site", 1},
              {c.contentRecipients(), 1, "dave@site", 2},
              {c.contentRecipients(), 2, "erin@site", 3}};
  // Fatal checks, because the code below reads through both pointers.
  ASSERT_NE(c.envelopeRecipients(), nullptr);
  ASSERT_NE(c.contentRecipients(), nullptr);
  EXPECT_EQ(c.envelopeRecipients()->cEntries, 2u);
  EXPECT_EQ(c.contentRecipients()->cEntries, 3u);
  for (const auto& row : rows) {
    ASSERT_LT(row.index, row.list->cEntries);
    const ADRENTRY& e = row.list->aEntries[row.index];
    // Fatal as well: the six values are then read by position, so their order is part of what is
    // tested.
    ASSERT_EQ(e.cValues, 6u) << row.address;
    const SPropValue* v = e.rgPropVals;
    EXPECT_EQ(v[0].ulPropTag, PR_EMAIL_ADDRESS);
    EXPECT_STREQ(v[0].Value.lpszA, row.address);
    EXPECT_EQ(v[1].ulPropTag, PR_RECIPIENT_TYPE);
    EXPECT_EQ(v[1].Value.l, row.type);
    EXPECT_EQ(v[2].ulPropTag, PR_DISPLAY_NAME);
    EXPECT_STREQ(v[2].Value.lpszA, row.address);
    EXPECT_EQ(v[3].ulPropTag, PR_ENTRYID);
    // Compared by its stated size, so both the length and any NUL bytes inside the identifier
    // count.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(v[3].Value.bin.lpb), v[3].Value.bin.cb), OneOff(row.address));
    EXPECT_EQ(v[4].ulPropTag, PR_ADDRTYPE);
    EXPECT_STREQ(v[4].Value.lpszA, "ZEL");
    EXPECT_EQ(v[5].ulPropTag, PR_GATEWAY_RECIPIENT_NUMBER);
    EXPECT_EQ(v[5].Value.l, -1);
  }

  // The trace-info block: count, then one 108-byte entry; the action comes
  // from the empty Attempted-By line (0).
  const std::string external = Le32(1) + Le32(0) + Le64(kJuly5) + Le64(0) + Field("ADMD1", 20) + Field("US", 4) +
                               Field("PRMD1", 20) + std::string(44, '\0');
  // The Received-At date fills the first time and the empty Deferred-At line leaves the second at
  // zero. The names are stored in the order A, C, P, although the line gives P, A, C. The last 44
  // bytes are the same three fields (20 + 4 + 20) for the empty Attempted-By line.
  ASSERT_EQ(c.traceCount(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.traceInfo()), external.size()), external);
  // The internal block: 180-byte entries with the two MTA names behind.
  const std::string internal = Le32(1) + Le32(1) + Le64(0) + Le64(kJuly5) + Field("ADMD2", 20) + Field("DE", 4) +
                               std::string(20, '\0') + std::string(20, '\0') + Field("FR", 4) + Field("PRMD3", 20) +
                               Field("MTA1", 36) + Field("MTA2", 36);
  // Here the dates are the other way round, so the first time is zero. The action is 1, from
  // "Rerouted" on the Attempted-By line; "Expanded" on the Received-By line does not reach the
  // block. The empty P of the first group and the empty A of the second become 20 NULs each, which
  // keeps the later fields in place.
  ASSERT_EQ(c.internalTraceCount(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.internalTraceInfo()), internal.size()), internal);
}

// An empty value sets neither flag and the exact name MAPIMAIL.DAT sets the TNEF flag. The other
// two names set the raw RTF flag, the lower-case spelling among them, so the comparison heeds
// case.
TEST(InboundHeader, TnefAnnouncementSetsTheFlags) {
  struct Case {
    const char* value;
    ULONG tnef, raw;
  } cases[] = {{"", 0, 0}, {"MAPIMAIL.DAT", 1, 0}, {"WINMAIL.DAT", 0, 1}, {"mapimail.dat", 0, 1}};
  for (const auto& c : cases) {
    Reader r;
    HRESULT hr = r.Read(Replace(kHeader, "X-Tnef-Attach:\r\n", std::string("X-Tnef-Attach:") + c.value + "\r\n"),
                        c.tnef ? 0 : 1);  // the file decides, not the rich-info flag
    ASSERT_EQ(hr, S_OK) << c.value;
    EXPECT_EQ(r.context.tnefFlag(), c.tnef) << c.value;
    EXPECT_EQ(r.context.rawRtfFlag(), c.raw) << c.value;
  }
}

// With TO, CC and BCC all gone the read succeeds, and the content list stays null instead of
// becoming an empty list. A report in the same state is refused, as the next test shows.
TEST(InboundHeader, AnIpmFileNeedsNoContentRecipients) {
  // The leading line break keeps the match off the RCPT TO line; putting one back preserves the
  // end of the From line.
  std::string file = Replace(Replace(Replace(kHeader, "\r\nTO:bob@site\r\n", "\r\n"), "CC:dave@site\r\n", ""),
                             "BCC:erin@site\r\n", "");
  Reader r;
  HRESULT hr = r.Read(file);
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(r.context.contentRecipients(), nullptr);
}

// Each case departs from a header that reads well, so a refusal can be traced to the departure
// named in its label.
TEST(InboundHeader, RefusesFilesOutOfOrderOrOutOfForm) {
  // The good report header: a non-delivery class, a subject identifier right after the message
  // identifier, and TO as the only content recipient.
  const std::string report =
      Replace(Replace(Replace(kHeader, "IPM.Note", "REPORT.IPM.Note.NDR"), "X-Message-ID:MSG-0001\r\n",
                      "X-Message-ID:MSG-0001\r\nX-Message-Subject-ID:c=US;a=;p=X;l=1\r\n"),
              "CC:dave@site\r\nBCC:erin@site\r\n", "");
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"first line MAIL FROM", Replace(kHeader, "X-Tnef-Attach:\r\n", "")},
      {"no RCPT TO", Replace(Replace(kHeader, "RCPT TO:bob@site\r\n", ""), "RCPT TO:carol@site\r\n", "")},
      {"DATA: with LF alone", Replace(kHeader, "DATA:\r\n", "DATA:\n")},
      {"Subject-ID on an IPM",
       Replace(kHeader, "X-Message-ID:MSG-0001\r\n", "X-Message-ID:MSG-0001\r\nX-Message-Subject-ID:0A1B\r\n")},
      {"TO after CC", Replace(kHeader, "TO:bob@site\r\nCC:dave@site\r\n", "CC:dave@site\r\nTO:bob@site\r\n")},
      {"report without TO", Replace(report, "\r\nTO:bob@site\r\n", "\r\n")},
      {"trace action in lower case", Replace(kHeader, ";Relayed", ";relayed")},
      {"unknown trace action", Replace(kHeader, ";Relayed", ";Delayed")},
      {"trace group out of order", Replace(kHeader, "External-Attempted-By:\r\nExternal-Deferred-At:\r\n",
                                           "External-Deferred-At:\r\nExternal-Attempted-By:\r\n")},
      {"impossible trace date", Replace(kHeader, "External-Received-At:Sat, 05", "External-Received-At:Sun, 31 Feb")},
      {"class without IPM", Replace(kHeader, "IPM.Note", "Note.Other")},
      {"report class without a kind", Replace(report, "REPORT.IPM.Note.NDR", "REPORT.IPM.Note")},
      {"no empty line", Replace(kHeader, "BCC:erin@site\r\n\r\n", "BCC:erin@site\r\n")},
      {"LF alone ends a line", Replace(kHeader, "From:alice@switch\r\n", "From:alice@switch\n")},
      {"no Rrq line", Replace(kHeader, "Rrq:Yes\r\n", "")},
      {"header names are case-sensitive", Replace(kHeader, "Subject:", "subject:")},
  };
  for (const auto& c : cases) {
    Reader r;
    HRESULT hr = r.Read(c.file);
    // E_NOTIMPL does not count as a refusal, or a reader that does nothing would pass every case.
    EXPECT_TRUE(FAILED(hr) && hr != E_NOTIMPL) << c.what;
  }
  // The control for the cases built on the report header: if it did not read on its own, their
  // refusals would prove nothing.
  Reader ok;
  HRESULT hr = ok.Read(report);
  EXPECT_EQ(hr, S_OK) << "the report header the refusals start from is good";
  EXPECT_STREQ(ok.context.headerValue(CInboundConverter::kSubjectId), "c=US;a=;p=X;l=1");
}
