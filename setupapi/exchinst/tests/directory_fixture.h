// A site in the machine's directory and a double in front of the directory
// API that keeps every parameter block and the bytes of each directory file
// as they were at the moment of the call (the library deletes them later).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/dapi/batch.h"
#include "platform/dapi/directory.h"
#include "platform/win32/files.h"
#include "setupapi/exchinst/dir_files.h"
#include "testsupport/files.h"

namespace exchinst_test {

struct DapiCall {
  bool isExport = false;
  DWORD signature = 0, flags = 0;
  std::string fileName, server, basePoint;
  bool serverNull = false;
  char columnSeparator = 0, quote = 0, multiValueSeparator = 0;
  bool classListNull = true;
  std::vector<std::string> classes;
  std::string fileBefore;  // the file's bytes when the call was made
};

inline std::string FileBytes(const std::string& hostPath) { return zel::testsupport::ReadWholeFile(hostPath); }

inline DapiCall Capture(bool isExport, const DAPI_PARAMS* p) {
  DapiCall c;
  c.isExport = isExport;
  c.signature = p->dwDAPISignature;
  c.flags = p->dwFlags;
  c.fileName = p->pszFileName ? p->pszFileName : "";
  c.serverNull = p->pszDSAName == nullptr;
  c.server = p->pszDSAName ? p->pszDSAName : "";
  c.basePoint = p->pszBasePoint ? p->pszBasePoint : "";
  c.columnSeparator = p->chColSep;
  c.quote = p->chQuote;
  c.multiValueSeparator = p->chMVSep;
  c.classListNull = p->rgpszClasses == nullptr;
  for (LPSTR* cls = p->rgpszClasses; cls && *cls; ++cls) c.classes.push_back(*cls);
  c.fileBefore = FileBytes(zel::win32::HostPath(c.fileName));
  return c;
}

// COMPUTERNAME is EXSRV, the temporary directory a fresh folder, and the
// site /o=ZEL/ou=SITE1 with its configuration containers and its server.
class DirectoryTest : public ::testing::Test {
 protected:
  static constexpr const char* kServer = "EXSRV";
  static constexpr const char* kSite = "/o=ZEL/ou=SITE1";

  void SetUp() override {
    setenv("COMPUTERNAME", kServer, 1);
    temp_ = zel::win32::MachineFolder() / "exch-temp";
    std::filesystem::remove_all(temp_);
    std::filesystem::create_directories(temp_);
    setenv("TMP", (temp_.string() + "/").c_str(), 1);
    std::vector<std::string> all;
    zel::dapi::DirListObjects("", &all);
    for (const std::string& dn : all) zel::dapi::DirDeleteObject(dn);
    for (auto [dn, cls] : std::vector<std::pair<std::string, std::string>>{
             {"/o=ZEL", "Organization"},
             {"/o=ZEL/ou=SITE1", "Organizational-Unit"},
             {"/o=ZEL/ou=SITE2", "Organizational-Unit"},
             {"/o=ZEL/ou=SITE1/cn=Configuration", "Container"},
             {"/o=ZEL/ou=SITE1/cn=Configuration/cn=Connections", "Container"},
             {"/o=ZEL/ou=SITE1/cn=Configuration/cn=Servers", "Container"},
             {"/o=ZEL/ou=SITE1/cn=Configuration/cn=Servers/cn=EXSRV", "Computer"},
             {"/o=ZEL/ou=SITE1/cn=Configuration/cn=Site-Addressing", "Site-Addressing"},
         })
      ASSERT_EQ(zel::dapi::DirCreateObject(dn, cls), ERROR_SUCCESS) << dn;
    zel::exchinst::SetDapiCalls({[this](const DAPI_PARAMS* p) {
                                   calls_.push_back(Capture(false, p));
                                   return importAnswer_ ? importAnswer_(p) : BatchImport(p);
                                 },
                                 [this](const DAPI_PARAMS* p) {
                                   calls_.push_back(Capture(true, p));
                                   return exportAnswer_ ? exportAnswer_(p) : BatchExport(p);
                                 }});
  }
  void TearDown() override {
    zel::exchinst::SetDapiCalls({});
    unsetenv("TMP");
    unsetenv("COMPUTERNAME");
  }
  // The temporary directory holds no file.
  bool TempEmpty() const { return std::filesystem::is_empty(temp_); }
  // Writes a file (for "=file" values) and returns its path.
  std::string Source(const std::string& name, const std::string& bytes) {
    std::string path = (temp_.parent_path() / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::filesystem::path temp_;
  std::vector<DapiCall> calls_;
  std::function<DWORD(const DAPI_PARAMS*)> importAnswer_, exportAnswer_;
};

}  // namespace exchinst_test
