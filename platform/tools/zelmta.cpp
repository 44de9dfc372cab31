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
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dapi/directory.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/gal.h"
#include "platform/mapi/session.h"
#include "platform/mapi/store.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"
#include "platform/tools/mta_description.h"
#include "platform/win32/service_db.h"
#include "platform/win32/time.h"

namespace {

using zel::mapi::ComPtr;
using zel::tools::DescribedAddress;
using zel::tools::MessageDescription;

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

bool ReadFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *bytes = s.str();
  return !in.bad();
}

SPropValue Text(ULONG tag, const std::string& s) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.lpszA = const_cast<LPSTR>(s.c_str());
  return v;
}
SPropValue Binary(ULONG tag, const std::string& b) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.bin = {static_cast<ULONG>(b.size()), reinterpret_cast<LPBYTE>(const_cast<char*>(b.data()))};
  return v;
}
SPropValue Long(ULONG tag, LONG l) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.l = l;
  return v;
}
SPropValue Bool(ULONG tag, bool b) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.b = b ? 1 : 0;
  return v;
}
SPropValue Time(ULONG tag, FILETIME t) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.ft = t;
  return v;
}

HRESULT Set(IMAPIProp* object, std::vector<SPropValue> values) {
  LPSPropProblemArray problems = nullptr;
  HRESULT hr = object->SetProps(static_cast<ULONG>(values.size()), values.data(), &problems);
  if (problems) {
    if (problems->cProblem > 0 && SUCCEEDED(hr)) hr = problems->aProblem[0].scode;
    MAPIFreeBuffer(problems);
  }
  return hr;
}

// One address with the entry identifier the store's readers open.
struct Resolved {
  std::string displayName, type, address, entryId;
  bool mailbox = false;
};

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

HRESULT Resolve(IAddrBook* book, const DescribedAddress& a, Resolved* out) {
  if (!a.type.empty()) {
    out->type = a.type;
    out->address = a.address;
    out->displayName = a.displayName.empty() ? a.address : a.displayName;
    ULONG size = 0;
    LPENTRYID id = nullptr;
    HRESULT hr = book->CreateOneOff(const_cast<LPSTR>(out->displayName.c_str()), const_cast<LPSTR>(a.type.c_str()),
                                    const_cast<LPSTR>(a.address.c_str()), MAPI_SEND_NO_RICH_INFO, &size, &id);
    if (FAILED(hr)) return hr;
    out->entryId.assign(reinterpret_cast<const char*>(id), size);
    MAPIFreeBuffer(id);
    return S_OK;
  }
  std::vector<zel::dapi::DirObject> boxes;
  if (zel::dapi::DirGetObjectsOfClasses({zel::mapi::kGalMailboxClass}, &boxes) != ERROR_SUCCESS) return E_FAIL;
  for (const zel::dapi::DirObject& box : boxes) {
    zel::mapi::GalEntry entry;
    std::string alias = box.dn.substr(zel::dapi::DirFoldName(box.dn).rfind("/cn=") + 4);
    const zel::dapi::DirAttribute* display = box.Find("Display-Name");
    std::string name = display && !display->values.empty() ? display->values.front().bytes : alias;
    if (a.address.empty() ||
        !(EqualNoCase(a.address, alias) || EqualNoCase(a.address, name) || EqualNoCase(a.address, box.dn)))
      continue;
    out->mailbox = true;
    out->type = "EX";
    out->address = box.dn;
    out->displayName = a.displayName.empty() ? name : a.displayName;
    return zel::mapi::HrGetGalEntryId(box.dn, out->entryId);
  }
  return MAPI_E_NOT_FOUND;
}

// The first mailbox of the site, as the sender of a message that names none.
bool FirstMailbox(DescribedAddress* a) {
  std::vector<zel::dapi::DirObject> boxes;
  if (zel::dapi::DirGetObjectsOfClasses({zel::mapi::kGalMailboxClass}, &boxes) != ERROR_SUCCESS || boxes.empty())
    return false;
  a->address = boxes.front().dn;
  return true;
}

