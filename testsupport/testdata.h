// The shared test data folder: real files from outside the kit, which a
// clone may lack. A test that reads it starts with ZEL_NEED_TESTDATA(): when
// the folder is absent the test is skipped with a message naming it, except
// under CI=true, where a missing folder fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace zel::testdata {

// $ZEL_TESTDATA when set, else the folder the build was configured with.
inline std::filesystem::path Folder() {
  const char* env = std::getenv("ZEL_TESTDATA");
  return std::filesystem::path(env != nullptr && *env != '\0' ? env : ZEL_TESTDATA);
}

// A file of the folder by its name relative to it ("tnef/body.tnef").
inline std::string File(std::string_view relative) { return (Folder() / relative).string(); }

inline bool Present() {
  std::error_code ec;
  return std::filesystem::is_directory(Folder(), ec);
}

inline bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

// What a test that needs the folder says when it is not there.
inline std::string Absence() {
  return "test data folder " + Folder().string() + (InCi() ? " is missing (CI=true)" : " is absent");
}

}  // namespace zel::testdata

// The first statement of a test, or of its fixture's SetUp, that reads the folder.
#define ZEL_NEED_TESTDATA()                                              \
  do {                                                                   \
    if (!::zel::testdata::Present()) {                                   \
      if (::zel::testdata::InCi()) FAIL() << ::zel::testdata::Absence(); \
      GTEST_SKIP() << ::zel::testdata::Absence();                        \
    }                                                                    \
  } while (false)
