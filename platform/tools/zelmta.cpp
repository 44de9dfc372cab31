// zelmta: the message transfer agent's side of the gateway folders, for a
// person or a test on the machine's store. It puts a message into MTS-OUT
// as the MTA routes one to the gateway (an ENVELOPE.IPM whose recipients
// are those outside the site, the content message embedded as attachment
// 0), and lists and shows what the gateway submitted into MTS-IN.
//
//   zelmta submit [--from ADDR] [--to ADDR]... [--cc ADDR]... [--bcc ADDR]...
//                 [--subject TEXT] [--body TEXT | --body-file FILE] [--attach FILE]...
//                 [--class CLASS] [--envelope-class CLASS] [--importance low|normal|high]
//   zelmta submit --file DESCRIPTION     the same from a description file
//                                        (platform/tools/mta_description.h)
//   zelmta list [in|out|archive]         one line per message of the folder
//                                        (default in): number, S for submitted
//                                        or -, class, subject
//   zelmta show N [in|out|archive]       one message in full
//
// An address is TYPE:address (outside the site), Name <TYPE:address>, or a
// mailbox of the site by alias, display name or distinguished name; the
// sender defaults to the site's first mailbox. Exit code 0, 1 when the
// store or the directory fails or an address is unknown, 2 for a bad
// command line or description.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/mapi/buffer.h"
#include "platform/mapi/store.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"
#include "platform/tools/mta_description.h"
#include "platform/tools/mta_submit.h"

namespace {

using zel::mapi::ComPtr;
using zel::tools::DescribedAddress;
using zel::tools::MessageDescription;
using zel::tools::ReadWholeFile;

int Usage() {
  std::fprintf(stderr,
               "usage: zelmta submit [--from ADDR] [--to ADDR]... [--cc ADDR]... [--bcc ADDR]...\n"
               "                     [--subject TEXT] [--body TEXT | --body-file FILE] [--attach FILE]...\n"
               "                     [--class CLASS] [--envelope-class CLASS] [--importance low|normal|high]\n"
               "       zelmta submit --file DESCRIPTION\n"
               "       zelmta list [in|out|archive]\n"
               "       zelmta show N [in|out|archive]\n");
  return 2;
}

int Fail(const std::string& what, HRESULT hr = S_OK) {
  if (hr != S_OK)
    std::fprintf(stderr, "zelmta: %s (0x%08x)\n", what.c_str(), static_cast<unsigned>(hr));
  else
    std::fprintf(stderr, "zelmta: %s\n", what.c_str());
  return 1;
}

std::string StringOf(IMAPIProp* object, ULONG tag) {
  LPSPropValue v = nullptr;
  if (FAILED(HrGetOneProp(object, tag, &v))) return {};
  std::string s = PROP_TYPE(v->ulPropTag) == PT_STRING8 && v->Value.lpszA ? v->Value.lpszA : "";
  MAPIFreeBuffer(v);
  return s;
}

LONG LongOf(IMAPIProp* object, ULONG tag, LONG otherwise) {
  LPSPropValue v = nullptr;
  if (FAILED(HrGetOneProp(object, tag, &v))) return otherwise;
  LONG l = v->Value.l;
  MAPIFreeBuffer(v);
  return l;
}

// The content of an envelope (attachment 0), or none.
ComPtr<IMessage> ContentOf(IMessage* message) {
  ComPtr<IAttach> a;
  ComPtr<IMessage> content;
  if (SUCCEEDED(message->OpenAttach(0, nullptr, 0, a.put())))
    a->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, 0, reinterpret_cast<LPUNKNOWN*>(content.put()));
  return content;
}

std::vector<ComPtr<IMessage>> Messages(IMAPIFolder* folder, HRESULT* hr) {
  std::vector<ComPtr<IMessage>> out;
  ComPtr<IMAPITable> table;
  if (FAILED(*hr = folder->GetContentsTable(0, table.put()))) return out;
  zel::mapi::TagArray columns;
  zel::mapi::MakeTagArray({PR_ENTRYID}, columns);
  LPSRowSet rows = nullptr;
  if (FAILED(*hr = HrQueryAllRows(table.get(), columns.get(), nullptr, nullptr, 0, &rows))) return out;
  zel::mapi::RowSet own(rows);
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SBinary& id = rows->aRow[i].lpProps[0].Value.bin;
    ComPtr<IUnknown> m;
    ULONG type = 0;
    if (FAILED(*hr = folder->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr, 0, &type, m.put())))
      return {};
    out.emplace_back(static_cast<IMessage*>(static_cast<IMAPIProp*>(m.release())));
  }
  return out;
}

