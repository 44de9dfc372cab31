// zelconv: converts a message the way the gateway service does, through
// the conversion libraries loaded by name, and writes the text message
// file into the gateway's outbound directory.
//
//   zelconv [DIRECTORY]
//
// With no argument it uses its built-in sample (an IPM with two recipients
// and an attachment, and a non-delivery report) and the directory
// C:\ZEL\IN (mapped into the machine folder). It prints each file written
// and the conversion status, then reads the IPM's file back through zel_in
// as the service reads a file from the switch and shows what came out; the
// exit code is 0 when every conversion converted over a sound machine (a
// database of the machine that failed fails the run, its file named).
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "convout/conversion.h"
#include "platform/db/database.h"
#include "platform/fs/path.h"
#include "platform/mapi/addrbook.h"
#include "platform/mapi/file_stream.h"
#include "platform/mapi/message.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"
#include "platform/win32/files.h"
#include "platform/win32/module.h"
#include "platform/win32/time.h"

using zel::mapi::ComPtr;

namespace {

struct Value {
  ULONG tag;
  std::string text;  // strings and binaries
  LONG number = 0;
};

// The type in the low half of the tag decides how the text is passed. A binary property gets a
// length and may hold zero bytes; any other tag is treated as a string that ends at its first
// zero. Use it only with string and binary tags.
HRESULT SetText(IMAPIProp* object, ULONG tag, const std::string& text) {
  SPropValue v{};
  v.ulPropTag = tag;
  // The property structure wants pointers to writable memory, which a const string does not give.
  // The copy lives until SetProps has returned.
  std::string copy = text;
  if (PROP_TYPE(tag) == PT_BINARY) {
    v.Value.bin.cb = static_cast<ULONG>(copy.size());
    v.Value.bin.lpb = reinterpret_cast<LPBYTE>(copy.data());
  } else {
    v.Value.lpszA = copy.data();
  }
  return object->SetProps(1, &v, nullptr);
}

// Fills the 32-bit member of the value, so the tag must be of a long type; nothing here checks
// that.
HRESULT SetLong(IMAPIProp* object, ULONG tag, LONG value) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.l = value;
  return object->SetProps(1, &v, nullptr);
}

HRESULT SetTime(IMAPIProp* object, ULONG tag, FILETIME value) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.ft = value;
  return object->SetProps(1, &v, nullptr);
}

// Builds the address list in local memory and passes it with flags 0, which makes it the whole
// recipient table, not an addition to it. Each row carries two properties, the address and the
// type. The list and its values are gone when the function returns, so nothing may keep pointers
// into them.
HRESULT AddRecipients(IMessage* message, std::initializer_list<std::pair<ULONG, const char*>> rows) {
  // An address list ends in an array of variable length. CbNewADRLIST gives the bytes for this
  // many rows, and the zeroed string serves as the raw block.
  std::string block(CbNewADRLIST(static_cast<ULONG>(rows.size())), '\0');
  // Sized once and not grown afterwards, because the list entries point into these arrays.
  std::vector<std::array<SPropValue, 2>> values(rows.size());
  auto* list = reinterpret_cast<LPADRLIST>(block.data());
  list->cEntries = static_cast<ULONG>(rows.size());
  size_t i = 0;
  for (const auto& [type, address] : rows) {
    values[i][0].ulPropTag = PR_EMAIL_ADDRESS;
    values[i][0].Value.lpszA = const_cast<LPSTR>(address);
    values[i][1].ulPropTag = PR_RECIPIENT_TYPE;
    values[i][1].Value.l = static_cast<LONG>(type);
    list->aEntries[i].cValues = 2;
    list->aEntries[i].rgPropVals = values[i].data();
    ++i;
  }
  return message->ModifyRecipients(0, list);
}

// Evaluates the call once and, on failure, prints it and returns its HRESULT from the function
// around it. It therefore fits only functions that return HRESULT. What a ComPtr holds is released
// on that early return; a raw allocation still open at that point is not.
#define CHECK(expr)                                                     \
  do {                                                                  \
    HRESULT hr_ = (expr);                                               \
    if (FAILED(hr_)) {                                                  \
      std::fprintf(stderr, "zelconv: %s failed: 0x%08x\n", #expr, hr_); \
      return hr_;                                                       \
    }                                                                   \
  } while (0)

FILETIME Now() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return now;
}

