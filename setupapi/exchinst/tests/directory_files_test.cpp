// Directory import and export files, their parameter blocks, the reader of
// export files and the generic operations on one object.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/win32/file_handle.h"
#include "platform/win32/global_memory.h"
#include "setupapi/exchinst/dir_files.h"
#include "setupapi/exchinst/exchinst.h"
#include "setupapi/exchinst/tests/directory_fixture.h"

using exchinst_test::DirectoryTest;
using namespace std::string_literals;

namespace {

// Drives the import, export and record-reading routines against the fixture's directory and checks
// both the results and the files passed along the way. The fixture notes each directory call in
// calls_, including the file's content at that moment, because the library deletes the file before
// the test could open it. importAnswer_ and exportAnswer_ replace the directory's reply where a
// test needs a failure or a particular export. TempEmpty then confirms that no file was left in
// temp_. The record reader is tested without the directory, on files made from literal bytes.
std::string TakeList(LPSTR list) {
  // A missing list gets a text of its own, so a table can expect it and tell it from a list that
  // is present but empty.
  if (list == nullptr) return "(null)";
  size_t n = 0;
  while (list[n] != '\0' || list[n + 1] != '\0') ++n;
  // Both closing NULs are copied, so a comparison also covers how the list ends: "/o=ZEL" is
  // expected as eight bytes, six characters and two NULs.
  std::string s(list, n + 2);
  // The caller owns the list the routines return, and the copy has to be made before it is freed.
  GlobalFree(list);
  return s;
}

// An open file with these bytes, for the record reader.
class BytesFile {
 public:
  BytesFile(const std::string& directory, const std::string& bytes) : path_(directory + "/records.txt") {
    // The unnamed stream closes at the end of this statement, so the bytes are in the file before
    // it is opened for reading.
    std::ofstream(path_, std::ios::binary) << bytes;
    // Delete-on-close ties the file's life to the handle: closing it in the destructor also
    // removes the file.
    handle_ = CreateFileA(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  }
  ~BytesFile() { CloseHandle(handle_); }
  HANDLE get() const { return handle_; }

 private:
  std::string path_;
  HANDLE handle_;
};

}  // namespace

class DirFiles : public DirectoryTest {};

// Follows one delete from the public routine down to the parameter block. The object is created
// first, so that its absence at the end is the work of the delete.
TEST_F(DirFiles, ADeleteWritesTwoLinesAndTheImportBlock) {
  ASSERT_EQ(zel::dapi::DirCreateObject("/o=ZEL/ou=SITE1/cn=Configuration/cn=Addressing/cn=Address-Types/cn=ZEL:i386",
                                       "Addr-Type"),
            ERROR_SUCCESS);
  ASSERT_EQ(HrRemoveAddressType(kServer, kSite, "ZEL", "i386"), S_OK);
  ASSERT_EQ(calls_.size(), 1u);
  const auto& c = calls_[0];
  EXPECT_FALSE(c.isExport);
  // The file is a header line and one record, and no line end follows the record.
  EXPECT_EQ(c.fileBefore, "Obj-Class\tMode\tCommon-Name\r\nAddr-Type\tDelete\tZEL:i386");
  EXPECT_EQ(c.signature, 0x46414400u);
  EXPECT_EQ(c.flags, 0x01800F84u);
  EXPECT_EQ(c.server, "EXSRV");
  // The base point is the container; the object itself is named only in the Common-Name column.
  EXPECT_EQ(c.basePoint, "/o=ZEL/ou=SITE1/cn=Configuration/cn=Addressing/cn=Address-Types");
  EXPECT_EQ(c.columnSeparator, '\t');
  EXPECT_EQ(c.quote, '"');
  EXPECT_EQ(c.multiValueSeparator, '%');
  EXPECT_TRUE(c.classListNull);
  EXPECT_EQ(std::filesystem::path(c.fileName).parent_path(), temp_);
  EXPECT_EQ(std::filesystem::path(c.fileName).filename().string().substr(0, 3), "EXC");
  EXPECT_TRUE(TempEmpty()) << "the import file is deleted after the import";
  zel::dapi::DirObject gone;
  EXPECT_EQ(
      zel::dapi::DirGetObject("/o=ZEL/ou=SITE1/cn=Configuration/cn=Addressing/cn=Address-Types/cn=ZEL:i386", &gone),
      ERROR_FILE_NOT_FOUND);
}

// The existence test sends a Modify with class, mode and name but no attribute, so the directory's
// answer alone tells whether the object is there. The class counts too: the same name under
// another class is reported as missing.
TEST_F(DirFiles, AnExistenceTestIsAModifyThatChangesNothing) {
  const std::string connections = std::string(kSite) + "/cn=Configuration/cn=Connections";
  EXPECT_EQ(HrDirObjectExists(kServer, connections.c_str(), "Mail-Gateway", "ZEL Gateway"), E_FAIL);
  ASSERT_EQ(zel::dapi::DirCreateObject(connections + "/cn=ZEL Gateway", "Mail-Gateway"), ERROR_SUCCESS);
  EXPECT_EQ(HrDirObjectExists(kServer, connections.c_str(), "Mail-Gateway", "ZEL Gateway"), S_OK);
  EXPECT_EQ(HrDirObjectExists(kServer, connections.c_str(), "Addr-Type", "ZEL Gateway"), E_FAIL) << "other class";
  ASSERT_EQ(calls_.size(), 3u);
  // Entry 1 is the second probe, the one that found the object.
  EXPECT_EQ(calls_[1].fileBefore, "Obj-Class\tMode\tCommon-Name\r\nMail-Gateway\tModify\tZEL Gateway");
  EXPECT_TRUE(TempEmpty());
  zel::dapi::DirObject gateway;
  ASSERT_EQ(zel::dapi::DirGetObject(connections + "/cn=ZEL Gateway", &gateway), ERROR_SUCCESS);
  // Looks at the object after the probes, to show that a successful Modify added no display name
  // to it.
  EXPECT_EQ(gateway.Find("Admin-Display-Name"), nullptr);
}

TEST_F(DirFiles, OrganizationsAndSitesComeFromExportsWithTheirClassLists) {
  LPSTR list = nullptr;
  // The empty first argument becomes the export's base point, as the check on calls_[0] below
  // shows.
  ASSERT_EQ(HrEnumOrganizations("", kServer, &list), S_OK);
  EXPECT_EQ(TakeList(list), "/o=ZEL\0\0"s);
  ASSERT_EQ(HrEnumSites(kServer, "/o=ZEL", &list), S_OK);
  EXPECT_EQ(TakeList(list), "/o=ZEL/ou=SITE1\0/o=ZEL/ou=SITE2\0\0"s);
  // Finding nothing is success with a null list, so callers must test the pointer as well as the
  // result.
  ASSERT_EQ(HrEnumSites(kServer, "/o=NONE", &list), S_OK);
  EXPECT_EQ(list, nullptr) << "no site: no list";

  ASSERT_EQ(calls_.size(), 3u);
  EXPECT_TRUE(calls_[0].isExport);
  EXPECT_EQ(calls_[0].flags, 0x00820E80u);
  EXPECT_EQ(calls_[0].classes, std::vector<std::string>{"Organization"});
  EXPECT_EQ(calls_[0].basePoint, "");
  // Before the export the file holds only the header line, which tells the directory which columns
  // to write.
  EXPECT_EQ(calls_[0].fileBefore, "Obj-Class\tObj-Dist-Name\r\n");
  EXPECT_EQ(calls_[1].flags, 0x00800E80u);
  EXPECT_EQ(calls_[1].classes, std::vector<std::string>{"Organizational-Unit"});
  EXPECT_EQ(calls_[1].basePoint, "/o=ZEL");
  EXPECT_TRUE(TempEmpty()) << "the readers' close deletes the export file";
}

// Replaces the export with fixed text to test how the name column is located. It is looked up by
// its exact name, case included, and may stand in any position. A row with an empty name is
// skipped, and a row that ends right after its name still counts. In the last case the bare line
// feed stops the reading, so "/o=B" is not in the list.
TEST_F(DirFiles, TheNameColumnIsFoundExactlyOrTheEnumerationFails) {
  const struct {
    const char* exported;
    HRESULT result;
    std::string list;
  } cases[] = {
      {"Obj-Class\tCommon-Name\r\nOrganization\tZEL\r\n", E_FAIL, "(null)"},
      {"Obj-Class\tobj-dist-name\r\nOrganization\t/o=ZEL\r\n", E_FAIL, "(null)"},
      {"Obj-Class\tObj-Dist-Name\r\n", S_OK, "(null)"},
      {"Obj-Dist-Name\tObj-Class\r\n/o=A\tOrganization\r\n\tOrganization\r\n/o=B\r\n", S_OK, "/o=A\0/o=B\0\0"s},
      {"Obj-Class\tObj-Dist-Name\r\nOrganization\t/o=A\r\n\nOrganization\t/o=B\r\n", S_OK, "/o=A\0\0"s},
  };
  for (const auto& c : cases) {
    exportAnswer_ = [&](const DAPI_PARAMS* p) {
      // The file is truncated first, so the header written by the library is gone and the reader
      // sees only this case's text.
      std::ofstream(zel::win32::HostPath(p->pszFileName), std::ios::binary | std::ios::trunc) << c.exported;
      return DWORD{0};
    };
    LPSTR list = nullptr;
    EXPECT_EQ(HrEnumOrganizations("", kServer, &list), c.result) << c.exported;
    EXPECT_EQ(TakeList(list), c.list) << c.exported;
    EXPECT_TRUE(TempEmpty()) << c.exported;
  }
}

// Whatever nonzero code the directory answers, the caller gets plain E_FAIL. ERROR_WRITE_FAULT is
// not folded into an HRESULT the way a failed platform call is.
TEST_F(DirFiles, ANonZeroAnswerOfTheDirectoryIsAFailure) {
  importAnswer_ = [](const DAPI_PARAMS*) { return DWORD{1}; };
  exportAnswer_ = [](const DAPI_PARAMS*) { return DWORD{ERROR_WRITE_FAULT}; };
  EXPECT_EQ(HrDirImportObject(kServer, kSite, "Obj-Class", "Container"), E_FAIL);
  // List and field start with content, so the null and the empty string checked below show that
  // the routines clear their outputs on failure.
  LPSTR list = reinterpret_cast<LPSTR>(1);
  EXPECT_EQ(HrEnumOrganizations("", kServer, &list), E_FAIL);
  EXPECT_EQ(list, nullptr);
  char field[2048] = "x";
  EXPECT_EQ(HrDirReadAttribute(kServer, kSite, "Heuristics", field), E_FAIL);
  EXPECT_STREQ(field, "");
  EXPECT_TRUE(TempEmpty()) << "a failed export leaves no file";
}

TEST_F(DirFiles, AFailingPlatformCallGivesItsFoldedLastError) {
  setenv("TMP", (temp_.string() + "/missing/").c_str(), 1);
  // 3 is the Win32 code for a path that was not found: the temporary file cannot be made, and the
  // directory is never called.
  EXPECT_EQ(HrDirImportObject(kServer, kSite, "Obj-Class", "Container"), static_cast<HRESULT>(0x80070003));
  EXPECT_TRUE(calls_.empty());
  std::filesystem::permissions(temp_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  setenv("TMP", (temp_.string() + "/").c_str(), 1);
  // Root may write despite the missing permission, so the refusal can only be expected for other
  // users.
  if (geteuid() != 0) {
    EXPECT_EQ(HrDirImportObject(kServer, kSite, "Obj-Class", "Container"), E_ACCESSDENIED);
  }
  // Write permission is given back so that files in the folder can be removed again.
  std::filesystem::permissions(temp_, std::filesystem::perms::owner_all);
  EXPECT_TRUE(calls_.empty());
}

// Checks refusals across the directory routines: null, the unreadable address 16, and empty
// strings where a value is required. No call may reach the directory, and no temporary file may
// appear.
TEST_F(DirFiles, ArgumentChecksTouchNothing) {
  LPSTR list = nullptr;
  char buffer[300] = {};
  EXPECT_EQ(HrDirImportObject(nullptr, kSite, "a", "b"), E_INVALIDARG);
  EXPECT_EQ(HrDirImportObject(kServer, kSite, "a", reinterpret_cast<LPCSTR>(16)), E_INVALIDARG);
  EXPECT_EQ(HrDirExportObject(kServer, kSite, 0, reinterpret_cast<const LPCSTR*>(16), "Obj-Class", buffer),
            E_INVALIDARG);
  EXPECT_EQ(HrDirEnumDNs(kSite, kServer, 0, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(HrDeleteObject(kServer, kSite, "cn", nullptr), E_INVALIDARG);
  EXPECT_EQ(HrEnumSites(kServer, nullptr, &list), E_INVALIDARG);
  EXPECT_EQ(HrGatewayExists(kServer, kSite, ""), E_INVALIDARG);
  EXPECT_EQ(HrInstallGateway(kServer, kSite, "", "ZEL Gateway", nullptr, nullptr, "ZEL", "", 0), E_INVALIDARG);
  EXPECT_EQ(HrInstallGateway(kServer, kSite, "d", "ZEL Gateway", nullptr, nullptr, "ZEL", nullptr, 0), E_INVALIDARG);
  // The first output is good and only the second is null, so 7 surviving shows that both are
  // checked before either is written.
  DWORD high = 7;
  EXPECT_EQ(HrGetAddressTypeVersion(kServer, kSite, "ZEL", "i386", &high, nullptr), E_INVALIDARG);
  EXPECT_EQ(high, 7u) << "outputs are written only after the check";
  EXPECT_EQ(HrMergeGatewayProxy(kServer, kSite, "", 1), E_INVALIDARG);
  EXPECT_EQ(HrSetGatewayBit(kServer, nullptr, kServer), E_INVALIDARG);
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(TempEmpty());
}

// Field numbers start at 1, and number 0 gives an empty field with success. A trailing separator
// opens one more empty field, so "a%" has two, and an empty record has one. The limit counts the
// NUL: with 4, "abcdef" comes back as "abc" and still succeeds.
TEST_F(DirFiles, FieldsOfARecord) {
  const struct {
    const char* record;
    char separator;
    WORD number;
    WORD limit;
    const char* field;
    bool result;
  } cases[] = {
      {"a%b", '%', 1, 260, "a", true},
      {"a%b", '%', 2, 260, "b", true},
      {"a%b", '%', 3, 260, "", false},
      {"a%", '%', 2, 260, "", true},
      {"", '%', 1, 260, "", true},
      {"", '%', 2, 260, "", false},
      {"x\ty", '%', 0, 260, "", true},
      {"one\ttwo\tthree", '\t', 2, 260, "two", true},
      {"abcdef\tg", '\t', 1, 4, "abc", true},
      {"abc\tdefghij", '\t', 2, 5, "defg", true},
  };
  for (const auto& c : cases) {
    char field[300];
    // Filling with 'Z' shows that the routine writes the terminator itself, also when the field is
    // missing. The NUL at the very end only keeps the comparison inside the array if it does not.
    std::memset(field, 'Z', sizeof field);
    field[299] = '\0';
    EXPECT_EQ(FCsvGetField(c.limit, c.number, c.separator, c.record, field) != FALSE, c.result)
        << c.record << " #" << c.number;
    EXPECT_STREQ(field, c.field) << c.record << " #" << c.number;
  }
  char field[8] = {};
  EXPECT_FALSE(FCsvGetField(260, 1, '%', nullptr, field));
}

// Reads one file from start to end, so each call depends on where the last one stopped. False does
// not mean end of file by itself: after the bare line feed the next call goes on with "after".
TEST_F(DirFiles, RecordsOfAFile) {
  // A 2048-byte buffer holds 2047 characters and the NUL. The byte at index 2047 is consumed but
  // not stored, and the remaining 952 come back as the next record.
  std::string longLine(3000, 'x');
  longLine[2047] = 'L';  // the byte that is read into a full buffer
  longLine[2048] = 'N';  // the first byte of the next record
  // The file is put in the parent of temp_, outside the folder that TempEmpty watches. The literal
  // is split before "end" because the 'e' would otherwise be read as a further digit of \xe9.
  BytesFile file(temp_.parent_path().string(), "a\tb\r\n\r\n" + longLine +
                                                   "\nkeep\x01\x7f\xe9"
                                                   "end\r\n\nafter\nlast");
  char record[2048];
  auto next = [&]() {
    // The buffer is cleared for each call, so text from an earlier record cannot pass for the new
    // one.
    std::memset(record, 0, sizeof record);
    return FCsvGetRecord(2048, file.get(), record) != FALSE;
  };
  ASSERT_TRUE(next());
  EXPECT_STREQ(record, "a\tb") << "TAB kept, CR dropped";
  ASSERT_TRUE(next());
  EXPECT_STREQ(record, "") << "a CR LF line is an empty record";
  ASSERT_TRUE(next());
  EXPECT_EQ(std::string(record), longLine.substr(0, 2047));
  ASSERT_TRUE(next());
  EXPECT_EQ(std::string(record), longLine.substr(2048)) << "the byte read into the full buffer is lost";
  ASSERT_TRUE(next());
  EXPECT_STREQ(record, "keepend") << "control bytes and bytes above 0x7F are dropped";
  EXPECT_FALSE(next()) << "a bare line feed ends the reading";
  ASSERT_TRUE(next());
  EXPECT_STREQ(record, "after");
  ASSERT_TRUE(next());
  EXPECT_STREQ(record, "last");
  EXPECT_FALSE(next());
  EXPECT_FALSE(FCsvGetRecord(0, file.get(), record));
}
