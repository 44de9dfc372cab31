// The conversion library entry, loaded as the service loads it: by name,
// with its vector fetched through GetTrivialVector and called on threads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convout/conversion.h"
#include "convout/tests/message_builder.h"
#include "platform/mapi/addrbook.h"
#include "platform/mapi/stream.h"
#include "platform/win32/module.h"
#include "platform/win32/sync.h"

using zel::mapi::ComPtr;

namespace {

// Runs whole conversions through the function vector of the loaded library. A Library object keeps
// the module loaded and supplies the vector, and Convert builds a small delivery report and passes
// it to pfnConvert with a class name chosen by the test. The returned pair of HRESULT and status
// tells three outcomes apart: converted, class not taken, and failed. The thread tests start their
// threads before or after the load, which decides whether a conversion finds a context.
class Library {
 public:
  Library() {
    module_ = LoadLibraryA("zel_out");
    EXPECT_NE(module_, nullptr) << GetLastError();
    // The checks here are EXPECT, since the ASSERT macros return from the function and do not
    // compile in a constructor. The test on get then keeps a failed lookup from being called.
    auto get = reinterpret_cast<PFNGETTRIVIALVECTOR>(GetProcAddress(module_, "GetTrivialVector"));
    EXPECT_NE(get, nullptr);
    if (get) {
      EXPECT_EQ(get(1, &vector_), S_OK);
    }
  }
  // The vector's functions live in the module, so no call through vector() may still be running,
  // or start, once this object is gone.
  ~Library() { FreeLibrary(module_); }
  const ConversionVector* vector() const { return vector_; }

 private:
  HMODULE module_ = nullptr;
  const ConversionVector* vector_ = nullptr;
};

// The pairs seen in these tests are S_OK with 0 for a finished conversion, S_OK with 1 for a class
// that is not taken, and E_FAIL with 4 for a failed run.
struct Call {
  HRESULT hr;
  ULONG status;
};

// One conversion of a message of the given class, as the service makes it.
Call Convert(const ConversionVector* vector, std::u16string& messageClass, bool richInfo = false) {
  ComPtr<IStream> output;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, output.put()), S_OK);
  // A delivery report of the smallest form the writer takes.
  ComPtr<IAddrBook> addressBook;
  EXPECT_EQ(zel::mapi::CreateAddressBook(addressBook.put()), S_OK);
  // The message is the same delivery report whatever messageClass says. A test can therefore pair
  // a class with content that does not match it, as the envelope case does.
  ComPtr<IMessage> message = zel::test::NewMessage();
  ULONG cb = 0;
  LPENTRYID eid = nullptr;
  EXPECT_EQ(addressBook->CreateOneOff(const_cast<LPSTR>("s@far"), const_cast<LPSTR>("ZEL"), const_cast<LPSTR>("s@far"),
                                      0, &cb, &eid),
            S_OK);
  zel::test::Props props;
  props.Str(PR_MESSAGE_CLASS, "REPORT.IPM.Note.DR")
      .Str(PR_SENDER_EMAIL_ADDRESS, "postmaster@zel")
      .Time(PR_LAST_MODIFICATION_TIME, zel::test::Utc(1997, 7, 5, 14, 3, 9))
      .Long(PR_IMPORTANCE, 1)
      .Long(PR_PRIORITY, 0)
      .Str(PR_SUBJECT, "x")
      .Bin(PR_GATEWAY_REPORT_DESTINATION_ENTRYID, std::string(reinterpret_cast<const char*>(eid), cb))
      .Bin(PR_GATEWAY_SUBJECT_ID, "ID");
  // Bin was given a std::string copy of the entry identifier, so the original can be freed before
  // the properties are applied.
  MAPIFreeBuffer(eid);
  props.ApplyTo(message.get());
  zel::test::SetRecipients(message.get(), {zel::test::Recipient(MAPI_TO, "a@x")});
  char addressType[] = "ZEL";
  GatewayData data{richInfo ? 1u : 0u, addressType};
  ConversionEnvironment env{1, u"ZEL.OUTBOUND", nullptr, 0, addressBook.get(), &data};
  // Neither start value is an outcome the tests expect, so a call that leaves the status unwritten
  // shows up as 99.
  Call call{E_UNEXPECTED, 99};
  // The class goes in as writable memory and by reference from the caller, which lets a test look
  // at what the call did to it.
  call.hr = vector->pfnConvert(nullptr, messageClass.data(), message.get(), output.get(), &env, &call.status);
  return call;
}

}  // namespace

TEST(OutboundEntry, VectorIsTheSameWhateverTheVersionAsked) {
  Library lib;
  // A second load of a loaded module adds a reference and gives the same module. The FreeLibrary
  // at the end drops just that reference, and lib keeps the vector valid.
  HMODULE m = LoadLibraryA("zel_out");
  auto get = reinterpret_cast<PFNGETTRIVIALVECTOR>(GetProcAddress(m, "GetTrivialVector"));
  const ConversionVector* other = nullptr;
  ASSERT_EQ(get(77, &other), S_OK);
  EXPECT_EQ(other, lib.vector());
  EXPECT_EQ(other->ulVersion, 1u);
  FreeLibrary(m);
}