// Builds two levels: an envelope with the transport's data, and in its only attachment the content
// message with the text and a file. The caller's pointer is set in the last step, so a failure on
// the way leaves it untouched and the half-built message is released.
HRESULT SampleIpm(IMessage** out) {
  ComPtr<IMessage> envelope;
  CHECK(zel::mapi::CreateMemoryMessage(envelope.put()));
  CHECK(SetText(envelope.get(), PR_MESSAGE_CLASS, "ENVELOPE.IPM"));
  CHECK(SetText(envelope.get(), PR_GATEWAY_ORIGINATOR_ADDRESS, "/O=ZEL/OU=SITE/CN=ALICE"));
  // The explicit length keeps the terminating zero in the binary value: 25 characters and the zero
  // make 26.
  CHECK(SetText(envelope.get(), PR_MESSAGE_SUBMISSION_ID, std::string("c=US;a= ;p=ZEL;l=SAMPLE-1", 26)));
  // Both recipients are plain TO on the envelope, while the content message below lists Carol as
  // CC. The read-back prints the list of the content message.
  CHECK(AddRecipients(envelope.get(), {{MAPI_TO, "bob@switch"}, {MAPI_TO, "carol@switch"}}));
  ComPtr<IAttach> holder;
  ULONG number = 0;
  CHECK(envelope->CreateAttach(nullptr, 0, &number, holder.put()));
  // The method marks the attachment as holding a message; the content is then created by opening
  // its data object with MAPI_CREATE.
  CHECK(SetLong(holder.get(), PR_ATTACH_METHOD, ATTACH_EMBEDDED_MSG));
  ComPtr<IUnknown> object;
  CHECK(holder->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, MAPI_CREATE | MAPI_MODIFY, object.put()));
  // The object was requested as IID_IMessage, so the cast fits. release() gives up the reference
  // without dropping it, and content carries it on.
  ComPtr<IMessage> content(static_cast<IMessage*>(object.release()));
  CHECK(SetText(content.get(), PR_MESSAGE_CLASS, "IPM.Note"));
  CHECK(SetText(content.get(), PR_SENDER_EMAIL_ADDRESS, "/O=ZEL/OU=SITE/CN=ALICE"));
  CHECK(SetTime(content.get(), PR_CLIENT_SUBMIT_TIME, Now()));
  CHECK(SetLong(content.get(), PR_IMPORTANCE, IMPORTANCE_NORMAL));
  CHECK(SetLong(content.get(), PR_PRIORITY, PRIO_NORMAL));
  CHECK(SetText(content.get(), PR_SUBJECT, "Quarterly figures"));
  CHECK(SetText(content.get(), PR_BODY, "Bob, Carol,\r\n\r\nthe figures are attached.\r\n\r\nAlice\r\n"));
  CHECK(AddRecipients(content.get(), {{MAPI_TO, "bob@switch"}, {MAPI_CC, "carol@switch"}}));
  ComPtr<IAttach> file;
  CHECK(content->CreateAttach(nullptr, 0, &number, file.put()));
  CHECK(SetLong(file.get(), PR_ATTACH_METHOD, ATTACH_BY_VALUE));
  CHECK(SetText(file.get(), PR_ATTACH_LONG_FILENAME, "figures.csv"));
  CHECK(SetText(file.get(), PR_ATTACH_DATA_BIN, "quarter,total\r\nQ1,1200\r\nQ2,1350\r\n"));
  // An attachment becomes part of its message only when it is saved. The file is saved before the
  // holder, so that the content message is complete when the holder commits it.
  CHECK(file->SaveChanges(0));
  CHECK(holder->SaveChanges(0));
  *out = envelope.release();
  return S_OK;
}