void PrintRecipients(IMessage* message, const char* indent) {
  ComPtr<IMAPITable> table;
  if (FAILED(message->GetRecipientTable(0, table.put()))) return;
  zel::mapi::TagArray columns;
  zel::mapi::MakeTagArray({PR_RECIPIENT_TYPE, PR_DISPLAY_NAME, PR_ADDRTYPE, PR_EMAIL_ADDRESS}, columns);
  LPSRowSet rows = nullptr;
  if (FAILED(HrQueryAllRows(table.get(), columns.get(), nullptr, nullptr, 0, &rows))) return;
  zel::mapi::RowSet own(rows);
  static const char* kinds[] = {"?", "To", "Cc", "Bcc"};
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SPropValue* v = rows->aRow[i].lpProps;
    auto text = [&](int k) { return PROP_TYPE(v[k].ulPropTag) == PT_STRING8 ? v[k].Value.lpszA : ""; };
    LONG kind = PROP_TYPE(v[0].ulPropTag) == PT_LONG ? v[0].Value.l : 0;
    std::printf("%s%s: %s <%s:%s>\n", indent, kinds[kind >= 1 && kind <= 3 ? kind : 0], text(1), text(2), text(3));
  }
}

void PrintMessage(IMessage* message, const char* indent) {
  std::printf("%sClass: %s\n", indent, StringOf(message, PR_MESSAGE_CLASS).c_str());
  std::string from = StringOf(message, PR_SENDER_NAME), type = StringOf(message, PR_SENDER_ADDRTYPE);
  if (!from.empty() && type.empty()) std::printf("%sFrom: %s\n", indent, from.c_str());
  if (!from.empty() && !type.empty())
    std::printf("%sFrom: %s <%s:%s>\n", indent, from.c_str(), type.c_str(),
                StringOf(message, PR_SENDER_EMAIL_ADDRESS).c_str());
  PrintRecipients(message, indent);
  std::printf("%sSubject: %s\n", indent, StringOf(message, PR_SUBJECT).c_str());
  ComPtr<IMAPITable> attachments;
  if (SUCCEEDED(message->GetAttachmentTable(0, attachments.put()))) {
    ULONG count = 0;
    attachments->GetRowCount(0, &count);
    for (ULONG i = 0; i < count; ++i) {
      ComPtr<IAttach> a;
      if (FAILED(message->OpenAttach(i, nullptr, 0, a.put()))) continue;
      if (LongOf(a.get(), PR_ATTACH_METHOD, 0) == ATTACH_EMBEDDED_MSG) continue;  // shown as the content
      LPSPropValue data = nullptr;
      ULONG size = SUCCEEDED(HrGetOneProp(a.get(), PR_ATTACH_DATA_BIN, &data)) ? data->Value.bin.cb : 0;
      MAPIFreeBuffer(data);
      std::string name = StringOf(a.get(), PR_ATTACH_LONG_FILENAME);
      if (name.empty()) name = StringOf(a.get(), PR_ATTACH_FILENAME);
      std::printf("%sAttachment: %s (%u bytes)\n", indent, name.c_str(), size);
    }
  }
  std::string body = StringOf(message, PR_BODY);
  if (!body.empty()) std::printf("%s\n%s\n", indent, body.c_str());
}

