// Conformance: streams on files, with unique names and delete on release.
#include "platform/mapi/file_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/win32/files.h"
#include "platform/win32/registry_text.h"
#include "testsupport/files.h"

namespace {

namespace fs = std::filesystem;
using zel::mapi::ComPtr;
using zel::mapi::Offset;
using zel::mapi::Size;

// The tests rely on these flags to make a uniquely named file in the given folder, open for
// reading and writing, that is deleted with its last reference.
constexpr ULONG kConverterFlags = 0x84001012;

class FileStream : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (zel::win32::MachineFolder() / "file-stream-test").string();
    // Clears what a run that stopped before TearDown may have left, since tests count the folder's
    // entries.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // One test leaves a read-only file, so permissions are restored before removal. The error code
    // keeps this loop from throwing, for instance on the link whose target its test has already
    // deleted.
    for (const auto& e : fs::directory_iterator(dir_, ec)) fs::permissions(e.path(), fs::perms::owner_all, ec);
    fs::remove_all(dir_);
  }
  HRESULT Open(ULONG flags, const std::string& name, IStream** s, const char* prefix = nullptr) {
    // The buffer is writable and larger than the name because a unique open writes the new path
    // back into it. It starts zeroed and has one spare byte since copy adds no terminator.
    char buffer[MAX_PATH + 1] = {};
    name.copy(buffer, MAX_PATH);
    HRESULT hr = OpenStreamOnFile(MAPIAllocateBuffer, MAPIFreeBuffer, flags, buffer, prefix, s);
    made_ = buffer;
    return hr;
  }
  std::string made_;  // the name as the call left it in the buffer
  std::string Contents(const std::string& path) { return zel::testsupport::ReadWholeFile(path); }
  // The order of directory entries is unspecified, so callers use only the count or a sole entry.
  std::vector<std::string> Entries() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    return names;
  }
  std::string StatName(IStream* s) {
    STATSTG st{};
    EXPECT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
    std::u16string name = st.pwcsName ? std::u16string(st.pwcsName) : u"";
    // The name belongs to the caller of Stat. It is released through MAPIFreeBuffer, the free
    // function Open passed in, and only after the text has been copied.
    MAPIFreeBuffer(st.pwcsName);
    return zel::win32::text::Utf16ToCp1252(name);
  }
  std::string dir_;
};

TEST_F(FileStream, TheConvertersTemporaryBodyFileVanishesWithItsLastReference) {
  std::string backslashed = dir_ + "\\";
  ComPtr<IStream> s;
  ASSERT_EQ(Open(kConverterFlags, backslashed, s.put(), "CNV"), S_OK);
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].substr(0, 3), "CNV");
  EXPECT_EQ(entries[0].substr(entries[0].size() - 4), ".TMP");
  EXPECT_EQ(StatName(s.get()), backslashed + entries[0]);
  EXPECT_EQ(made_, backslashed + entries[0]) << "the new name comes back in the caller's buffer";

  ASSERT_EQ(zel::mapi::WriteAll(s.get(), "body text"), S_OK);
  ULARGE_INTEGER pos;
  // Writing left the position at the end, so without this seek the read would find nothing.
  ASSERT_EQ(s->Seek(Offset(0), STREAM_SEEK_SET, &pos), S_OK);
  char buffer[32];
  ULONG n = 0;
  ASSERT_EQ(s->Read(buffer, sizeof buffer, &n), S_OK);
  EXPECT_EQ(std::string(buffer, n), "body text");
  // The stream is still open and uncommitted, so written bytes must reach the file without waiting
  // for Commit or release.
  EXPECT_EQ(Contents(dir_ + "/" + entries[0]), "body text");

  ComPtr<IStream> clone;
  ASSERT_EQ(s->Clone(clone.put()), S_OK);
  // Deletion hangs on the last of the stream and its clones, not on the stream that was opened
  // first.
  s.reset();
  EXPECT_EQ(Entries().size(), 1u) << "a clone still holds the file";
  clone.reset();
  EXPECT_TRUE(Entries().empty());
}

// Here the folder has no trailing backslash, which must work too. Both streams stay open while the
// files are counted, because releasing either would delete its file.
TEST_F(FileStream, TwoUniqueStreamsGetTwoFiles) {
  ComPtr<IStream> a, b;
  ASSERT_EQ(Open(kConverterFlags, dir_, a.put(), "CNV"), S_OK);
  ASSERT_EQ(Open(kConverterFlags, dir_, b.put(), "CNV"), S_OK);
  EXPECT_NE(StatName(a.get()), StatName(b.get()));
  EXPECT_EQ(Entries().size(), 2u);
}

