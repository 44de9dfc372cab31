// Batch import and export of directory objects through delimited files.
#include "platform/dapi/batch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/dapi/directory.h"
#include "platform/win32/errors.h"
#include "platform/win32/files.h"
#include "testsupport/files.h"

namespace {

using zel::dapi::DirObject;

// Runs BatchImport and BatchExport on small files under C:\BATCH and checks both the number they
// return and what is then in the directory or the output file. The fixture removes the objects
// below /o=T before each test, so tests may reuse names such as ann. Files are left behind, so a
// test writes or removes those whose content matters to it. Block fills a valid parameter block,
// which tests then change in the one or two fields they are about. The number returned is a count
// of failed rows when an import ran, and a Win32 code when the call was refused.
class Batch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> dns;
    // Results are not checked, since finding nothing to remove is normal. The listing covers names
    // that continue "/o=T" with "/", so an object named "/o=T" itself would stay.
    zel::dapi::DirListObjects("/o=T", &dns);
    for (const std::string& dn : dns) zel::dapi::DirDeleteObject(dn);
    std::filesystem::create_directories(zel::win32::HostPath("C:\\BATCH"));
  }
  static void Write(const char* path, const std::string& text) {
    // Binary mode keeps the bytes and line endings as given. The stream closes when this returns,
    // so the file is complete before an import opens it.
    std::ofstream out(zel::win32::HostPath(path), std::ios::binary | std::ios::trunc);
    out << text;
  }
  static std::string Read(const char* path) { return zel::testsupport::ReadWholeFile(zel::win32::HostPath(path)); }
  // The block only borrows its strings: file must outlive it, and base_ lasts as long as the test
  // object.
  DAPI_PARAMS Block(const char* file, char sep = ',') {
    DAPI_PARAMS p{};
    p.dwDAPISignature = DAPI_SIGNATURE;
    p.pszFileName = const_cast<LPSTR>(file);
    p.pszBasePoint = base_;
    p.chColSep = sep;
    p.chQuote = '"';
    p.chMVSep = '%';
    return p;
  }
  // A writable array rather than a literal, because Block hands it out as a non-const pointer;
  // four characters and the NUL.
  char base_[5] = "/o=T";
};

TEST_F(Batch, ImportCreatesModifiesAndDeletesObjects) {
  // The length is passed because the zero byte would otherwise end the string after one byte.
  Write("C:\\BATCH\\BLOB.BIN", std::string("\x01\x00\xFF", 3));
  // The rows cover each way to write a field: doubled quotes inside a quoted one become a single
  // quote, "%" parts two values, and "=" takes the bytes of the named file as a binary value. Rows
  // apply in order, so bob exists by the time his Modify row comes.
  Write("C:\\BATCH\\IMPORT.DAT",
        "Obj-Class,Mode,Common-Name,Display-Name,Proxy-Addresses,Blob\r\n"
        "Mailbox,Create,ann,\"Smith, \"\"Ann\"\"\",SMTP:ann@x%ZEL:ANN,=C:\\BATCH\\BLOB.BIN\r\n"
        "Mailbox,Create,bob,Bob,,\r\n"
        "Mailbox,Modify,bob,Robert,,\r\n");
  DAPI_PARAMS p = Block("C:\\BATCH\\IMPORT.DAT");
  ASSERT_EQ(BatchImport(&p), 0u);
  DirObject ann, bob;
  ASSERT_EQ(zel::dapi::DirGetObject("/o=T/cn=ann", &ann), ERROR_SUCCESS);
  EXPECT_EQ(ann.objectClass, "Mailbox");
  EXPECT_EQ(ann.Find("Display-Name")->values[0].bytes, "Smith, \"Ann\"");
  ASSERT_EQ(ann.Find("Proxy-Addresses")->values.size(), 2u);
  EXPECT_EQ(ann.Find("Proxy-Addresses")->values[1].bytes, "ZEL:ANN");
  EXPECT_TRUE(ann.Find("Blob")->values[0].binary);
  EXPECT_EQ(ann.Find("Blob")->values[0].bytes, std::string("\x01\x00\xFF", 3));
  ASSERT_EQ(zel::dapi::DirGetObject("/o=T/cn=bob", &bob), ERROR_SUCCESS);
  EXPECT_EQ(bob.Find("Display-Name")->values[0].bytes, "Robert");
  EXPECT_EQ(bob.Find("Proxy-Addresses"), nullptr) << "an empty field sets nothing";

  // The last row has no line ending and must still be carried out. Deleting bob succeeds and
  // deleting nobody fails, which gives the count of 1.
  Write("C:\\BATCH\\IMPORT.DAT", "Obj-Class\tMode\tCommon-Name\r\nMailbox\tDelete\tbob\r\nMailbox\tDelete\tnobody");
  p = Block("C:\\BATCH\\IMPORT.DAT", '\t');
  EXPECT_EQ(BatchImport(&p), 1u) << "the missing object is the one failure";
  EXPECT_EQ(zel::dapi::DirGetObject("/o=T/cn=bob", &bob), ERROR_FILE_NOT_FOUND);
}