TEST(OutboundEntry, QueryAndConvertTakeOnlyEnvelopeAndReportClasses) {
  Library lib;
  struct Case {
    const char16_t* cls;
    BOOL can;
  } cases[] = {{u"IPM.Note", FALSE},
               {u"envelope.ipm", FALSE},
               {u"ENVELOPE.IPM", TRUE},
               {u"REPORT.IPM.Note.NDR", TRUE},
               {u"xREPORT.IPMx", TRUE}};
  for (const auto& c : cases) {
    // 7 is neither TRUE nor FALSE, so an answer that was not written fails the comparison.
    BOOL can = 7;
    ASSERT_EQ(lib.vector()->pfnQueryCapability(nullptr, c.cls, nullptr, nullptr, &can), S_OK);
    EXPECT_EQ(can, c.can) << std::string(c.cls, c.cls + std::u16string_view(c.cls).size());
  }
  std::u16string note = u"IPM.Note", lower = u"envelope.ipm";
  // A class that is not taken is no error: the call succeeds and status 1 carries the refusal. The
  // message itself would convert, so the class alone decides here.
  Call a = Convert(lib.vector(), note), b = Convert(lib.vector(), lower);
  EXPECT_EQ(a.hr, S_OK);
  EXPECT_EQ(a.status, 1u);
  EXPECT_EQ(b.hr, S_OK);
  EXPECT_EQ(b.status, 1u);
  EXPECT_EQ(lower, u"envelope.ipm") << "a class that is not taken is left as it is";
}

TEST(OutboundEntry, BindUpperCasesTheClassInPlaceAndEveryRunLeavesTheContextFree) {
  Library lib;
  // The lower-case kind still passes the class test, which needs just REPORT.IPM, and the
  // upper-casing then turns .dr into the .DR that selects the delivery report.
  std::u16string report = u"REPORT.IPM.Note.dr";
  Call first = Convert(lib.vector(), report);
  EXPECT_EQ(report, u"REPORT.IPM.NOTE.DR");
  EXPECT_EQ(first.hr, S_OK);
  EXPECT_EQ(first.status, 0u);

  std::u16string nokind = u"REPORT.IPM.Note";
  // The second round is the real check: a context still bound after the first failure could not
  // take another message.
  for (int i = 0; i < 2; ++i) {
    Call c = Convert(lib.vector(), nokind);
    EXPECT_EQ(c.hr, E_FAIL) << "a report class without a kind fails, also the second time (not busy)";
    EXPECT_EQ(c.status, 4u);
  }
  std::u16string envelope = u"ENVELOPE.IPM";
  Call wrongKind = Convert(lib.vector(), envelope);  // a report is no envelope: it has no content
  EXPECT_EQ(wrongKind.hr, E_FAIL);
  EXPECT_EQ(wrongKind.status, 4u);
  EXPECT_EQ(Convert(lib.vector(), report).status, 0u) << "the failure left the context free";
}

namespace {
// The thread works on the caller's object through a pointer, so the object must stay in place
// until the thread has ended. With go null the thread starts converting at once, and with ready
// null it reports nothing.
struct ThreadRun {
  const ConversionVector* vector;
  HANDLE go;
  Call call;
  HANDLE ready = nullptr;
};
DWORD ConvertOnThread(LPVOID p) {
  auto* run = static_cast<ThreadRun*>(p);
  if (run->ready) SetEvent(run->ready);  // the thread's attach calls are behind it
  if (run->go) WaitForSingleObject(run->go, INFINITE);
  std::u16string cls = u"REPORT.IPM.Note.DR";
  // vector is read after the wait on go, so a test may fill it in while the thread is already
  // running.
  run->call = Convert(run->vector, cls);
  return 0;
}
}  // namespace

TEST(OutboundEntry, EveryThreadStartedAfterTheLoadHasItsOwnContext) {
  Library lib;
  std::vector<ThreadRun> runs(8, ThreadRun{lib.vector(), nullptr, {}});
  std::vector<HANDLE> threads;
  // Each thread holds the address of its element. The vector got its full size of 8 above and is
  // not resized afterwards, so these addresses stay valid.
  for (auto& run : runs) threads.push_back(CreateThread(nullptr, 0, ConvertOnThread, &run, 0, nullptr));
  // Results are read after all eight threads have ended. A stuck thread ends the test after 30
  // seconds instead of blocking it.
  ASSERT_EQ(WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, 30000), WAIT_OBJECT_0);
  for (HANDLE t : threads) CloseHandle(t);
  for (const auto& run : runs) {
    EXPECT_EQ(run.call.hr, S_OK);
    EXPECT_EQ(run.call.status, 0u);
  }
}

TEST(OutboundEntry, AThreadThatRanBeforeTheLoadHasNoContext) {
  zel::win32::UniqueHandle go(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  zel::win32::UniqueHandle ready(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  ThreadRun run{nullptr, go.get(), {}, ready.get()};
  zel::win32::UniqueHandle thread(CreateThread(nullptr, 0, ConvertOnThread, &run, 0, nullptr));
  // Without this wait the library might be loaded before the new thread has started, and the
  // thread would then get the library's thread attach call after all. Windows sends that call to
  // threads that start after the load, not to those already running.
  ASSERT_EQ(WaitForSingleObject(ready.get(), 30000), WAIT_OBJECT_0);
  {
    Library lib;
    run.vector = lib.vector();
    SetEvent(go.get());
    // The wait is inside the block, because leaving the block unloads the library while the thread
    // could still be running its code.
    ASSERT_EQ(WaitForSingleObject(thread.get(), 30000), WAIT_OBJECT_0);
  }
  EXPECT_EQ(run.call.hr, E_FAIL);
  EXPECT_EQ(run.call.status, 4u);
}