int List(const std::string& which, int shown) {
  ComPtr<IMsgStore> store;
  HRESULT hr = zel::mapi::OpenMachineStore(store.put());
  if (FAILED(hr)) return Fail("the store cannot be opened", hr);
  ComPtr<IMAPIFolder> folder;
  if (FAILED(hr = zel::tools::OpenGatewayFolder(store.get(), which, folder.put()))) {
    if (hr == MAPI_E_NOT_FOUND && which == "archive") return 0;  // no archive yet: nothing in it
    return Fail("the folder cannot be opened", hr);
  }
  std::vector<ComPtr<IMessage>> messages = Messages(folder.get(), &hr);
  if (FAILED(hr)) return Fail("the folder cannot be read", hr);
  if (shown > 0) {
    if (static_cast<size_t>(shown) > messages.size()) return Fail("no message " + std::to_string(shown));
    IMessage* m = messages[static_cast<size_t>(shown) - 1].get();
    bool submitted = (LongOf(m, PR_MESSAGE_FLAGS, 0) & MSGFLAG_SUBMIT) != 0;
    std::printf("Message %d%s\n", shown, submitted ? " (submitted)" : "");
    PrintMessage(m, "");
    if (ComPtr<IMessage> content = ContentOf(m)) {
      std::printf("Content:\n");
      PrintMessage(content.get(), "  ");
    }
    return 0;
  }
  int n = 0;
  for (const auto& m : messages) {
    bool submitted = (LongOf(m.get(), PR_MESSAGE_FLAGS, 0) & MSGFLAG_SUBMIT) != 0;
    ComPtr<IMessage> content = ContentOf(m.get());
    std::string subject = StringOf(content ? content.get() : m.get(), PR_SUBJECT);
    std::printf("%d %s %s %s\n", ++n, submitted ? "S" : "-", StringOf(m.get(), PR_MESSAGE_CLASS).c_str(),
                subject.c_str());
  }
  return 0;
}

bool FolderName(const std::string& s) { return s == "in" || s == "out" || s == "archive"; }

// The command line's options as a description, checked by the same reader.
int SubmitFromOptions(int argc, char** argv) {
  static const struct {
    const char* option;
    const char* header;
  } kOptions[] = {{"--from", "From"},
                  {"--to", "To"},
                  {"--cc", "Cc"},
                  {"--bcc", "Bcc"},
                  {"--subject", "Subject"},
                  {"--attach", "Attach"},
                  {"--class", "Class"},
                  {"--envelope-class", "Envelope-Class"},
                  {"--importance", "Importance"}};
  std::string headers, body, file;
  bool hasBody = false;
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 >= argc) return Usage();
    std::string option = argv[i], value = argv[i + 1];
    if (option == "--file") {
      file = value;
      continue;
    }
    if (option == "--body" || option == "--body-file") {
      if (hasBody) return Usage();
      hasBody = true;
      if (option == "--body-file" && !ReadWholeFile(value, &body))
        return Fail("body file \"" + value + "\" cannot be read");
      if (option == "--body") body = value;
      continue;
    }
    const char* header = nullptr;
    for (const auto& o : kOptions)
      if (option == o.option) header = o.header;
    if (!header) return Usage();
    if (value.find_first_of("\r\n") != std::string::npos) {
      std::fprintf(stderr, "zelmta: %s holds a line end\n", option.c_str());
      return 2;
    }
    // An attachment named on the command line may hold a comma.
    if (option == "--attach") value = "\"" + value + "\"";
    headers += std::string(header) + ": " + value + "\n";
  }
  std::string text;
  if (!file.empty()) {
    if (argc != 4) return Usage();
    if (!ReadWholeFile(file, &text)) return Fail("description \"" + file + "\" cannot be read");
  } else {
    text = headers + "\n" + body;
  }
  MessageDescription d;
  std::string error;
  if (!zel::tools::ParseMessageDescription(text, &d, &error)) {
    std::fprintf(stderr, "zelmta: %s\n", error.c_str());
    return 2;
  }
  std::string done;
  HRESULT hr = zel::tools::SubmitToMtsOut(d, &error, &done);
  if (FAILED(hr)) return Fail(error, hr);
  std::printf("submitted to MTS-OUT: %s\n", done.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "submit") return SubmitFromOptions(argc, argv);
  if (command == "list") {
    if (argc > 3 || (argc == 3 && !FolderName(argv[2]))) return Usage();
    return List(argc == 3 ? argv[2] : "in", 0);
  }
  if (command == "show") {
    if (argc < 3 || argc > 4 || (argc == 4 && !FolderName(argv[3]))) return Usage();
    int n = std::atoi(argv[2]);
    if (n <= 0) return Usage();
    return List(argc == 4 ? argv[3] : "in", n);
  }
  return Usage();
}