// Builds a non-delivery report as one flat message, without the inner content message of the IPM.
// The destination is an entry ID, which only the address book can make, so this sample needs one
// passed in.
HRESULT SampleReport(IAddrBook* addressBook, IMessage** out) {
  ComPtr<IMessage> report;
  CHECK(zel::mapi::CreateMemoryMessage(report.put()));
  ULONG cb = 0;
  LPENTRYID eid = nullptr;
  CHECK(addressBook->CreateOneOff(const_cast<LPSTR>("dave@switch"), const_cast<LPSTR>("ZEL"),
                                  const_cast<LPSTR>("dave@switch"), 0, &cb, &eid));
  // An entry ID is binary and may contain zeros, so it is copied by its length. The copy comes
  // first because the buffer is freed on the next line, ahead of any CHECK that could return
  // early.
  std::string destination(reinterpret_cast<const char*>(eid), cb);
  MAPIFreeBuffer(eid);
  CHECK(SetText(report.get(), PR_MESSAGE_CLASS, "REPORT.IPM.Note.NDR"));
  CHECK(SetText(report.get(), PR_SENDER_EMAIL_ADDRESS, "postmaster@zel"));
  CHECK(SetTime(report.get(), PR_LAST_MODIFICATION_TIME, Now()));
  CHECK(SetLong(report.get(), PR_IMPORTANCE, IMPORTANCE_NORMAL));
  CHECK(SetLong(report.get(), PR_PRIORITY, PRIO_NORMAL));
  CHECK(SetText(report.get(), PR_SUBJECT, "Undeliverable: Quarterly figures"));
  CHECK(SetText(report.get(), PR_GATEWAY_REPORT_DESTINATION_ENTRYID, destination));
  // As in the IPM, the length takes in the terminating zero: 22 characters and one more make 23.
  CHECK(SetText(report.get(), PR_GATEWAY_SUBJECT_ID, std::string("c=US;a= ;p=FAR;l=FAR-7", 23)));
  // The row is built by hand because AddRecipients writes only an address and a type, and a report
  // row also needs its text and the two codes.
  std::string block(CbNewADRLIST(1), '\0');
  SPropValue row[4] = {};
  row[0].ulPropTag = PR_EMAIL_ADDRESS;
  row[0].Value.lpszA = const_cast<LPSTR>("/O=ZEL/OU=SITE/CN=NOBODY");
  row[1].ulPropTag = PR_REPORT_TEXT;
  row[1].Value.lpszA = const_cast<LPSTR>("The recipient does not exist");
  row[2].ulPropTag = PR_NDR_DIAG_CODE;
  row[2].Value.l = 0;
  row[3].ulPropTag = PR_NDR_REASON_CODE;
  row[3].Value.l = 1;
  auto* list = reinterpret_cast<LPADRLIST>(block.data());
  list->cEntries = 1;
  list->aEntries[0].cValues = 4;
  list->aEntries[0].rgPropVals = row;
  CHECK(report->ModifyRecipients(0, list));
  *out = report.release();
  return S_OK;
}

// Loads a library by name and asks it for its table of conversion functions. A null return has
// already been reported on stderr. The module handle goes back separately, as the library must
// stay loaded for as long as the vector is used.
const ConversionVector* LoadVector(const char* name, HMODULE* module) {
  *module = LoadLibraryA(name);
  if (*module == nullptr) {
    std::fprintf(stderr, "zelconv: cannot load %s (error %u)\n", name, GetLastError());
    return nullptr;
  }
  auto getVector = reinterpret_cast<PFNGETTRIVIALVECTOR>(GetProcAddress(*module, "GetTrivialVector"));
  const ConversionVector* vector = nullptr;
  // The null test comes first, so a library without the export is reported instead of called.
  if (getVector == nullptr || FAILED(getVector(1, &vector))) {
    std::fprintf(stderr, "zelconv: %s has no conversion vector\n", name);
    return nullptr;
  }
  return vector;
}

// Reads lpszA, so it may be given only 8-bit string tags. A property that is missing gives
// "(none)", while one with a null pointer gives an empty string.
std::string StringProp(IMAPIProp* object, ULONG tag) {
  LPSPropValue value = nullptr;
  if (FAILED(HrGetOneProp(object, tag, &value))) return "(none)";
  std::string text = value->Value.lpszA ? value->Value.lpszA : "";
  MAPIFreeBuffer(value);
  return text;
}

