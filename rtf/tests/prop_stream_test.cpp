// CPropStream: small values through GetProps/SetProps, large ones through
// the object's property stream, with the platform's large-value threshold
// set so that both paths run against a real in-memory message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/mapi/message.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"
#include "rtf/prop_stream.h"

using zel::mapi::ComPtr;
using zel::mapi::Size;

namespace {

// These flags reach OpenProperty unchanged, which the size test checks through lastFlags. They
// also fix the direction of the stream: one opened with kWriteCreate refuses Read, and one opened
// with kRead refuses Write.
constexpr ULONG kWriteCreate = MAPI_MODIFY | MAPI_CREATE | MAPI_DEFERRED_ERRORS;  // 11, the inbound side
constexpr ULONG kRead = MAPI_DEFERRED_ERRORS;                                     // 8, the outbound side

// The letters repeat every 23 bytes, and 8192 is not a multiple of 23 (8192 % 23 is 4). The byte
// at offset 8192 is therefore 'e' and not 'a', so a buffer that is dropped, doubled or swapped at
// the 8192 boundary changes the string and fails the comparison.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 23);
  return s;
}

// Short writes from the underlying stream: accepts at most half of each write.
class HalfStream final : public zel::mapi::RefCounted<IStream> {
 public:
  // SpyProp::OpenProperty releases its own reference right after this constructor runs, so inner_
  // has to hold one of its own for the wrapper to outlive that call.
  explicit HalfStream(IStream* inner) : inner_(ComPtr<IStream>::Borrow(inner)) {}
  HRESULT Read(void* b, ULONG n, ULONG* r) override { return inner_->Read(b, n, r); }
  // The call still returns the inner result, so a short write shows only in the count: 8192 bytes
  // offered are reported as 4096 with S_OK. A single byte rounds down to 0.
  HRESULT Write(const void* b, ULONG n, ULONG* w) override { return inner_->Write(b, n / 2, w); }
  HRESULT Seek(LARGE_INTEGER m, DWORD o, ULARGE_INTEGER* p) override { return inner_->Seek(m, o, p); }
  HRESULT SetSize(ULARGE_INTEGER s) override { return inner_->SetSize(s); }
  HRESULT CopyTo(IStream* t, ULARGE_INTEGER c, ULARGE_INTEGER* r, ULARGE_INTEGER* w) override {
    return inner_->CopyTo(t, c, r, w);
  }
  HRESULT Commit(DWORD f) override { return inner_->Commit(f); }
  HRESULT Revert() override { return inner_->Revert(); }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return S_OK; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return S_OK; }
  HRESULT Stat(STATSTG* s, DWORD f) override { return inner_->Stat(s, f); }
  HRESULT Clone(IStream** c) override { return inner_->Clone(c); }

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_IStream; }

 private:
  ComPtr<IStream> inner_;
};

// A message seen through a counter of the calls the property stream makes.
class SpyProp final : public zel::mapi::RefCounted<IMAPIProp> {
 public:
  explicit SpyProp(IMessage* message) : message_(ComPtr<IMessage>::Borrow(message)) {}
  // Only calls made through the spy count. The fixture prepares and inspects values on message_
  // directly, so its own traffic never disturbs these numbers.
  int getProps = 0, setProps = 0, openProperty = 0;
  // These keep the values of the latest OpenProperty and are not cleared between cases, so a test
  // should look at them only when it expects openProperty to be nonzero.
  ULONG lastOptions = 0, lastFlags = 0;
  bool halfWrites = false;

