// Test support for zel_in: hand-made file bytes go in, the envelope the
// conversion filled comes out, read back through the platform's property
// and table calls.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "convin/inbound_converter.h"
#include "convout/conversion.h"
#include "platform/mapi/addrbook.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/message.h"
#include "platform/mapi/stream.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"
#include "platform/win32/module.h"

namespace inbound_test {

using zel::mapi::ComPtr;

// The expected identifiers are built with this type, so it must stay equal to the address type the
// conversions below are given.
inline constexpr char kAddrType[] = "ZEL";

// The platform's address book, with a switch to make CreateOneOff fail for
// one address (the service's book can fail too).
class OneOffBook final : public zel::mapi::RefCounted<IAddrBook> {
 public:
  // While this is empty no address is made to fail.
  std::string failFor;

  // EXPECT is used because a fatal assertion returns from its function, which a constructor does
  // not allow.
  OneOffBook() { EXPECT_EQ(zel::mapi::CreateAddressBook(book_.put()), S_OK); }

  HRESULT CreateOneOff(LPSTR name, LPSTR type, LPSTR address, ULONG flags, ULONG* size, LPENTRYID* id) override {
    // Matches the address, not the display name, and leaves both outputs untouched, as a call that
    // fails early would.
    if (!failFor.empty() && failFor == address) return MAPI_E_CALL_FAILED;
    return book_->CreateOneOff(name, type, address, flags, size, id);
  }

// Supplies the whole body of a method, so each HRESULT at the end of a line below belongs to the
// declaration that follows it. A conversion that starts to use another address book method gets
// MAPI_E_NO_SUPPORT until the method is forwarded here like CreateOneOff.
#define NO_SUPPORT \
  { return MAPI_E_NO_SUPPORT; }
  HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR*) override NO_SUPPORT HRESULT
      SaveChanges(ULONG) override NO_SUPPORT HRESULT
      GetProps(LPSPropTagArray, ULONG, ULONG*, LPSPropValue*) override NO_SUPPORT HRESULT
      GetPropList(ULONG, LPSPropTagArray*) override NO_SUPPORT HRESULT
      OpenProperty(ULONG, LPCIID, ULONG, ULONG, LPUNKNOWN*) override NO_SUPPORT HRESULT
      SetProps(ULONG, LPSPropValue, LPSPropProblemArray*) override NO_SUPPORT HRESULT
      DeleteProps(LPSPropTagArray, LPSPropProblemArray*) override NO_SUPPORT HRESULT
      CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
             LPSPropProblemArray*) override NO_SUPPORT HRESULT
      CopyProps(LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                LPSPropProblemArray*) override NO_SUPPORT HRESULT
      GetNamesFromIDs(LPSPropTagArray*, LPGUID, ULONG, ULONG*, LPMAPINAMEID**) override NO_SUPPORT HRESULT
      GetIDsFromNames(ULONG, LPMAPINAMEID*, ULONG, LPSPropTagArray*) override NO_SUPPORT HRESULT
      OpenEntry(ULONG, LPENTRYID, LPCIID, ULONG, ULONG*, LPUNKNOWN*) override NO_SUPPORT HRESULT
      CompareEntryIDs(ULONG, LPENTRYID, ULONG, LPENTRYID, ULONG, ULONG*) override NO_SUPPORT HRESULT
      Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG*) override NO_SUPPORT HRESULT
      Unadvise(ULONG) override NO_SUPPORT HRESULT
      NewEntry(ULONG_PTR, ULONG, ULONG, LPENTRYID, ULONG, LPENTRYID, ULONG*, LPENTRYID*) override NO_SUPPORT HRESULT
      ResolveName(ULONG_PTR, ULONG, LPSTR, LPADRLIST) override NO_SUPPORT HRESULT
      Address(ULONG_PTR*, LPADRPARM, LPADRLIST*) override NO_SUPPORT HRESULT
      Details(ULONG_PTR*, LPFNDISMISS, LPVOID, ULONG, LPENTRYID, LPFNBUTTON, LPVOID, LPSTR,
              ULONG) override NO_SUPPORT HRESULT RecipOptions(ULONG_PTR, ULONG, LPADRENTRY) override NO_SUPPORT HRESULT
      QueryDefaultRecipOpt(LPSTR, ULONG, ULONG*, LPSPropValue*) override NO_SUPPORT HRESULT
      GetPAB(ULONG*, LPENTRYID*) override NO_SUPPORT HRESULT SetPAB(ULONG, LPENTRYID) override NO_SUPPORT HRESULT
      GetDefaultDir(ULONG*, LPENTRYID*) override NO_SUPPORT HRESULT
      SetDefaultDir(ULONG, LPENTRYID) override NO_SUPPORT HRESULT
      GetSearchPath(ULONG, LPSRowSet*) override NO_SUPPORT HRESULT
      SetSearchPath(ULONG, LPSRowSet) override NO_SUPPORT HRESULT
      PrepareRecips(ULONG, LPSPropTagArray, LPADRLIST) override NO_SUPPORT