// What the envelope and its content message hold, briefly.
void PrintEnvelope(IMessage* envelope) {
  std::printf("  envelope class %s, from %s\n", StringProp(envelope, PR_MESSAGE_CLASS).c_str(),
              StringProp(envelope, PR_GATEWAY_ORIGINATOR_ADDRESS).c_str());
  ComPtr<IAttach> holder;
  ComPtr<IUnknown> object;
  // Opens the first attachment as the content message, the place where SampleIpm puts it. If there
  // is none, the envelope line is all that gets printed.
  if (FAILED(envelope->OpenAttach(0, nullptr, 0, holder.put())) ||
      FAILED(holder->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, 0, object.put())))
    return;
  // Borrowed from object, which keeps the message alive until the function ends.
  auto* content = static_cast<IMessage*>(object.get());
  std::printf("  content class %s, subject \"%s\"\n", StringProp(content, PR_MESSAGE_CLASS).c_str(),
              StringProp(content, PR_SUBJECT).c_str());
  ComPtr<IMAPITable> table;
  LPSRowSet rows = nullptr;
  // The order here fixes the positions used below: address in row[0], type in row[1].
  SizedSPropTagArray(2, columns) = {2, {PR_EMAIL_ADDRESS, PR_RECIPIENT_TYPE}};
  if (SUCCEEDED(content->GetRecipientTable(0, table.put())) &&
      SUCCEEDED(HrQueryAllRows(table.get(), LPSPropTagArrayOf(columns), nullptr, nullptr, 0, &rows))) {
    for (ULONG i = 0; i < rows->cRows; ++i) {
      const SPropValue* row = rows->aRow[i].lpProps;
      const char* kind[] = {"?", "TO", "CC", "BCC"};
      // A column that a row does not have comes back with an error tag in its place, so the tag is
      // compared before the value is used.
      LONG type = row[1].ulPropTag == PR_RECIPIENT_TYPE ? row[1].Value.l : 0;
      // Types 1 to 3 pick TO, CC and BCC. Anything else, such as 7, falls back to index 0 and
      // prints "?", so the array is not read past its end.
      std::printf("  %s %s\n", kind[type >= 0 && type <= 3 ? type : 0],
                  row[0].ulPropTag == PR_EMAIL_ADDRESS ? row[0].Value.lpszA : "?");
    }
    FreeProws(rows);
  }
  std::string body = StringProp(content, PR_BODY);
  std::printf("  body: %zu bytes\n", body.size());
}

}  // namespace

// Relative paths start at the root of drive C.
class DriveCRoot final : public zel::fs::CurrentDirectories {
 public:
  char CurrentDrive() const override { return 'C'; }
  // No directories below the root, so an argument of OUT is taken as C:\OUT.
  std::vector<std::string> CurrentDirOf(char) const override { return {}; }
};