  HRESULT GetLastError(HRESULT h, ULONG f, LPMAPIERROR* e) override { return message_->GetLastError(h, f, e); }
  HRESULT SaveChanges(ULONG f) override { return message_->SaveChanges(f); }
  HRESULT GetProps(LPSPropTagArray t, ULONG f, ULONG* c, LPSPropValue* p) override {
    ++getProps;
    return message_->GetProps(t, f, c, p);
  }
  HRESULT GetPropList(ULONG f, LPSPropTagArray* t) override { return message_->GetPropList(f, t); }
  HRESULT OpenProperty(ULONG tag, LPCIID iid, ULONG options, ULONG flags, LPUNKNOWN* object) override {
    // Counted and recorded before forwarding, so an attempt that the message refuses is seen as
    // well.
    ++openProperty;
    lastOptions = options;
    lastFlags = flags;
    HRESULT hr = message_->OpenProperty(tag, iid, options, flags, object);
    // The wrapper is built before the original reference is released; the other way round, the
    // stream could be gone before inner_ takes hold of it. The cast assumes that the caller asked
    // for IID_IStream, which holds for a property stream.
    if (SUCCEEDED(hr) && halfWrites) {
      auto* wrapped = new HalfStream(static_cast<IStream*>(*object));
      (*object)->Release();
      *object = wrapped;
    }
    return hr;
  }
  HRESULT SetProps(ULONG c, LPSPropValue p, LPSPropProblemArray* pr) override {
    // A refused SetProps counts too. The test with the threshold at 100 depends on this: it
    // expects one SetProps that fails and then one OpenProperty.
    ++setProps;
    return message_->SetProps(c, p, pr);
  }
  HRESULT DeleteProps(LPSPropTagArray t, LPSPropProblemArray* p) override { return message_->DeleteProps(t, p); }
  HRESULT CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                 LPSPropProblemArray*) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT CopyProps(LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG, LPSPropProblemArray*) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT GetNamesFromIDs(LPSPropTagArray*, LPGUID, ULONG, ULONG*, LPMAPINAMEID**) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT GetIDsFromNames(ULONG, LPMAPINAMEID*, ULONG, LPSPropTagArray*) override { return MAPI_E_NO_SUPPORT; }

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_IMAPIProp; }

 private:
  ComPtr<IMessage> message_;
};