#undef NO_SUPPORT

      protected : bool Answers(REFIID iid) const override {
    // This interface is the only one the class itself answers for.
    return iid == IID_IAddrBook;
  }

 private:
  ComPtr<IAddrBook> book_;
};

// The one-off identifier the address book gives an address of the
// gateway's type (display name and address alike, flags 0).
inline std::string OneOff(const std::string& address) {
  ComPtr<IAddrBook> book;
  EXPECT_EQ(zel::mapi::CreateAddressBook(book.put()), S_OK);
  ULONG size = 0;
  LPENTRYID id = nullptr;
  // Local copies, because CreateOneOff takes writable strings.
  std::string text = address, type = kAddrType;
  EXPECT_EQ(book->CreateOneOff(text.data(), type.data(), text.data(), 0, &size, &id), S_OK);
  zel::mapi::MapiBuffer<ENTRYID> owner(id);
  // The bytes are copied out before owner frees the identifier, and by size, since binary data may
  // hold NULs.
  return std::string(reinterpret_cast<const char*>(id), size);
}

// One conversion: the envelope it filled and what it returned.
struct Conversion {
  // Both start at values that do not look like success, so a result nobody wrote is noticed. Only
  // Library::Convert passes status on to be filled; ConvertWith leaves it at 99.
  HRESULT hr = E_UNEXPECTED;
  ULONG status = 99;
  ComPtr<IMessage> envelope;
};

// Runs the file through a bound CInboundConverter, as HrConvertOnThread does.
inline Conversion ConvertWith(CInboundConverter& context, std::string_view file, ULONG richInfo = 0,
                              OneOffBook* book = nullptr) {
  // The caller supplies the converter, so its state can be examined after the run. The result of
  // HrConvert is handed back unchecked, which lets tests expect failures too.
  Conversion run;
  EXPECT_EQ(zel::mapi::CreateMemoryMessage(run.envelope.put()), S_OK);
  ComPtr<IStream> input;
  EXPECT_EQ(zel::mapi::CreateMemoryStream(file, input.put()), S_OK);
  ComPtr<OneOffBook> own;
  // Without a book from the caller a plain one is made, and own holds it until the conversion is
  // over.
  if (book == nullptr) {
    own.reset(new OneOffBook);
    book = own.get();
  }
  // Static storage outlasts this call, as the caller's converter does.
  static char16_t messageClass[] = u"ENVELOPE.IPM";
  static char addressType[] = "ZEL";
  EXPECT_EQ(context.HrBind(messageClass, richInfo, addressType, book, run.envelope.get(), input.get()), S_OK);
  run.hr = context.HrConvert();
  return run;
}

// For tests that need only the envelope and the result: the converter is gone on return.
inline Conversion Convert(std::string_view file, ULONG richInfo = 0, OneOffBook* book = nullptr) {
  CInboundConverter context;
  return ConvertWith(context, file, richInfo, book);
}