// Runs the two samples through zel_out, each into a file of its own, then reads one back through
// zel_in. It returns 2 for an unusable directory name and 1 for a failed setup or conversion. A
// failed conversion is counted and the loop goes on, but a file that cannot be created ends the
// run at once.
int main(int argc, char** argv) {
  std::string given = argc > 1 ? argv[1] : "C:\\ZEL\\IN";
  auto host = zel::fs::MapToHost(given, DriveCRoot());
  if (!host) {
    std::fprintf(stderr, "zelconv: %s is not a usable directory name\n", given.c_str());
    return 2;
  }
  std::string directory = *host;
  std::error_code ec;
  // The error code keeps this call from throwing and is not looked at. A directory that could not
  // be made shows up below, when no file can be created in it.
  std::filesystem::create_directories(directory, ec);

  HMODULE outLibrary = nullptr, inLibrary = nullptr;
  const ConversionVector* outbound = LoadVector("zel_out", &outLibrary);
  const ConversionVector* inbound = LoadVector("zel_in", &inLibrary);
  // Both libraries are required before anything is written, although the inbound one is used only
  // at the end.
  if (outbound == nullptr || inbound == nullptr) return 1;
  ComPtr<IAddrBook> addressBook;
  if (FAILED(zel::mapi::CreateAddressBook(addressBook.put()))) return 1;

  ComPtr<IMessage> ipm, report;
  if (FAILED(SampleIpm(ipm.put())) || FAILED(SampleReport(addressBook.get(), report.put()))) return 1;
  // The IPM's recipients take rich information (a TNEF section the reader
  // below decodes); the report's do not.
  struct Job {
    IMessage* message;
    std::u16string messageClass;
    ULONG richInfo;
  } jobs[] = {{ipm.get(), u"ENVELOPE.IPM", 1}, {report.get(), u"REPORT.IPM.Note.NDR", 0}};

  char addressType[] = "ZEL";
  int failures = 0;
  std::string firstFile;
  for (auto& job : jobs) {
    GatewayData data{job.richInfo, addressType};
    ConversionEnvironment env{kConversionEnvironmentVersion, u"ZEL.OUTBOUND", nullptr, 0, addressBook.get(), &data};
    // Goes in as the directory and comes back as the full name of the file created, since
    // SOF_UNIQUEFILENAME lets the call choose the name. That is why it is a writable buffer of
    // full path size and is filled again for each job.
    char path[MAX_PATH + 1];
    std::snprintf(path, sizeof path, "%s", directory.c_str());
    ComPtr<IStream> file;
    HRESULT hr = OpenStreamOnFile(MAPIAllocateBuffer, MAPIFreeBuffer, SOF_UNIQUEFILENAME | STGM_CREATE | STGM_READWRITE,
                                  path, "ZEL", file.put());
    if (FAILED(hr)) {
      std::fprintf(stderr, "zelconv: cannot create a file in %s: 0x%08x\n", directory.c_str(), hr);
      return 1;
    }
    // Starts as failed, so a conversion that returns without setting a status is not counted as
    // done.
    ULONG status = kConversionFailed;
    hr = outbound->pfnConvert(nullptr, job.messageClass.data(), job.message, file.get(), &env, &status);
    // Closes the file before it is deleted or given its final attributes; Windows normally refuses
    // to delete a file that is still open.
    file.reset();
    std::printf("%s: status %u (0x%08x)\n", path, status, hr);
    // The call can succeed while the status still reports a message that was not converted, so
    // both are tested.
    if (FAILED(hr) || status != kConverted) {
      ++failures;
      DeleteFileA(path);  // a file whose conversion failed is not left for the switch
    } else {
      SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);  // complete: the switch may take it
      if (firstFile.empty()) firstFile = path;
    }
  }

  // The way back: the IPM file read by zel_in into a new envelope, as the
  // service does with a file that arrives from the switch.
  if (!firstFile.empty()) {
    ComPtr<IStream> file;
    ComPtr<IMessage> envelope;
    ULONG status = kConversionFailed;
    HRESULT hr = OpenStreamOnFile(MAPIAllocateBuffer, MAPIFreeBuffer, STGM_READ, firstFile.data(), nullptr, file.put());
    // Each step runs only if the one before it succeeded. Otherwise hr keeps the first error and
    // status stays at failed, and the check below counts one failure.
    if (SUCCEEDED(hr)) hr = zel::mapi::CreateMemoryMessage(envelope.put());
    GatewayData data{0, addressType};
    ConversionEnvironment env{kConversionEnvironmentVersion, u"ZEL.INBOUND", nullptr, 0, addressBook.get(), &data};
    std::u16string messageClass = u"ENVELOPE.IPM";
    // The inbound direction takes its arguments the other way round: the stream is the source and
    // the empty envelope the target.
    if (SUCCEEDED(hr))
      hr = inbound->pfnConvert(nullptr, messageClass.data(), file.get(), envelope.get(), &env, &status);
    std::printf("read back through zel_in: status %u (0x%08x)\n", status, hr);
    if (FAILED(hr) || status != kConverted)
      ++failures;
    else
      PrintEnvelope(envelope.get());
  }
  // The vectors are not used after this point, and the stream and envelope of the read-back went
  // with their block.
  FreeLibrary(inLibrary);
  FreeLibrary(outLibrary);
  return failures == 0 && !zel::db::AnyDatabaseFailed() ? 0 : 1;
}