TEST_F(Batch, AValueFileIsARegularFileOfAtMost16MB) {
  Write("C:\\BATCH\\LARGE.BIN", "");
  // The limit is 16 << 20 = 16777216 bytes; this file is one byte over it and EXACT.BIN is right
  // on it. Resizing sets the size without writing the content out.
  std::filesystem::resize_file(zel::win32::HostPath("C:\\BATCH\\LARGE.BIN"), (16u << 20) + 1);
  Write("C:\\BATCH\\EXACT.BIN", "");
  std::filesystem::resize_file(zel::win32::HostPath("C:\\BATCH\\EXACT.BIN"), 16u << 20);
  const struct {
    const char* file;
    DWORD failed;
  } cases[] = {{"/dev/zero", 1},
               {"C:\\BATCH", 1},
               {"C:\\BATCH\\LARGE.BIN", 1},
               {"C:\\BATCH\\NONE.BIN", 1},
               {"C:\\BATCH\\EXACT.BIN", 0}};
  // All rows name the same object x. The accepted file comes last, so the value read after the
  // loop is the one from EXACT.BIN.
  for (const auto& c : cases) {
    Write("C:\\BATCH\\IMPORT.DAT",
          std::string("Obj-Class,Mode,Common-Name,Blob\r\nMailbox,Create,x,=") + c.file + "\r\n");
    DAPI_PARAMS p = Block("C:\\BATCH\\IMPORT.DAT");
    EXPECT_EQ(BatchImport(&p), c.failed) << c.file;
  }
  DirObject x;
  ASSERT_EQ(zel::dapi::DirGetObject("/o=T/cn=x", &x), ERROR_SUCCESS);
  ASSERT_NE(x.Find("Blob"), nullptr);
  EXPECT_EQ(x.Find("Blob")->values[0].bytes.size(), 16u << 20);
}

// A change that gives an attribute as an empty field takes its values away
// (a list's last value removed); a creation leaves such an attribute out.
TEST_F(Batch, AnEmptyFieldClearsAnAttributeInAChange) {
  ASSERT_EQ(zel::dapi::DirCreateObject("/o=T/cn=Site-Addressing", "Site-Addressing"), ERROR_SUCCESS);
  ASSERT_EQ(zel::dapi::DirSetAttributes("/o=T/cn=Site-Addressing",
                                        {{"Gateway-Proxy", {zel::dapi::DirValue::Text("ZEL:@ Site/Org")}},
                                         {"Heuristics", {zel::dapi::DirValue::Text("2")}}}),
            ERROR_SUCCESS);
  // The two tabs in a row leave Gateway-Proxy empty while Heuristics gets 7, so one row both
  // clears and replaces.
  Write("C:\\BATCH\\IMPORT.DAT",
        "Obj-Class\tMode\tCommon-Name\tGateway-Proxy\tHeuristics\r\n"
        "Site-Addressing\tModify\tSite-Addressing\t\t7");
  DAPI_PARAMS p = Block("C:\\BATCH\\IMPORT.DAT", '\t');
  ASSERT_EQ(BatchImport(&p), 0u);
  DirObject o;
  ASSERT_EQ(zel::dapi::DirGetObject("/o=T/cn=Site-Addressing", &o), ERROR_SUCCESS);
  EXPECT_EQ(o.Find("Gateway-Proxy"), nullptr);
  ASSERT_NE(o.Find("Heuristics"), nullptr);
  EXPECT_EQ(o.Find("Heuristics")->values[0].bytes, "7");

  // The row ends in a tab, so its Gateway-Proxy field is present but empty. The block in p still
  // names this path and can be used again.
  Write("C:\\BATCH\\IMPORT.DAT", "Obj-Class\tMode\tCommon-Name\tGateway-Proxy\r\nContainer\tCreate\tnew\t");
  ASSERT_EQ(BatchImport(&p), 0u);
  ASSERT_EQ(zel::dapi::DirGetObject("/o=T/cn=new", &o), ERROR_SUCCESS);
  EXPECT_EQ(o.Find("Gateway-Proxy"), nullptr);
}