TEST_F(FileStream, AUniqueFileStaysTemporaryUntilItsWriterSetsItsAttributes) {
  ComPtr<IStream> s;
  // Without STGM_DELETEONRELEASE the file outlives its stream, so its attributes can be changed
  // after the reset.
  ASSERT_EQ(Open(STGM_CREATE | STGM_READWRITE | SOF_UNIQUEFILENAME, dir_ + "\\", s.put(), "ZEL"), S_OK);
  EXPECT_EQ(GetFileAttributesA(made_.c_str()), FILE_ATTRIBUTE_TEMPORARY);
  s.reset();
  ASSERT_TRUE(SetFileAttributesA(made_.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesA(made_.c_str()), FILE_ATTRIBUTE_NORMAL);
}

// Each access mode is refused on the link itself. The target's text is checked afterwards because
// a followed STGM_CREATE would have emptied it.
TEST_F(FileStream, ALinkIsNeverFollowed) {
  std::string outside = (zel::win32::MachineFolder() / "stream-outside.txt").string();
  std::ofstream(outside) << "secret";
  fs::create_symlink(outside, dir_ + "/LINK.TXT");
  for (ULONG flags : {ULONG(STGM_READ), ULONG(STGM_READWRITE), ULONG(STGM_CREATE | STGM_READWRITE)}) {
    ComPtr<IStream> s;
    EXPECT_EQ(Open(flags, dir_ + "/LINK.TXT", s.put()), MAPI_E_NO_ACCESS) << flags;
  }
  EXPECT_EQ(Contents(outside), "secret");
  // The target lies outside dir_, so TearDown would not remove it.
  fs::remove(outside);
}

// Each stream lives in its own block so that it is released before the file is checked or opened
// again with other flags.
TEST_F(FileStream, FlagsDecideCreationAccessAndDeletion) {
  std::string path = dir_ + "/MSG.TXT";
  std::ofstream(path) << "existing";
  {
    ComPtr<IStream> reader;
    ASSERT_EQ(Open(STGM_READ, path, reader.put()), S_OK);
    char buffer[16];
    ULONG n = 0;
    ASSERT_EQ(reader->Read(buffer, 3, &n), S_OK);
    EXPECT_EQ(std::string(buffer, n), "exi");
    EXPECT_EQ(reader->Write("x", 1, &n), STG_E_ACCESSDENIED);
    EXPECT_EQ(reader->SetSize(Size(0)), STG_E_ACCESSDENIED);
  }
  {
    ComPtr<IStream> writer;
    ASSERT_EQ(Open(STGM_WRITE, path, writer.put()), S_OK);
    char buffer[4];
    ULONG n = 0;
    EXPECT_EQ(writer->Read(buffer, 1, &n), STG_E_ACCESSDENIED);
    ASSERT_EQ(writer->Write("E", 1, &n), S_OK);
  }
  EXPECT_EQ(Contents(path), "Existing") << "opening without STGM_CREATE keeps the data";
  {
    ComPtr<IStream> creator;
    // STGM_CREATE empties an existing file; if it only overwrote from the start, "Existing" would
    // become "newsting".
    ASSERT_EQ(Open(STGM_CREATE | STGM_READWRITE, path, creator.put()), S_OK);
    ASSERT_EQ(zel::mapi::WriteAll(creator.get(), "new"), S_OK);
  }
  EXPECT_EQ(Contents(path), "new");
  {
    ComPtr<IStream> doomed;
    // Delete on release also applies to a file that existed before the open.
    ASSERT_EQ(Open(STGM_READWRITE | STGM_DELETEONRELEASE, path, doomed.put()), S_OK);
  }
  EXPECT_FALSE(fs::exists(path));

  // The file at path is gone by now, yet the bad flag values used with it report their own errors
  // instead of MAPI_E_NOT_FOUND, so flags are judged before the file is looked up. STGM_READWRITE
  // | 0x3 gives access value 3, which is none of read, write or read-write.
  struct Case {
    ULONG flags;
    std::string name;
    HRESULT hr;
  } failures[] = {
      {STGM_READ, dir_ + "/MISSING.TXT", MAPI_E_NOT_FOUND},
      {STGM_CREATE | STGM_READWRITE, dir_ + "/nodir/NEW.TXT", MAPI_E_NOT_FOUND},
      {STGM_READWRITE | 0x3, path, MAPI_E_INVALID_PARAMETER},
      {STGM_READWRITE | STGM_TRANSACTED, path, MAPI_E_NO_SUPPORT},
      {STGM_READWRITE | 0x00100000, path, MAPI_E_UNKNOWN_FLAGS},
      {kConverterFlags, dir_ + "/nodir", MAPI_E_NOT_FOUND},
      {STGM_READ, "", MAPI_E_INVALID_PARAMETER},
  };
  for (const auto& c : failures) {
    // Open passes this pointer straight through, so the null expected below must be written by
    // OpenStreamOnFile itself.
    IStream* s = reinterpret_cast<IStream*>(1);
    EXPECT_EQ(Open(c.flags, c.name, &s), c.hr) << std::hex << c.flags << " " << c.name;
    EXPECT_EQ(s, nullptr);
  }
  EXPECT_EQ(OpenStreamOnFile(MAPIAllocateBuffer, MAPIFreeBuffer, STGM_READ, path.data(), nullptr, nullptr),
            MAPI_E_INVALID_PARAMETER);
  EXPECT_TRUE(Entries().empty()) << "failed opens leave no file behind";

  std::ofstream(path) << "locked";
  // With only owner read permission left, a read-write open fails outright and does not fall back
  // to reading.
  fs::permissions(path, fs::perms::owner_read);
  ComPtr<IStream> s;
  EXPECT_EQ(Open(STGM_READWRITE, path, s.put()), MAPI_E_NO_ACCESS);
  EXPECT_EQ(Open(STGM_READ, path, s.put()), S_OK);
}

TEST_F(FileStream, SeekSetSizeStatAndCopyToWorkOnTheFile) {
  std::string path = dir_ + "/DATA.BIN";
  ComPtr<IStream> s;
  ASSERT_EQ(Open(STGM_CREATE | STGM_READWRITE, path, s.put()), S_OK);
  ASSERT_EQ(zel::mapi::WriteAll(s.get(), "0123456789"), S_OK);
  ULARGE_INTEGER pos;
  // Seeking past the end is allowed. The write at 12 then extends the 10-byte file to 13, with
  // zeros at offsets 10 and 11.
  ASSERT_EQ(s->Seek(Offset(12), STREAM_SEEK_SET, &pos), S_OK);
  ULONG n = 0;
  ASSERT_EQ(s->Write("!", 1, &n), S_OK);
  EXPECT_EQ(Contents(path), std::string("0123456789\0\0!", 13));
  // From the end, 13 - 3 = 10; from there, 10 - 2 = 8. Moving back 9 more would land at -1 and is
  // refused, as is an unknown origin.
  ASSERT_EQ(s->Seek(Offset(-3), STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 10u);
  ASSERT_EQ(s->Seek(Offset(-2), STREAM_SEEK_CUR, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 8u);
  EXPECT_EQ(s->Seek(Offset(-9), STREAM_SEEK_CUR, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->Seek(Offset(0), 7, &pos), STG_E_INVALIDFUNCTION);

  // Cuts off the zero gap and the "!", leaving the ten digits.
  ASSERT_EQ(s->SetSize(Size(10)), S_OK);
  STATSTG st{};
  ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.cbSize.QuadPart, 10u);
  EXPECT_EQ(st.type, STGTY_STREAM);
  // STATFLAG_NONAME allocates no name, so there is nothing to free.
  EXPECT_EQ(st.pwcsName, nullptr);
  // The mode reports the access only; STGM_CREATE from the open is not part of it.
  EXPECT_EQ(st.grfMode, STGM_READWRITE);

  ComPtr<IStream> target;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, target.put()), S_OK);
  // The position pointer is optional. Copying starts at the source's current position, so 4 bytes
  // from offset 3 give "3456".
  ASSERT_EQ(s->Seek(Offset(3), STREAM_SEEK_SET, nullptr), S_OK);
  ULARGE_INTEGER read, written;
  ASSERT_EQ(s->CopyTo(target.get(), Size(4), &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 4u);
  EXPECT_EQ(written.QuadPart, 4u);
  EXPECT_EQ(zel::mapi::MemoryStreamBytes(target.get()), "3456");
  // The first copy left the source at 7, so asking for the largest possible size copies the
  // remaining 3 bytes and still succeeds.
  ASSERT_EQ(s->CopyTo(target.get(), Size(~0ULL), &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 3u);
  EXPECT_EQ(s->Commit(STGC_DEFAULT), S_OK);
  s.reset();
  EXPECT_EQ(Contents(path), "0123456789") << "the file stays without delete on release";
}

}  // namespace