HRESULT OpenFolder(IMsgStore* store, const std::string& which, IMAPIFolder** folder) {
  *folder = nullptr;
  std::string id;
  if (which == "archive") {
    ComPtr<IUnknown> root;
    ULONG type = 0;
    HRESULT hr = store->OpenEntry(0, nullptr, nullptr, MAPI_MODIFY, &type, root.put());
    if (FAILED(hr)) return hr;
    ComPtr<IMAPITable> table;
    hr = static_cast<IMAPIFolder*>(static_cast<IMAPIProp*>(root.get()))->GetHierarchyTable(0, table.put());
    if (FAILED(hr)) return hr;
    zel::mapi::TagArray columns;
    zel::mapi::MakeTagArray({PR_DISPLAY_NAME_A, PR_ENTRYID}, columns);
    LPSRowSet rows = nullptr;
    if (FAILED(hr = HrQueryAllRows(table.get(), columns.get(), nullptr, nullptr, 0, &rows))) return hr;
    zel::mapi::RowSet own(rows);
    for (ULONG i = 0; i < rows->cRows; ++i)
      if (rows->aRow[i].lpProps[0].ulPropTag == PR_DISPLAY_NAME_A &&
          EqualNoCase(rows->aRow[i].lpProps[0].Value.lpszA, "ARCHIVE"))
        id.assign(reinterpret_cast<const char*>(rows->aRow[i].lpProps[1].Value.bin.lpb),
                  rows->aRow[i].lpProps[1].Value.bin.cb);
    if (id.empty()) return MAPI_E_NOT_FOUND;
  } else {
    LPSPropValue v = nullptr;
    HRESULT hr = HrGetOneProp(store, which == "out" ? PR_GW_MTSOUT_ENTRYID : PR_GW_MTSIN_ENTRYID, &v);
    if (FAILED(hr)) return hr;
    id.assign(reinterpret_cast<const char*>(v->Value.bin.lpb), v->Value.bin.cb);
    MAPIFreeBuffer(v);
  }
  ComPtr<IUnknown> opened;
  ULONG type = 0;
  HRESULT hr = store->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()), nullptr,
                                MAPI_MODIFY, &type, opened.put());
  if (FAILED(hr)) return hr;
  if (type != MAPI_FOLDER) return MAPI_E_INVALID_OBJECT;
  *folder = static_cast<IMAPIFolder*>(static_cast<IMAPIProp*>(opened.release()));
  return S_OK;
}

HRESULT SetRecipients(IMessage* message, const std::vector<std::pair<ULONG, Resolved>>& rows) {
  if (rows.empty()) return S_OK;
  LPADRLIST list = nullptr;
  HRESULT hr = MAPIAllocateBuffer(CbNewADRLIST(static_cast<ULONG>(rows.size())), reinterpret_cast<LPVOID*>(&list));
  if (FAILED(hr)) return hr;
  zel::mapi::AdrList own(list);
  list->cEntries = 0;
  for (const auto& [kind, r] : rows) {
    SPropValue v[] = {Text(PR_DISPLAY_NAME, r.displayName), Text(PR_ADDRTYPE, r.type), Text(PR_EMAIL_ADDRESS, r.address),
                      Binary(PR_ENTRYID, r.entryId),        Long(PR_RECIPIENT_TYPE, static_cast<LONG>(kind)),
                      Bool(PR_RESPONSIBILITY, false),       Bool(PR_SEND_RICH_INFO, false)};
    ADRENTRY& e = list->aEntries[list->cEntries];
    if (FAILED(hr = ScDupPropset(7, v, MAPIAllocateBuffer, &e.rgPropVals))) return hr;
    e.cValues = 7;
    ++list->cEntries;
  }
  return message->ModifyRecipients(0, list);
}