TEST_F(Batch, ExportWritesTheObjectsBelowTheBasePoint) {
  ASSERT_EQ(zel::dapi::DirCreateObject("/o=T/cn=ann", "Mailbox"), ERROR_SUCCESS);
  ASSERT_EQ(zel::dapi::DirSetAttributes(
                "/o=T/cn=ann",
                {{"Display-Name", {zel::dapi::DirValue::Text("Smith, Ann")}},
                 {"Proxy-Addresses", {zel::dapi::DirValue::Text("SMTP:a@x"), zel::dapi::DirValue::Text("ZEL:A")}},
                 {"Blob", {zel::dapi::DirValue::Bytes(std::string("\x0A\xFF", 2))}}}),
            ERROR_SUCCESS);
  ASSERT_EQ(zel::dapi::DirCreateObject("/o=T/cn=gw", "Mail-Gateway"), ERROR_SUCCESS);

  // An existing file would choose the columns by its first line; without one, the export takes
  // them from the attributes the objects have.
  std::filesystem::remove(zel::win32::HostPath("C:\\BATCH\\EXPORT.OUT"));
  DAPI_PARAMS p = Block("C:\\BATCH\\EXPORT.OUT");
  ASSERT_EQ(BatchExport(&p), 0u);
  // ann's name is quoted because it contains the column separator, and her binary value 0A FF is
  // written as 0x0AFF. The gateway has none of the three attributes, so its row ends in three
  // empty fields.
  EXPECT_EQ(Read("C:\\BATCH\\EXPORT.OUT"),
            "Obj-Class,Obj-Dist-Name,Blob,Display-Name,Proxy-Addresses\r\n"
            "Mailbox,/o=T/cn=ann,0x0AFF,\"Smith, Ann\",SMTP:a@x%ZEL:A\r\n"
            "Mail-Gateway,/o=T/cn=gw,,,\r\n");

  // The file's first line names the columns; a class list chooses objects.
  Write("C:\\BATCH\\EXPORT.OUT", "Obj-Class\tDisplay-Name\r\n");
  // The list ends with a null pointer. "mailbox" has to match the class Mailbox despite its case,
  // and the gateway is left out.
  LPSTR classes[] = {const_cast<LPSTR>("mailbox"), nullptr};
  p = Block("C:\\BATCH\\EXPORT.OUT", '\t');
  p.rgpszClasses = classes;
  ASSERT_EQ(BatchExport(&p), 0u);
  // Obj-Dist-Name is added although the header line did not ask for it. With a tab as separator
  // the comma no longer calls for quotes.
  EXPECT_EQ(Read("C:\\BATCH\\EXPORT.OUT"),
            "Obj-Class\tObj-Dist-Name\tDisplay-Name\r\nMailbox\t/o=T/cn=ann\tSmith, Ann\r\n");
}

TEST_F(Batch, ChangesNeedTheObjectWithItsClass) {
  ASSERT_EQ(zel::dapi::DirCreateObject("/o=T/cn=srv", "Computer"), ERROR_SUCCESS);
  const struct {
    const char* row;
    DWORD failed;
  } cases[] = {{"Computer\tModify\tsrv", 0}, {"Computer\tModify\tnone", 1}, {"Mailbox\tModify\tsrv", 1},
               {"Mailbox\tDelete\tsrv", 1},  {"Computer\tRename\tsrv", 1},  {"computer\tDelete\tsrv", 0},
               {"Computer\tDelete\tsrv", 1}};
  // The order of the cases matters, as they share one srv. The refused rows must leave it in place
  // for the delete with "computer", and the final row fails because that delete removed it.
  for (const auto& c : cases) {
    Write("C:\\BATCH\\IMPORT.DAT", std::string("Obj-Class\tMode\tCommon-Name\r\n") + c.row);
    DAPI_PARAMS p = Block("C:\\BATCH\\IMPORT.DAT", '\t');
    EXPECT_EQ(BatchImport(&p), c.failed) << c.row;
  }
}