// zel_in loaded by name, as the service loads it.
class Library {
 public:
  // Each step is checked but only guarded, not fatal: if loading fails, vector_ stays null, the
  // failure is reported, and later conversions return without a call.
  Library() {
    module_ = LoadLibraryA("zel_in");
    EXPECT_NE(module_, nullptr);
    auto get = module_ ? reinterpret_cast<PFNGETTRIVIALVECTOR>(GetProcAddress(module_, "GetTrivialVector")) : nullptr;
    EXPECT_NE(get, nullptr);
    if (get) {
      EXPECT_EQ(get(1, &vector_), S_OK);
    }
  }
  ~Library() {
    if (module_) FreeLibrary(module_);
  }
  // A copy would free the same module handle a second time.
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // One conversion through the vector's convert operation.
  Conversion Convert(std::string_view file, std::u16string messageClass = u"ENVELOPE.IPM", ULONG richInfo = 0) const {
    // The message class is taken by value because the convert operation receives a writable
    // pointer to it.
    Conversion run;
    EXPECT_EQ(zel::mapi::CreateMemoryMessage(run.envelope.put()), S_OK);
    ComPtr<IStream> input;
    EXPECT_EQ(zel::mapi::CreateMemoryStream(file, input.put()), S_OK);
    ComPtr<IAddrBook> book;
    EXPECT_EQ(zel::mapi::CreateAddressBook(book.put()), S_OK);
    char addressType[] = "ZEL";
    // The rich-info flag and address type travel inside the environment here, where ConvertWith
    // hands them to HrBind directly.
    GatewayData data{richInfo, addressType};
    ConversionEnvironment env{kConversionEnvironmentVersion, u"ZEL.INBOUND", nullptr, 0, book.get(), &data};
    // The result then stays E_UNEXPECTED, so a test expecting success still fails.
    if (vector_ == nullptr) return run;
    run.hr = vector_->pfnConvert(nullptr, messageClass.data(), input.get(), run.envelope.get(), &env, &run.status);
    return run;
  }

 private:
  HMODULE module_ = nullptr;
  const ConversionVector* vector_ = nullptr;
};

// Properties read back. A missing value is std::nullopt.
inline std::optional<SPropValue> Get(IMAPIProp* object, ULONG tag, zel::mapi::MapiBuffer<SPropValue>& keep) {
  LPSPropValue value = nullptr;
  HRESULT hr = HrGetOneProp(object, tag, &value);
  // keep takes the allocation over. The value returned is a shallow copy whose string or binary
  // pointers lead into keep, so the caller must hold keep for as long as it uses them.
  keep.reset(value);
  // A property reported with an error type counts as missing, even if the call itself did not
  // fail.
  if (FAILED(hr) || value == nullptr || PROP_TYPE(value->ulPropTag) == PT_ERROR) return std::nullopt;
  return *value;
}
inline std::optional<std::string> String(IMAPIProp* object, ULONG tag) {
  zel::mapi::MapiBuffer<SPropValue> keep;
  auto v = Get(object, tag, keep);
  if (!v) return std::nullopt;
  // The text is copied while keep still owns it.
  return std::string(v->Value.lpszA);
}
inline std::optional<std::string> Binary(IMAPIProp* object, ULONG tag) {
  zel::mapi::MapiBuffer<SPropValue> keep;
  auto v = Get(object, tag, keep);
  if (!v) return std::nullopt;
  // Built from the stored size, so a text kept with its NUL comes back with that NUL, and a test
  // must expect it.
  return std::string(reinterpret_cast<const char*>(v->Value.bin.lpb), v->Value.bin.cb);
}
inline std::optional<LONG> Long(IMAPIProp* object, ULONG tag) {
  zel::mapi::MapiBuffer<SPropValue> keep;
  auto v = Get(object, tag, keep);
  if (!v) return std::nullopt;
  return v->Value.l;
}
inline std::optional<bool> Bool(IMAPIProp* object, ULONG tag) {
  zel::mapi::MapiBuffer<SPropValue> keep;
  auto v = Get(object, tag, keep);
  if (!v) return std::nullopt;
  return v->Value.b != 0;
}
inline std::optional<ULONGLONG> Time(IMAPIProp* object, ULONG tag) {
  zel::mapi::MapiBuffer<SPropValue> keep;
  auto v = Get(object, tag, keep);
  if (!v) return std::nullopt;
  // Joins the two halves into one tick count that can be compared with kJuly5.
  return (static_cast<ULONGLONG>(v->Value.ft.dwHighDateTime) << 32) | v->Value.ft.dwLowDateTime;
}

