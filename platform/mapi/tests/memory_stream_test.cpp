// Conformance: memory streams read, write, seek and copy as streams do.
#include <gtest/gtest.h>

#include "platform/mapi/stream.h"

using zel::mapi::ComPtr;
using zel::mapi::Offset;
using zel::mapi::Size;

// One stream is read past its end, written beyond it and then measured, so each step depends on
// the position the last one left.
TEST(MemoryStream, ReadsShortAtTheEndAndGrowsOnWrite) {
  ComPtr<IStream> s;
  ASSERT_EQ(zel::mapi::CreateMemoryStream("hello", s.put()), S_OK);
  char buf[16] = {};
  ULONG n = 0;
  ASSERT_EQ(s->Read(buf, 3, &n), S_OK);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(std::string(buf, 3), "hel");
  // Five bytes less the three already read leaves two; a short read is S_OK, and so is the empty
  // one after it.
  ASSERT_EQ(s->Read(buf, 16, &n), S_OK);
  EXPECT_EQ(n, 2u);
  ASSERT_EQ(s->Read(buf, 16, &n), S_OK);
  EXPECT_EQ(n, 0u);

  ULARGE_INTEGER pos;
  // Position 7 lies beyond the five bytes. Seeking there is allowed, and the write fills bytes 5
  // and 6 with zeros: 5 + 2 + 1 = 8.
  ASSERT_EQ(s->Seek(Offset(7), STREAM_SEEK_SET, &pos), S_OK);
  ASSERT_EQ(s->Write("!", 1, &n), S_OK);
  // The length is given because the text holds zero bytes that would otherwise end it.
  EXPECT_EQ(zel::mapi::MemoryStreamBytes(s.get()), std::string("hello\0\0!", 8));
  EXPECT_EQ(s->Seek(Offset(-1), STREAM_SEEK_SET, &pos), STG_E_INVALIDFUNCTION);
  // Counted from the end: 8 - 2 = 6.
  ASSERT_EQ(s->Seek(Offset(-2), STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 6u);
  STATSTG st;
  ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.cbSize.QuadPart, 8u);
}

TEST(MemoryStream, CopyToCopiesTheRequestedCountFromThePosition) {
  ComPtr<IStream> from, to;
  ASSERT_EQ(zel::mapi::CreateMemoryStream("0123456789", from.put()), S_OK);
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, to.put()), S_OK);
  from->Seek(Offset(2), STREAM_SEEK_SET, nullptr);
  ULARGE_INTEGER read, written;
  ASSERT_EQ(from->CopyTo(to.get(), Size(5), &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 5u);
  EXPECT_EQ(written.QuadPart, 5u);
  // The first copy moved the position from 2 to 7, so three of the ten bytes remain. Asking for
  // 100 is no error; the count tells how much was copied.
  ASSERT_EQ(from->CopyTo(to.get(), Size(100), &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 3u);
  EXPECT_EQ(zel::mapi::MemoryStreamBytes(to.get()), "23456789");
}

namespace {
// A target that takes nothing and reports no error.
class StuckStream final : public zel::mapi::RefCounted<IStream> {
 public:
  HRESULT Read(void*, ULONG, ULONG* n) override { return *n = 0, S_OK; }
  // S_OK with a count of 0 is the case a copy loop must catch, since checking the result code
  // alone would make it try forever.
  HRESULT Write(const void*, ULONG, ULONG* n) override { return *n = 0, S_OK; }
  HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return S_OK; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return S_OK; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_IStream; }
};
}  // namespace

TEST(MemoryStream, CopyToATargetThatTakesNothingFailsInsteadOfLooping) {
  ComPtr<IStream> from;
  ASSERT_EQ(zel::mapi::CreateMemoryStream("abc", from.put()), S_OK);
  ComPtr<IStream> stuck(new StuckStream);
  ULARGE_INTEGER read, written;
  EXPECT_EQ(from->CopyTo(stuck.get(), Size(3), &read, &written), STG_E_MEDIUMFULL);
  EXPECT_EQ(written.QuadPart, 0u);
  // WriteAll keeps the same rule as CopyTo: no progress counts as a full medium.
  EXPECT_EQ(zel::mapi::WriteAll(stuck.get(), "x"), STG_E_MEDIUMFULL);
}

TEST(MemoryStream, QueryInterfaceAnswersStreamAndUnknownOnly) {
  ComPtr<IStream> s;
  ASSERT_EQ(zel::mapi::CreateMemoryStream("", s.put()), S_OK);
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(s->QueryInterface(IID_IUnknown, unknown.put_void()), S_OK);
  ComPtr<IUnknown> other;
  // A refused interface must also leave the output pointer null, as checked next.
  EXPECT_EQ(s->QueryInterface(IID_IMessage, other.put_void()), E_NOINTERFACE);
  EXPECT_EQ(other.get(), nullptr);
  EXPECT_EQ(s->QueryInterface(IID_IStream, nullptr), E_INVALIDARG);
}