// Each test gets a fresh message with a fresh spy around it. Streams under test are opened on
// spy_, while Store and Stored go to message_, so a value can be set up or checked without using
// the code being tested.
class PropStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before anything is created, so that TearDown can compare against the count from before
    // the test.
    live_ = zel::mapi::LiveBufferCount();
    // A store's limit: values above 8192 bytes are read and written as streams.
    zel::mapi::SetLargePropertyThreshold(8192);
    ASSERT_EQ(zel::mapi::CreateMemoryMessage(message_.put()), S_OK);
    spy_.reset(new SpyProp(message_.get()));
  }
  void TearDown() override {
    // The threshold and the allocation failure are set through free functions and not on the
    // fixture's objects, so they are put back here lest the next test inherit them. Both objects
    // are released before the count is compared, since buffers they still hold would look like
    // leaks.
    zel::mapi::SetLargePropertyThreshold(zel::mapi::kNoLargePropertyLimit);
    zel::mapi::FailAllocationAfter(0);
    spy_.reset();
    message_.reset();
    EXPECT_EQ(zel::mapi::LiveBufferCount(), live_) << "MAPI buffers leaked";
  }

  // Uses EXPECT because a gtest ASSERT can only return from a void function. When a test calls a
  // method directly on the result, the temporary pointer releases the stream at the end of that
  // statement.
  ComPtr<IStream> Open(ULONG tag, ULONG flags) {
    ComPtr<IStream> stream;
    EXPECT_EQ(HrOpenPropStream(spy_.get(), tag, flags, stream.put()), S_OK);
    return stream;
  }

  // The stored value, read past the threshold through a plain property stream.
  std::string Stored(ULONG tag) {
    ComPtr<IUnknown> unknown;
    // The marker keeps an absent property apart from an empty one, which gives "". A test that
    // expects no property to be set compares with the marker.
    if (FAILED(message_->OpenProperty(tag, &IID_IStream, STGM_READ, 0, unknown.put()))) return "<missing>";
    ComPtr<IStream> copy;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, copy.put()), S_OK);
    // The limit of 1 GiB is far above any value used here, so the copy ends at the end of the
    // value and not at the limit.
    EXPECT_EQ(static_cast<IStream*>(unknown.get())->CopyTo(copy.get(), Size(1u << 30), nullptr, nullptr), S_OK);
    return zel::mapi::MemoryStreamBytes(copy.get());
  }

  void Store(ULONG tag, const std::string& bytes) {
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(message_->OpenProperty(tag, &IID_IStream, STGM_WRITE, MAPI_CREATE | MAPI_MODIFY, unknown.put()), S_OK);
    ASSERT_EQ(zel::mapi::WriteAll(static_cast<IStream*>(unknown.get()), bytes), S_OK);
    ASSERT_EQ(static_cast<IStream*>(unknown.get())->Commit(0), S_OK);
  }

  // The inbound side: CopyTo from a source stream, then Commit.
  void WriteThrough(ULONG tag, const std::string& bytes) {
    ComPtr<IStream> source;
    ASSERT_EQ(zel::mapi::CreateMemoryStream(bytes, source.put()), S_OK);
    ComPtr<IStream> stream = Open(tag, kWriteCreate);
    ULARGE_INTEGER read, written;
    // The source drives this copy, so it decides the sizes of the Writes that the property stream
    // receives. Commit must follow: releasing the stream without it stores nothing.
    ASSERT_EQ(source->CopyTo(stream.get(), Size(bytes.size()), &read, &written), S_OK);
    EXPECT_EQ(written.QuadPart, bytes.size());
    ASSERT_EQ(stream->Commit(0), S_OK);
  }

  // The outbound side: Stat for the size, then CopyTo that many bytes out.
  std::string ReadThrough(ULONG tag, HRESULT* statResult = nullptr) {
    ComPtr<IStream> stream = Open(tag, kRead);
    STATSTG stat{};
    HRESULT hr = stream->Stat(&stat, STATFLAG_DEFAULT);
    if (statResult) *statResult = hr;
    ComPtr<IStream> target;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, target.put()), S_OK);
    ULARGE_INTEGER read, written;
    // Asks for exactly the size that Stat announced. If Stat counted more than the value holds,
    // read would stay below cbSize and the next check would fail.
    EXPECT_EQ(stream->CopyTo(target.get(), stat.cbSize, &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, stat.cbSize.QuadPart);
    return zel::mapi::MemoryStreamBytes(target.get());
  }

  ComPtr<IMessage> message_;
  ComPtr<SpyProp> spy_;
  long live_ = 0;
};