// Every tag the object holds, in its order.
inline std::vector<ULONG> Tags(IMAPIProp* object) {
  LPSPropTagArray raw = nullptr;
  EXPECT_EQ(object->GetPropList(0, &raw), S_OK);
  zel::mapi::MapiBuffer<SPropTagArray> list(raw);
  std::vector<ULONG> tags;
  // No list gives an empty result; the failed call has already been reported above.
  if (list)
    for (ULONG i = 0; i < list->cValues; ++i) tags.push_back(list->aulPropTag[i]);
  return tags;
}

// A value as a whole stream (for values that may be large).
inline std::string StreamValue(IMAPIProp* object, ULONG tag) {
  // Gives an empty string both for a value that cannot be opened and for one that is empty, so
  // presence has to be tested in another way.
  ComPtr<IStream> stream;
  if (FAILED(object->OpenProperty(tag, &IID_IStream, 0, 0, reinterpret_cast<LPUNKNOWN*>(stream.put())))) return {};
  std::string bytes;
  char chunk[4096];
  for (;;) {
    ULONG got = 0;
    // A failed read ends the loop like the end of the data does, returning what was read so far.
    if (FAILED(stream->Read(chunk, sizeof chunk, &got)) || got == 0) break;
    bytes.append(chunk, got);
  }
  return bytes;
}

// The rows of a message's recipient table.
inline zel::mapi::RowSet Recipients(IMessage* message) {
  ComPtr<IMAPITable> table;
  EXPECT_EQ(message->GetRecipientTable(0, table.put()), S_OK);
  LPSRowSet rows = nullptr;
  if (table) {
    // No column set, restriction or sort order is given, and a maximum of 0 means no limit, so the
    // whole table comes back.
    EXPECT_EQ(HrQueryAllRows(table.get(), nullptr, nullptr, nullptr, 0, &rows), S_OK);
  }
  return zel::mapi::RowSet(rows);
}

inline ULONG AttachmentCount(IMessage* message) {
  ComPtr<IMAPITable> table;
  EXPECT_EQ(message->GetAttachmentTable(0, table.put()), S_OK);
  // Stays 0 if the table cannot be opened, but the failed expectation marks the test.
  ULONG count = 0;
  if (table) {
    EXPECT_EQ(table->GetRowCount(0, &count), S_OK);
  }
  return count;
}

// The content message inside the envelope's first attachment.
inline ComPtr<IMessage> Content(IMessage* envelope, ComPtr<IAttach>& attach) {
  // An envelope without an attachment gives a null pointer and no test failure, so tests can check
  // for absence. An attachment that holds no message is reported. The attachment goes back through
  // attach, which lets the caller keep it open while using the content.
  ComPtr<IMessage> content;
  if (FAILED(envelope->OpenAttach(0, nullptr, 0, attach.put()))) return content;
  EXPECT_EQ(attach->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, 0, reinterpret_cast<LPUNKNOWN*>(content.put())),
            S_OK);
  return content;
}

// A value of a row, or nullptr.
inline const SPropValue* Find(const SRow& row, ULONG tag) {
  // The first match wins, and the pointer leads into the row, so it is valid only while the row
  // set exists.
  for (ULONG i = 0; i < row.cValues; ++i)
    if (row.lpProps[i].ulPropTag == tag) return &row.lpProps[i];
  return nullptr;
}

// 1997-07-05 14:03:09 UTC ("Sat, 05 Jul 1997 14:03:09 UT") in 100 ns ticks.
inline constexpr ULONGLONG kJuly5 = 125125849890000000ULL;

}  // namespace inbound_test
