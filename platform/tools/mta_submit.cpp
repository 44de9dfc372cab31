// Putting a message into MTS-OUT as the message transfer agent routes one
// to the gateway (mta_submit.h).
#include "platform/tools/mta_submit.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/dapi/directory.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/gal.h"
#include "platform/mapi/prop_values.h"
#include "platform/mapi/session.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"
#include "platform/win32/computer_name.h"
#include "platform/win32/time.h"

namespace zel::tools {
namespace {

using zel::mapi::BinaryValue;
using zel::mapi::BoolValue;
using zel::mapi::LongValue;
using zel::mapi::StringValue;
using zel::mapi::TimeValue;

using zel::mapi::ComPtr;

// Turns a message description into a saved message in MTS-OUT, and opens the gateway folders by
// name. SubmitToMtsOut runs in two halves. The first resolves the sender and the recipients to
// entry identifiers and reads the attachments into memory, while nothing has been created yet. The
// second builds the envelope, embeds the content message in it, and saves from the innermost
// object outwards. Once writing starts, one HRESULT is carried from step to step, and a failure
// leaves through Refuse with a sentence for the user.
HRESULT Refuse(std::string* error, const std::string& why, HRESULT hr) {
  if (error) *error = why;
  // A success code passed in becomes E_FAIL, so a refusal cannot reach the caller as a success.
  return FAILED(hr) ? hr : E_FAIL;
}

// SetProps can succeed as a call and still report single properties it did not set. The first such
// problem becomes the result here, so a half-written object counts as a failure. The vector is
// taken by value because SetProps wants a non-const pointer.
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
  // entryId holds raw bytes and may contain NULs, so it is filled and passed on with an explicit
  // length.
  std::string displayName, type, address, entryId;
  // Set when the address was found among the site's mailboxes; SubmitToMtsOut keeps such
  // recipients off the envelope.
  bool mailbox = false;
};

// The lengths are compared first, so a prefix is no match: "ASM" does not equal "ASMITH".
bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// An address with a type becomes a one-off entry without a look at the directory, and mailbox
// stays false, even for type "EX". An address without a type is looked for among the site's
// mailboxes, and the first match in directory order wins. On failure out may already be partly
// filled.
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
    // The identifier is binary, so it is copied by its size, not as a C string; the MAPI buffer is
    // freed once the copy is made.
    out->entryId.assign(reinterpret_cast<const char*>(id), size);
    MAPIFreeBuffer(id);
    return S_OK;
  }
  std::vector<zel::dapi::DirObject> boxes;
  if (zel::dapi::DirGetObjectsOfClasses({zel::mapi::kGalMailboxClass}, &boxes) != ERROR_SUCCESS) return E_FAIL;
  for (const zel::dapi::DirObject& box : boxes) {
    zel::mapi::GalEntry entry;
    // The folded name serves to find the last "/cn="; the alias is cut from the original and keeps
    // its case. "/o=ORG/ou=SITE/cn=Recipients/cn=ASMITH" gives "ASMITH". The cut relies on folding
    // leaving characters at their positions.
    std::string alias = box.dn.substr(zel::dapi::DirFoldName(box.dn).rfind("/cn=") + 4);
    const zel::dapi::DirAttribute* display = box.Find("Display-Name");
    // A mailbox without a Display-Name goes by its alias.
    std::string name = display && !display->values.empty() ? display->values.front().bytes : alias;
    // An empty address must match nothing; without this test it would match a mailbox whose
    // display name is empty.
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
  // The type is left alone. While it is empty, Resolve takes the directory path and finds the
  // mailbox by this distinguished name.
  a->address = boxes.front().dn;
  return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  std::error_code ec;
  // With an error_code a missing path yields false here instead of an exception, and the open
  // below then reports it.
  if (std::filesystem::is_directory(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  // For an empty file this sets the fail bit of s, not of in, so an empty file still counts as
  // read and gives empty bytes.
  s << in.rdbuf();
  *bytes = s.str();
  return !in.bad();
}

// Names other than "archive" and "out" are taken as "in". The two gateway folders are found
// through entry identifiers kept as store properties, the archive by its display name under the
// root. On success the caller owns the reference in folder; on failure folder is null.
HRESULT OpenGatewayFolder(IMsgStore* store, const std::string& which, IMAPIFolder** folder) {
  *folder = nullptr;
  std::string id;
  if (which == "archive") {
    ComPtr<IUnknown> root;
    ULONG type = 0;
    // An entry identifier of length zero opens the store's root folder.
    HRESULT hr = store->OpenEntry(0, nullptr, nullptr, MAPI_MODIFY, &type, root.put());
    if (FAILED(hr)) return hr;
    ComPtr<IMAPITable> table;
    hr = static_cast<IMAPIFolder*>(static_cast<IMAPIProp*>(root.get()))->GetHierarchyTable(0, table.put());
    if (FAILED(hr)) return hr;
    zel::mapi::TagArray columns;
    // The order of the columns fixes the row layout the loop reads: lpProps[0] is the name,
    // lpProps[1] the entry identifier.
    zel::mapi::MakeTagArray({PR_DISPLAY_NAME_A, PR_ENTRYID}, columns);
    LPSRowSet rows = nullptr;
    if (FAILED(hr = HrQueryAllRows(table.get(), columns.get(), nullptr, nullptr, 0, &rows))) return hr;
    zel::mapi::RowSet own(rows);
    // A row without a display name carries an error tag in that column, so the tag is checked
    // before the string is read. The loop does not stop at a match; among several folders of that
    // name the last one is taken.
    for (ULONG i = 0; i < rows->cRows; ++i)
      if (rows->aRow[i].lpProps[0].ulPropTag == PR_DISPLAY_NAME_A &&
          EqualNoCase(rows->aRow[i].lpProps[0].Value.lpszA, "ARCHIVE"))
        id.assign(reinterpret_cast<const char*>(rows->aRow[i].lpProps[1].Value.bin.lpb),
                  rows->aRow[i].lpProps[1].Value.bin.cb);
    // An empty identifier must not reach the OpenEntry below, which would open the root folder in
    // place of the archive.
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
  // The type is checked before the downcast, since an entry identifier may name another kind of
  // object. On this path opened still holds the reference and releases it.
  if (type != MAPI_FOLDER) return MAPI_E_INVALID_OBJECT;
  *folder = static_cast<IMAPIFolder*>(static_cast<IMAPIProp*>(opened.release()));
  return S_OK;
}

namespace {

// Serves both messages: the envelope gets the outside recipients, the content message gets all of
// them. An empty list leaves the message as it is.
HRESULT SetRecipients(IMessage* message, const std::vector<std::pair<ULONG, Resolved>>& rows) {
  if (rows.empty()) return S_OK;
  LPADRLIST list = nullptr;
  HRESULT hr = MAPIAllocateBuffer(CbNewADRLIST(static_cast<ULONG>(rows.size())), reinterpret_cast<LPVOID*>(&list));
  if (FAILED(hr)) return hr;
  zel::mapi::AdrList own(list);
  // The count grows after a row has been copied, so at any moment it covers just the filled
  // entries, also when a copy fails midway.
  list->cEntries = 0;
  for (const auto& [kind, r] : rows) {
    // PR_RESPONSIBILITY is false because no transport has taken charge of the recipient yet. The
    // count 7 used twice below must follow the length of this array.
    SPropValue v[] = {StringValue(PR_DISPLAY_NAME, r.displayName),
                      StringValue(PR_ADDRTYPE, r.type),
                      StringValue(PR_EMAIL_ADDRESS, r.address),
                      BinaryValue(PR_ENTRYID, r.entryId),
                      LongValue(PR_RECIPIENT_TYPE, static_cast<LONG>(kind)),
                      BoolValue(PR_RESPONSIBILITY, false),
                      BoolValue(PR_SEND_RICH_INFO, false)};
    ADRENTRY& e = list->aEntries[list->cEntries];
    // The properties of a row need an allocation of their own, as MAPI address lists require, and
    // not one chained to the list.
    if (FAILED(hr = ScDupPropset(7, v, MAPIAllocateBuffer, &e.rgPropVals))) return hr;
    e.cValues = 7;
    ++list->cEntries;
  }
  // With flags 0 the list replaces the recipients the message had.
  return message->ModifyRecipients(0, list);
}

// Joins organisation, computer name, UTC second and the low half of the clock. For ORG at the
// start of 2000 the result is "c=US;a= ;p=ORG;l=", the computer name, then
// "-20000101000000Z-256D4000".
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
  // Writes the low 32 bits as eight hex digits, highest first: i = 0 shifts by 28, i = 7 by 0.
  // These bits wrap after about 429 seconds, so the time stamp is needed beside them.
  for (int i = 0; i < 8; ++i) unique += digits[(now.dwLowDateTime >> (4 * (7 - i))) & 15];
  return "c=US;a= ;p=" + org + ";l=" + zel::win32::ThisComputerName() + "-" + stamp + "-" + unique;
}

// The organisation's name from a mailbox's distinguished name.
std::string OrgOf(const std::string& dn) {
  // The folded copy is for searching; the name is cut from the original with its case. In
  // "/o=ORG/ou=SITE" the next slash is at 6, so three characters from position 3 give "ORG". A
  // one-off sender such as "bob@switch" has no "/o=" in front and gets "ZEL".
  std::string fold = zel::dapi::DirFoldName(dn);
  if (fold.rfind("/o=", 0) != 0) return "ZEL";
  size_t end = fold.find('/', 3);
  return dn.substr(3, end == std::string::npos ? std::string::npos : end - 3);
}

}  // namespace

// A bad address or an unreadable attachment is refused before MTS-OUT is opened, so it leaves
// nothing behind there.
HRESULT SubmitToMtsOut(const MessageDescription& d, std::string* error, std::string* done) {
  ComPtr<IMsgStore> store;
  HRESULT hr = zel::mapi::OpenMachineStore(store.put());
  if (FAILED(hr)) return Refuse(error, "the store cannot be opened", hr);
  ComPtr<IAddrBook> book;
  if (FAILED(hr = zel::mapi::CreateSessionAddressBook(book.put()))) return Refuse(error, "no address book", hr);

  DescribedAddress fromSpec = d.from;
  if (!d.hasFrom && !FirstMailbox(&fromSpec))
    return Refuse(error, "no sender given and the site has no mailbox", E_FAIL);
  Resolved from;
  if (FAILED(hr = Resolve(book.get(), fromSpec, &from)))
    return Refuse(error, "unknown sender \"" + fromSpec.address + "\"", hr);
  std::vector<std::pair<ULONG, Resolved>> all, outside;
  for (const auto& r : d.recipients) {
    Resolved one;
    if (FAILED(hr = Resolve(book.get(), r.address, &one)))
      return Refuse(error, "unknown recipient \"" + r.address.address + "\"", hr);
    // The content message keeps the To, Cc or Bcc kind. The cast needs RecipientKind to have the
    // values of MAPI_TO, MAPI_CC and MAPI_BCC.
    all.emplace_back(static_cast<ULONG>(r.kind), one);
    // The MTA routes to the gateway only those outside the site, each as a P1 recipient.
    if (!one.mailbox) outside.emplace_back(MAPI_TO, one);
  }
  if (outside.empty())
    return Refuse(error, "no recipient outside the site: the MTA would route nothing to the gateway", E_FAIL);

  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  for (const std::string& path : d.attachments) {
    std::string bytes;
    if (!ReadWholeFile(path, &bytes)) return Refuse(error, "attachment \"" + path + "\" cannot be read", E_FAIL);
    // The attachment is named by the last part of the path, so local folders do not travel with
    // the message.
    files.emplace_back(std::filesystem::path(path).filename().string(), bytes);
  }

  ComPtr<IMAPIFolder> mtsOut;
  if (FAILED(hr = OpenGatewayFolder(store.get(), "out", mtsOut.put())))
    return Refuse(error, "MTS-OUT cannot be opened", hr);
  ComPtr<IMessage> envelope;
  if (FAILED(hr = mtsOut->CreateMessage(nullptr, 0, envelope.put())))
    return Refuse(error, "no new message in MTS-OUT", hr);
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // The closing NUL is part of the value. The same bytes become the envelope's submission
  // identifier and the content message's search key, which ties the two together.
  std::string mtsId = MtsId(OrgOf(from.address)) + '\0';
  std::string sender[] = {from.displayName, from.type, from.address};
  // A MAPI search key is TYPE:ADDRESS in upper case with a closing NUL, so "ZEL:bob@switch"
  // becomes "ZEL:BOB@SWITCH". The cast to unsigned char matters because toupper is undefined for
  // negative values.
  std::string searchKey = sender[1] + ":" + sender[2];
  for (char& c : searchKey) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  searchKey.push_back('\0');
  // From here a step runs when the ones before it succeeded, and the single check after the last
  // save reports the failure.
  hr = Set(envelope.get(),
           {StringValue(PR_MESSAGE_CLASS, d.envelopeClass), StringValue(PR_SUBJECT, d.subject),
            BinaryValue(PR_MESSAGE_SUBMISSION_ID, mtsId), BinaryValue(PR_GATEWAY_ORIGINATOR_ENTRYID, from.entryId),
            StringValue(PR_GATEWAY_ORIGINATOR_NAME, from.displayName), BinaryValue(PR_SENDER_ENTRYID, from.entryId),
            StringValue(PR_SENDER_NAME, from.displayName), TimeValue(PR_CLIENT_SUBMIT_TIME, now)});
  if (SUCCEEDED(hr)) hr = SetRecipients(envelope.get(), outside);

  ComPtr<IAttach> holder;
  ComPtr<IMessage> content;
  ULONG number = 0;
  if (SUCCEEDED(hr)) hr = envelope->CreateAttach(nullptr, 0, &number, holder.put());
  // The method is set first to mark the attachment as a message before its data is opened as an
  // IMessage.
  if (SUCCEEDED(hr)) hr = Set(holder.get(), {LongValue(PR_ATTACH_METHOD, ATTACH_EMBEDDED_MSG)});
  if (SUCCEEDED(hr))
    hr = holder->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, MAPI_CREATE | MAPI_MODIFY,
                              reinterpret_cast<LPUNKNOWN*>(content.put()));
  if (SUCCEEDED(hr))
    hr = Set(content.get(),
             {StringValue(PR_MESSAGE_CLASS, d.messageClass), StringValue(PR_SUBJECT, d.subject),
              StringValue(PR_BODY, d.body), LongValue(PR_IMPORTANCE, d.importance), LongValue(PR_PRIORITY, 0),
              TimeValue(PR_CLIENT_SUBMIT_TIME, now), BinaryValue(PR_SEARCH_KEY, mtsId),
              BinaryValue(PR_SENDER_ENTRYID, from.entryId), StringValue(PR_SENDER_NAME, sender[0]),
              StringValue(PR_SENDER_ADDRTYPE, sender[1]), StringValue(PR_SENDER_EMAIL_ADDRESS, sender[2]),
              BinaryValue(PR_SENDER_SEARCH_KEY, searchKey), BinaryValue(PR_SENT_REPRESENTING_ENTRYID, from.entryId),
              StringValue(PR_SENT_REPRESENTING_NAME, sender[0]), StringValue(PR_SENT_REPRESENTING_ADDRTYPE, sender[1]),
              StringValue(PR_SENT_REPRESENTING_EMAIL_ADDRESS, sender[2])});
  if (SUCCEEDED(hr)) hr = SetRecipients(content.get(), all);
  for (const auto& [name, bytes] : files) {
    if (FAILED(hr)) break;
    ComPtr<IAttach> a;
    ULONG n = 0;
    hr = content->CreateAttach(nullptr, 0, &n, a.put());
    if (SUCCEEDED(hr))
      hr = Set(a.get(),
               {LongValue(PR_ATTACH_METHOD, ATTACH_BY_VALUE), StringValue(PR_ATTACH_LONG_FILENAME, name),
                StringValue(PR_ATTACH_FILENAME, name), StringValue(PR_DISPLAY_NAME, name),
                BinaryValue(PR_ATTACH_DATA_BIN, bytes), LongValue(PR_ATTACH_SIZE, static_cast<LONG>(bytes.size()))});
    if (SUCCEEDED(hr)) hr = a->SaveChanges(0);
  }
  // The order of the saves matters. The content message is saved into its attachment, the
  // attachment into the envelope, and the envelope into the folder. An outer object saved first
  // would lack what is inside it.
  if (SUCCEEDED(hr)) hr = content->SaveChanges(0);
  if (SUCCEEDED(hr)) hr = holder->SaveChanges(0);
  if (SUCCEEDED(hr)) hr = envelope->SaveChanges(0);
  if (FAILED(hr)) return Refuse(error, "the message cannot be written", hr);
  if (done)
    *done = d.envelopeClass + " \"" + d.subject + "\" from " + from.displayName + " to " +
            std::to_string(outside.size()) + " recipient(s)";
  return S_OK;
}

}  // namespace zel::tools