TEST_F(Batch, OctetStringsAndTheBaseObjectAlone) {
  Write("C:\\BATCH\\IMPORT.DAT",
        "Obj-Class\tMode\tCommon-Name\tFile-Version\r\n"
        "Addr-Type\tCreate\tZEL:i386\t0200010000000400\r\n"
        "Addr-Type\tCreate\tBAD:i386\t02000\r\n"
        "Addr-Type\tCreate\tUGLY:i386\tzz");
  // "02000" has five digits and "zz" none that are hexadecimal, hence two failures; the row before
  // them is still applied.
  DAPI_PARAMS p = Block("C:\\BATCH\\IMPORT.DAT", '\t');
  EXPECT_EQ(BatchImport(&p), 2u) << "odd or non-hexadecimal octet strings are refused";
  DirObject type;
  ASSERT_EQ(zel::dapi::DirGetObject("/o=T/cn=ZEL:i386", &type), ERROR_SUCCESS);
  // Sixteen digits make eight bytes. The explicit length keeps the zeros among them.
  EXPECT_EQ(type.Find("File-Version")->values[0], zel::dapi::DirValue::Bytes(std::string("\x02\0\x01\0\0\0\x04\0", 8)));
  // Lies below the exported base, so it would show up if the export went past the base object.
  ASSERT_EQ(zel::dapi::DirCreateObject("/o=T/cn=ZEL:i386/cn=child", "Container"), ERROR_SUCCESS);

  Write("C:\\BATCH\\EXPORT.OUT", "Obj-Class\tFile-Version\r\n");
  // Spelled in another case than the stored name; the exported row must show the stored spelling.
  char base[] = "/o=T/cn=zel:I386";
  p = Block("C:\\BATCH\\EXPORT.OUT", '\t');
  p.pszBasePoint = base;
  p.dwFlags = DAPI_EXPORT_BASE_OBJECT | 0x00800E80;
  ASSERT_EQ(BatchExport(&p), 0u);
  EXPECT_EQ(Read("C:\\BATCH\\EXPORT.OUT"),
            "Obj-Class\tObj-Dist-Name\tFile-Version\r\nAddr-Type\t/o=T/cn=ZEL:i386\t0x0200010000000400\r\n");

  char missing[] = "/o=T/cn=none";
  p.pszBasePoint = missing;
  // The previous export replaced the file, so the header is put back first. A base that does not
  // exist is no failure and yields the column line alone.
  Write("C:\\BATCH\\EXPORT.OUT", "Obj-Class\tFile-Version\r\n");
  ASSERT_EQ(BatchExport(&p), 0u);
  EXPECT_EQ(Read("C:\\BATCH\\EXPORT.OUT"), "Obj-Class\tObj-Dist-Name\tFile-Version\r\n");
}

TEST_F(Batch, ThisComputerIsTheServer) {
  setenv("COMPUTERNAME", "EXSRV", 1);
  Write("C:\\BATCH\\IMPORT.DAT", "Obj-Class\tMode\tCommon-Name\r\nMailbox\tCreate\tcarl");
  DAPI_PARAMS p = Block("C:\\BATCH\\IMPORT.DAT", '\t');
  // The name matches in any case and with two leading backslashes. Each pass creates carl again
  // and still expects 0, so a Create row for an existing object does not count as failed.
  for (const char* server : {"EXSRV", "exsrv", "\\\\EXSRV"}) {
    p.pszDSAName = const_cast<LPSTR>(server);
    EXPECT_EQ(BatchImport(&p), 0u) << server;
  }
  // One character longer than the real name, which shows that a matching beginning is not enough.
  p.pszDSAName = const_cast<LPSTR>("EXSRV2");
  EXPECT_EQ(BatchImport(&p), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The environment belongs to the whole process, so later tests would otherwise see this name.
  // The checks above are EXPECTs, which do not return early, so this line is reached even when one
  // fails.
  unsetenv("COMPUTERNAME");
}

TEST_F(Batch, BadBlocksAndMissingFilesAreRefused) {
  DAPI_PARAMS p = Block("C:\\BATCH\\NONE.DAT");
  // ERROR_FILE_NOT_FOUND is 2, the same number as two failed rows; here the missing file rules out
  // a count.
  EXPECT_EQ(BatchImport(&p), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // The file is still missing, yet the answer changes to ERROR_INVALID_PARAMETER: the block is
  // judged before the file is opened.
  p.dwDAPISignature = 0x46414401;
  EXPECT_EQ(BatchImport(&p), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(BatchExport(&p), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  p = Block("C:\\BATCH\\EXPORT.OUT");
  p.pszDSAName = const_cast<LPSTR>("OTHER");
  EXPECT_EQ(BatchExport(&p), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "only the local directory";
  EXPECT_EQ(BatchImport(nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
