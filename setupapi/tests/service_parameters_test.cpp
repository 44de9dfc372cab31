// The checks of dialog 103's values, in their order, each refusing with its
// message; the first settings block as its temporary file holds it; the
// site proxy made from a site's name.
#include <gtest/gtest.h>

#include "setupapi/first_settings_block.h"
#include "setupapi/setup_dialog_steps.h"
#include "setupapi/tests/first_block_fixture.h"
#include "setupapi/tests/setup_run_fixture.h"

namespace setuptest {
namespace {

using zel::setup::ServiceParameters;

class ServiceParameterChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    zel::setup::ResetSetupToolkit();
    ASSERT_GT(zel::setup::SetupToolkitStart(""), 0);
    zel::setup::SetupOpenInf((std::string(ZEL_SETUP_FOLDER) + "\\zel3eset.inf").c_str());
    zel::setup::SetProcessEndHook([] { throw ProcessEnd{}; });
    zel::ui::SetMessageBoxHook([this](const zel::ui::MessageBoxCall& call) {
      shown_.push_back(zel::setup::ShownSetupMessageId());
      texts_.push_back(call.text);
      return answer_;
    });
  }
  void TearDown() override {
    zel::ui::SetMessageBoxHook(nullptr);
    zel::setup::SetProcessEndHook(nullptr);
    zel::setupkit::SetDriveFreeSpace('C', -1);
    unsetenv("ZEL_DRIVES");
    zel::setup::SetupToolkitEnd();
    zel::setup::ResetSetupToolkit();
  }
  // Checked as setup run from the setup folder (by default) checks them.
  bool Check(const ServiceParameters& p, const std::string& source = std::string(ZEL_SETUP_FOLDER) + "\\") {
    shown_.clear();
    texts_.clear();
    return zel::setup::FValidateServiceParameters(source, {"Gateway", "Performance", "Converter"}, p);
  }
  std::vector<DWORD> shown_;
  std::vector<std::string> texts_;
  int answer_ = IDOK;
};

TEST_F(ServiceParameterChecks, RefuseInTheirOrder) {
  // Drive Q is a folder that is not there: its root cannot be written.
  setenv("ZEL_DRIVES", ("Q=" + std::string(std::getenv("ZEL_MACHINE")) + "/no-such-drive").c_str(), 1);
  const ServiceParameters good{"ZEL Gateway", "ZEL Gateway", "DOM\\inst", "pw", "C:\\G"};
  const struct {
    ServiceParameters p;
    DWORD message;
  } cases[] = {
      {{"", "", "", "", ""}, 0xC00003FC},
      {{"ZEL Gateway", "", "", "", ""}, 0xC00003FD},
      {{"ZEL Gateway", "ZEL Gateway", "", "", ""}, 0xC00003FE},
      {{"ZEL Gateway", "ZEL Gateway", "DOM\\inst", "", ""}, 0xC00003FF},
      {{"ZEL Gateway", "ZEL Gateway", "DOM\\inst", "pw", ""}, 0xC0000400},
      {{"ZEL Gateway", "ZEL Gateway", "DOM\\inst", "pw", "C"}, 0xC0000400},
      {{"ZEL Gateway", "ZEL Gateway", "DOM\\inst", "pw", "CG\\x"}, 0xC0000400},
      {{"ZEL Gateway", "ZEL Gateway", "DOM\\inst", "pw", "C:\\"}, 0xC0000401},
      {{"ZEL Gateway", "ZEL Gateway", "DOM\\inst", "pw", "S:\\"}, 0xC0000401},
      {{"ZEL Gateway", "ZEL Gateway", "DOM\\inst", "pw", "Q:\\G"}, 0xC00003F5},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(Check(c.p)) << c.p.directory;
    EXPECT_EQ(shown_, std::vector<DWORD>{c.message}) << c.p.directory;
  }
  // The setup folder itself, by its drive name or by the drive that maps
  // it, ignoring case.
  ServiceParameters source = good;
  source.directory = "c:\\setup";
  EXPECT_FALSE(Check(source, "C:\\SETUP\\"));
  EXPECT_EQ(shown_, std::vector<DWORD>{0xC00003E9});
  setenv("ZEL_DRIVES", ("Q=" + std::string(ZEL_SETUP_FOLDER)).c_str(), 1);
  source.directory = "Q:\\.";
  EXPECT_FALSE(Check(source));
  EXPECT_EQ(shown_, std::vector<DWORD>{0xC00003E9});
  EXPECT_TRUE(Check(good));
  EXPECT_TRUE(shown_.empty());
}

TEST_F(ServiceParameterChecks, AskAboutADirectoryThatHoldsFilesAndCountTheSpace) {
  const ServiceParameters p{"ZEL Gateway", "ZEL Gateway", "DOM\\inst", "pw", "C:\\G"};
  fs::create_directories(zel::win32::HostPath("C:\\G"));
  std::ofstream(zel::win32::HostPath("C:\\G\\old.txt")) << "x";
  answer_ = IDNO;
  EXPECT_FALSE(Check(p));
  EXPECT_EQ(shown_, std::vector<DWORD>{0x800001F4});
  EXPECT_EQ(texts_[0], "The directory C:\\G is not empty. Files may be overwritten,\r\ndo you wish to continue? ");
  answer_ = IDYES;
  EXPECT_TRUE(Check(p));

  // The service's files do not fit on drive C.
  zel::setupkit::SetDriveFreeSpace('C', 0);
  EXPECT_FALSE(Check(p));
  ASSERT_EQ(shown_, (std::vector<DWORD>{0x800001F4, 0xC00003F0}));
  EXPECT_NE(texts_[1].find("bytes on drive C:"), std::string::npos) << texts_[1];
}

TEST(FirstSettingsBlock, ItsFileHoldsTheBlockByteForByte) {
  std::string name;
  ASSERT_EQ(zel::setup::HrWriteExtensionDataFile("C:\\G\\OUT", "C:\\G\\IN", &name), S_OK);
  fs::path file = zel::win32::HostPath(name);
  EXPECT_EQ(file.filename().string().substr(0, 3), "EXC");
  EXPECT_TRUE(ReadFile(file) == FirstBlockForCG());
  fs::remove(file);
  // A directory that does not fit leaves no file and no name.
  EXPECT_EQ(zel::setup::HrWriteExtensionDataFile("C:\\" + std::string(300, 'a'), "C:\\G\\IN", &name), E_FAIL);
  EXPECT_EQ(name, "");
}

TEST(SiteProxy, TheSitesNamesFromTheLastToTheFirst) {
  const struct {
    const char* site;
    HRESULT hr;
    const char* proxy;
  } cases[] = {
      {"/o=Org/ou=Site", S_OK, "ZEL:@ Site/Org"},
      {"/O=Org/OU1=Dept/ou=Site", S_OK, "ZEL:@ Site/Dept/Org"},
      {"/o=Org;ou=Site/cn=x", S_OK, "ZEL:@ x/Site/Org"},
      {"///", E_FAIL, ""},
  };
  for (const auto& c : cases) {
    std::string proxy;
    EXPECT_EQ(zel::setup::HrBuildSiteProxy("ZEL", c.site, &proxy), c.hr) << c.site;
    EXPECT_EQ(proxy, c.proxy) << c.site;
  }
  std::string proxy;
  EXPECT_EQ(zel::setup::HrBuildSiteProxy("ZEL", "/o=" + std::string(1100, 'a'), &proxy), E_FAIL);
}

}  // namespace
}  // namespace setuptest