TEST_F(PropStreamTest, WritesUpTo8192BytesWithOneSetPropsAndMoreThroughTheStream) {
  struct Case {
    size_t size;
    int setProps;
    int openProperty;
  } cases[] = {
      {1, 1, 0},
      {8192, 1, 0},  // exactly one buffer: still SetProps
      {8193, 0, 1},  // the 8193rd byte opens the property stream
      {30000, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // All cases share one spy and one property, so the counters start again for each and every
    // write replaces the value of the case before.
    spy_->setProps = spy_->openProperty = 0;
    std::string data = Pattern(c.size);
    WriteThrough(PR_ATTACH_DATA_BIN, data);
    EXPECT_EQ(spy_->setProps, c.setProps);
    EXPECT_EQ(spy_->openProperty, c.openProperty);
    if (c.openProperty) {
      EXPECT_EQ(spy_->lastOptions, STGM_SHARE_EXCLUSIVE | STGM_WRITE | STGM_CREATE);
      EXPECT_EQ(spy_->lastFlags, kWriteCreate);
    }
    // For 8193 bytes this also shows that the first 8192, gathered before the property stream was
    // opened, went into it ahead of the last one.
    EXPECT_EQ(Stored(PR_ATTACH_DATA_BIN), data);
  }
}

TEST_F(PropStreamTest, AStringValueIsStoredTerminated) {
  // The 18 characters are written without a terminator. EXPECT_STREQ reads up to a NUL, so the
  // property stream has to supply it when it sets the value.
  WriteThrough(PR_TRANSPORT_MESSAGE_HEADERS, "Received: by zel\r\n");
  LPSPropValue value = nullptr;
  ASSERT_EQ(HrGetOneProp(message_.get(), PR_TRANSPORT_MESSAGE_HEADERS, &value), S_OK);
  EXPECT_STREQ(value->Value.lpszA, "Received: by zel\r\n");
  // HrGetOneProp allocates the value and the caller owns it; without this call the buffer count in
  // TearDown would not match.
  MAPIFreeBuffer(value);
}

TEST_F(PropStreamTest, AValueTheObjectRefusesAsTooLargeGoesThroughTheStream) {
  zel::mapi::SetLargePropertyThreshold(100);
  // 500 bytes fit in the 8192-byte buffer, so Commit tries SetProps first. The object refuses
  // because 500 is above 100, and the same bytes then go through OpenProperty.
  std::string data = Pattern(500);
  WriteThrough(PR_ATTACH_DATA_BIN, data);
  EXPECT_EQ(spy_->setProps, 1);
  EXPECT_EQ(spy_->openProperty, 1);
  EXPECT_EQ(Stored(PR_ATTACH_DATA_BIN), data);
}

TEST_F(PropStreamTest, CommitTwiceWritesTheBytesOnceAndStatCountsThemOnce) {
  std::string data = Pattern(10000);
  ComPtr<IStream> stream = Open(PR_ATTACH_DATA_BIN, kWriteCreate);
  ASSERT_EQ(zel::mapi::WriteAll(stream.get(), data), S_OK);
  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 10000u);
  EXPECT_EQ(stat.type, STGTY_STREAM);
  EXPECT_EQ(stat.pwcsName, nullptr);
  ASSERT_EQ(stream->Commit(0), S_OK);
  // The value is 1808 bytes longer than one buffer. If a second Commit wrote that remainder again,
  // the size would become 11808 and the stored value would have a repeated tail.
  ASSERT_EQ(stream->Commit(0), S_OK);
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 10000u);
  EXPECT_EQ(Stored(PR_ATTACH_DATA_BIN), data);
}

TEST_F(PropStreamTest, NothingWrittenSetsNoPropertyAndReleaseCommitsNothing) {
  // No Write came before this Commit, so there must be no property at all, not even an empty one.
  Open(PR_ATTACH_DATA_BIN, kWriteCreate)->Commit(0);
  ComPtr<IStream> stream = Open(PR_ATTACH_LONG_FILENAME, kWriteCreate);
  ASSERT_EQ(zel::mapi::WriteAll(stream.get(), "x.txt"), S_OK);
  // Drops the last reference with five bytes still uncommitted. They are discarded, so a transfer
  // that is abandoned before Commit leaves no partial value behind.
  stream.reset();
  EXPECT_EQ(spy_->setProps, 0);
  EXPECT_EQ(Stored(PR_ATTACH_DATA_BIN), "<missing>");
  EXPECT_EQ(Stored(PR_ATTACH_LONG_FILENAME), "<missing>");
}

TEST_F(PropStreamTest, ReadsSmallValuesWithGetPropsAndLargeOnesThroughTheStream) {
  struct Case {
    size_t size;
    int openProperty;
  } cases[] = {{0, 0}, {10, 0}, {8192, 0}, {8193, 1}, {40000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string data = Pattern(c.size);
    Store(PR_ATTACH_DATA_BIN, data);
    spy_->openProperty = 0;
    EXPECT_EQ(ReadThrough(PR_ATTACH_DATA_BIN), data);
    EXPECT_EQ(spy_->openProperty, c.openProperty);
    if (c.openProperty) {
      // STGM_READ is zero, so a read-only open shows no access bit here, only the sharing mode.
      EXPECT_EQ(spy_->lastOptions, STGM_SHARE_EXCLUSIVE);
      EXPECT_EQ(spy_->lastFlags, static_cast<ULONG>(MAPI_DEFERRED_ERRORS));
    }
  }
}

TEST_F(PropStreamTest, ReadGivesStringCharactersAndZeroFillsTheWholeBuffer) {
  Store(PR_TRANSPORT_MESSAGE_HEADERS, "abc");
  ComPtr<IStream> stream = Open(PR_TRANSPORT_MESSAGE_HEADERS, kRead);
  char buffer[16];
  // The filler makes untouched bytes visible: after the Read, 3 characters and 13 zeros must cover
  // all 16. The count is 3 and not 4, so the terminator is not reported as data.
  std::memset(buffer, 0x55, sizeof buffer);
  ULONG read = 99;
  ASSERT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("abc") + std::string(13, '\0'));
  // The end of the value is reported as S_OK with a count of 0, so a reading loop has to stop on
  // the count.
  ASSERT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
  EXPECT_EQ(read, 0u);
}