std::string MtsId(const std::string& org) {
  static const char* digits = "0123456789ABCDEF";
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  SYSTEMTIME t{};
  FileTimeToSystemTime(&now, &t);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04u%02u%02u%02u%02u%02uZ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  std::string unique;
  for (int i = 0; i < 8; ++i) unique += digits[(now.dwLowDateTime >> (4 * (7 - i))) & 15];
  return "c=US;a= ;p=" + org + ";l=" + zel::win32::ThisComputerName() + "-" + stamp + "-" + unique;
}

// The organisation's name from a mailbox's distinguished name.
std::string OrgOf(const std::string& dn) {
  std::string fold = zel::dapi::DirFoldName(dn);
  if (fold.rfind("/o=", 0) != 0) return "ZEL";
  size_t end = fold.find('/', 3);
  return dn.substr(3, end == std::string::npos ? std::string::npos : end - 3);
}

int Submit(const MessageDescription& d) {
  ComPtr<IMsgStore> store;
  HRESULT hr = zel::mapi::OpenMachineStore(store.put());
  if (FAILED(hr)) return Fail("the store cannot be opened", hr);
  ComPtr<IAddrBook> book;
  if (FAILED(hr = zel::mapi::CreateSessionAddressBook(book.put()))) return Fail("no address book", hr);

  DescribedAddress fromSpec = d.from;
  if (!d.hasFrom && !FirstMailbox(&fromSpec)) return Fail("no sender given and the site has no mailbox");
  Resolved from;
  if (FAILED(hr = Resolve(book.get(), fromSpec, &from))) return Fail("unknown sender \"" + fromSpec.address + "\"", hr);
  std::vector<std::pair<ULONG, Resolved>> all, outside;
  for (const auto& r : d.recipients) {
    Resolved one;
    if (FAILED(hr = Resolve(book.get(), r.address, &one)))
      return Fail("unknown recipient \"" + r.address.address + "\"", hr);
    all.emplace_back(static_cast<ULONG>(r.kind), one);
    // The MTA routes to the gateway only those outside the site, each as a P1 recipient.
    if (!one.mailbox) outside.emplace_back(MAPI_TO, one);
  }
  if (outside.empty()) return Fail("no recipient outside the site: the MTA would route nothing to the gateway");

  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  for (const std::string& path : d.attachments) {
    std::string bytes;
    if (!ReadFile(path, &bytes)) return Fail("attachment \"" + path + "\" cannot be read");
    files.emplace_back(std::filesystem::path(path).filename().string(), bytes);
  }

  ComPtr<IMAPIFolder> mtsOut;
  if (FAILED(hr = OpenFolder(store.get(), "out", mtsOut.put()))) return Fail("MTS-OUT cannot be opened", hr);
  ComPtr<IMessage> envelope;
  if (FAILED(hr = mtsOut->CreateMessage(nullptr, 0, envelope.put()))) return Fail("no new message in MTS-OUT", hr);
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  std::string mtsId = MtsId(OrgOf(from.address)) + '\0';
  std::string sender[] = {from.displayName, from.type, from.address};
  std::string searchKey = sender[1] + ":" + sender[2];
  for (char& c : searchKey) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  searchKey.push_back('\0');
  hr = Set(envelope.get(), {Text(PR_MESSAGE_CLASS, d.envelopeClass), Text(PR_SUBJECT, d.subject),
                            Binary(PR_MESSAGE_SUBMISSION_ID, mtsId), Binary(PR_GATEWAY_ORIGINATOR_ENTRYID, from.entryId),
                            Text(PR_GATEWAY_ORIGINATOR_NAME, from.displayName), Binary(PR_SENDER_ENTRYID, from.entryId),
                            Text(PR_SENDER_NAME, from.displayName), Time(PR_CLIENT_SUBMIT_TIME, now)});
  if (SUCCEEDED(hr)) hr = SetRecipients(envelope.get(), outside);

  ComPtr<IAttach> holder;
  ComPtr<IMessage> content;
  ULONG number = 0;
  if (SUCCEEDED(hr)) hr = envelope->CreateAttach(nullptr, 0, &number, holder.put());
  if (SUCCEEDED(hr)) hr = Set(holder.get(), {Long(PR_ATTACH_METHOD, ATTACH_EMBEDDED_MSG)});
  if (SUCCEEDED(hr))
    hr = holder->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, MAPI_CREATE | MAPI_MODIFY,
                              reinterpret_cast<LPUNKNOWN*>(content.put()));
  if (SUCCEEDED(hr))
    hr = Set(content.get(),
             {Text(PR_MESSAGE_CLASS, d.messageClass), Text(PR_SUBJECT, d.subject), Text(PR_BODY, d.body),
              Long(PR_IMPORTANCE, d.importance), Long(PR_PRIORITY, 0), Time(PR_CLIENT_SUBMIT_TIME, now),
              Binary(PR_SEARCH_KEY, mtsId), Binary(PR_SENDER_ENTRYID, from.entryId), Text(PR_SENDER_NAME, sender[0]),
              Text(PR_SENDER_ADDRTYPE, sender[1]), Text(PR_SENDER_EMAIL_ADDRESS, sender[2]),
              Binary(PR_SENDER_SEARCH_KEY, searchKey), Binary(PR_SENT_REPRESENTING_ENTRYID, from.entryId),
              Text(PR_SENT_REPRESENTING_NAME, sender[0]), Text(PR_SENT_REPRESENTING_ADDRTYPE, sender[1]),
              Text(PR_SENT_REPRESENTING_EMAIL_ADDRESS, sender[2])});
  if (SUCCEEDED(hr)) hr = SetRecipients(content.get(), all);
  for (const auto& [name, bytes] : files) {
    if (FAILED(hr)) break;
    ComPtr<IAttach> a;
    ULONG n = 0;
    hr = content->CreateAttach(nullptr, 0, &n, a.put());
    if (SUCCEEDED(hr))
      hr = Set(a.get(), {Long(PR_ATTACH_METHOD, ATTACH_BY_VALUE), Text(PR_ATTACH_LONG_FILENAME, name),
                         Text(PR_ATTACH_FILENAME, name), Text(PR_DISPLAY_NAME, name), Binary(PR_ATTACH_DATA_BIN, bytes),
                         Long(PR_ATTACH_SIZE, static_cast<LONG>(bytes.size()))});
    if (SUCCEEDED(hr)) hr = a->SaveChanges(0);
  }
  if (SUCCEEDED(hr)) hr = content->SaveChanges(0);
  if (SUCCEEDED(hr)) hr = holder->SaveChanges(0);
  if (SUCCEEDED(hr)) hr = envelope->SaveChanges(0);
  if (FAILED(hr)) return Fail("the message cannot be written", hr);
  std::printf("submitted to MTS-OUT: %s \"%s\" from %s to %zu recipient(s)\n", d.envelopeClass.c_str(),
              d.subject.c_str(), from.displayName.c_str(), outside.size());
  return 0;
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
  if (FAILED(hr = OpenFolder(store.get(), which, folder.put()))) {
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
  } kOptions[] = {{"--from", "From"},         {"--to", "To"},       {"--cc", "Cc"},
                  {"--bcc", "Bcc"},           {"--subject", "Subject"}, {"--attach", "Attach"},
                  {"--class", "Class"},       {"--envelope-class", "Envelope-Class"},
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
      if (option == "--body-file" && !ReadFile(value, &body)) return Fail("body file \"" + value + "\" cannot be read");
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
    if (!ReadFile(file, &text)) return Fail("description \"" + file + "\" cannot be read");
  } else {
    text = headers + "\n" + body;
  }
  MessageDescription d;
  std::string error;
  if (!zel::tools::ParseMessageDescription(text, &d, &error)) {
    std::fprintf(stderr, "zelmta: %s\n", error.c_str());
    return 2;
  }
  return Submit(d);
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