TEST_F(PropStreamTest, AMissingPropertyReadsAsNoDataWithAWarning) {
  ComPtr<IStream> stream = Open(PR_ATTACH_DATA_BIN, kRead);
  char buffer[4];
  ULONG read = 99;
  // MAPI_W_ERRORS_RETURNED is a success code, so a caller that tests only with FAILED sees an
  // empty value.
  EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), MAPI_W_ERRORS_RETURNED);
  EXPECT_EQ(read, 0u);
  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 0u);
  // Unloaded, it asks again: a value set since is seen.
  Store(PR_ATTACH_DATA_BIN, "now");
  EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
  EXPECT_EQ(read, 3u);
}

TEST_F(PropStreamTest, WrongModesAndTypesAreRefused) {
  char buffer[4];
  ULONG n = 9;
  EXPECT_EQ(Open(PR_ATTACH_DATA_BIN, kWriteCreate)->Read(buffer, 4, &n), STG_E_ACCESSDENIED);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(Open(PR_ATTACH_DATA_BIN, kRead)->Write("x", 1, &n), STG_E_ACCESSDENIED);
  EXPECT_EQ(n, 0u);
  SPropValue number{};
  number.ulPropTag = PR_ATTACH_METHOD;
  ASSERT_EQ(HrSetOneProp(message_.get(), &number), S_OK);
  // PR_ATTACH_METHOD holds a number, neither text nor binary, so there are no bytes to stream even
  // though the property exists.
  EXPECT_EQ(Open(PR_ATTACH_METHOD, kRead)->Read(buffer, 4, &n), STG_E_UNKNOWN);
  ComPtr<IStream> numberOut = Open(PR_ATTACH_METHOD, kWriteCreate);
  // A small Write only fills the buffer. The property type is not judged until Commit has to build
  // the value, so the refusal arrives there.
  ASSERT_EQ(numberOut->Write("x", 1, &n), S_OK);
  EXPECT_EQ(numberOut->Commit(0), STG_E_UNKNOWN);
}

TEST_F(PropStreamTest, InterfaceAndUnsupportedOperations) {
  ComPtr<IStream> stream = Open(PR_ATTACH_DATA_BIN, kRead);
  ComPtr<IUnknown> unknown;
  // The object is used as an IStream but does not admit to it here; callers must keep the pointer
  // that HrOpenPropStream gave them.
  EXPECT_EQ(stream->QueryInterface(IID_IStream, unknown.put_void()), E_NOINTERFACE);
  EXPECT_EQ(unknown.get(), nullptr);
  EXPECT_EQ(stream->QueryInterface(IID_IUnknown, unknown.put_void()), S_OK);
  EXPECT_EQ(stream->QueryInterface(IID_CPropStream, unknown.put_void()), S_OK);
  EXPECT_EQ(stream->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
  EXPECT_EQ(HrOpenPropStream(spy_.get(), PR_ATTACH_DATA_BIN, kRead, nullptr), E_INVALIDARG);

  ULARGE_INTEGER u{};
  // A non-null start value that is never dereferenced; it proves that Clone clears the output
  // pointer when it refuses.
  IStream* clone = reinterpret_cast<IStream*>(1);
  HRESULT results[] = {stream->Seek(zel::mapi::Offset(0), STREAM_SEEK_SET, nullptr),
                       stream->SetSize(u),
                       stream->Revert(),
                       stream->LockRegion(u, u, 0),
                       stream->UnlockRegion(u, u, 0),
                       stream->Clone(&clone)};
  // As Seek is among these, a stream cannot be rewound, and reading a value again from the start
  // takes a newly opened stream.
  for (HRESULT hr : results) EXPECT_EQ(hr, STG_E_INVALIDFUNCTION);
  EXPECT_EQ(clone, nullptr);
}

// A target stream that takes at most 1000 bytes per write, or none at all.
class SlowTarget final : public zel::mapi::RefCounted<IStream> {
 public:
  explicit SlowTarget(ULONG most) : most_(most) {}
  std::string bytes;
  HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Write(const void* b, ULONG n, ULONG* w) override {
    // With most_ at 0 this still succeeds and reports 0 bytes taken, so a copying loop that looked
    // only at the result would never end.
    ULONG take = std::min(n, most_);
    bytes.append(static_cast<const char*>(b), take);
    *w = take;
    return S_OK;
  }
  HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_IStream; }

 private:
  ULONG most_;
};

TEST_F(PropStreamTest, CopyToRepeatsShortWritesAndFailsOnATargetThatTakesNothing) {
  std::string data = Pattern(20000);
  Store(PR_ATTACH_DATA_BIN, data);
  ComPtr<SlowTarget> slow(new SlowTarget(1000));
  ULARGE_INTEGER read, written;
  // Each full block of 8192 bytes needs nine writes, eight of 1000 and one of 192, and CopyTo must
  // resume at the right offset after each.
  ASSERT_EQ(Open(PR_ATTACH_DATA_BIN, kRead)->CopyTo(slow.get(), Size(data.size()), &read, &written), S_OK);
  EXPECT_EQ(written.QuadPart, data.size());
  EXPECT_EQ(slow->bytes, data);

  ComPtr<SlowTarget> stuck(new SlowTarget(0));
  EXPECT_EQ(Open(PR_ATTACH_DATA_BIN, kRead)->CopyTo(stuck.get(), Size(data.size()), &read, &written), STG_E_MEDIUMFULL);
  EXPECT_EQ(written.QuadPart, 0u);
  // One block had been read before the target took nothing, so the two counts differ. Both are
  // filled in although the copy failed.
  EXPECT_EQ(read.QuadPart, 8192u);
}

TEST_F(PropStreamTest, AShortWriteToThePropertyStreamFails) {
  // The flag is looked at when OpenProperty is called, which happens only once the data outgrows
  // the buffer; 9000 bytes are enough for that. Unlike CopyTo, the property stream does not retry
  // the rest of a short write.
  spy_->halfWrites = true;
  ComPtr<IStream> stream = Open(PR_ATTACH_DATA_BIN, kWriteCreate);
  EXPECT_EQ(zel::mapi::WriteAll(stream.get(), Pattern(9000)), E_FAIL);
}

TEST_F(PropStreamTest, BufferAllocationFailureWritesNothing) {
  ComPtr<IStream> stream = Open(PR_ATTACH_DATA_BIN, kWriteCreate);
  // Set after Open, so the failure strikes the allocation that the first Write makes for its
  // buffer.
  zel::mapi::FailAllocationAfter(1);
  ULONG n = 9;
  EXPECT_EQ(stream->Write("abc", 3, &n), STG_E_INSUFFICIENTMEMORY);
  EXPECT_EQ(n, 0u);
  // The failure happens once, and the same stream stays usable. The stored value is "abc" and not
  // "abcabc", so the failed Write kept none of its bytes.
  ASSERT_EQ(stream->Write("abc", 3, &n), S_OK);
  ASSERT_EQ(stream->Commit(0), S_OK);
  EXPECT_EQ(Stored(PR_ATTACH_DATA_BIN), "abc");
}

}  // namespace
