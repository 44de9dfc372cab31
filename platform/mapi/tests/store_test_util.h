// Shared pieces of the store and session tests: a fresh machine folder per
// test, and small readers of what the store holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/mapi/store.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"

namespace zel::mapi::testing {

// Gives each test a machine folder of its own, so no test sees another's store.
class FreshMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    // With the variable unset the base is the relative path "machine". base_ keeps the value
    // because the variable itself is about to be overwritten.
    const char* base = std::getenv("ZEL_MACHINE");
    base_ = base ? base : "machine";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path folder =
        std::filesystem::path(base_) / "per-test" / (std::string(info->test_suite_name()) + "." + info->name());
    // TearDown leaves the folder on disk, so what an earlier run of the same test stored has to go
    // before the test starts.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ::setenv("ZEL_MACHINE", folder.c_str(), 1);
  }
  // Puts the base back. Otherwise the next SetUp would read this test's folder as its base and
  // nest a new per-test folder inside it.
  void TearDown() override { ::setenv("ZEL_MACHINE", base_.c_str(), 1); }

 private:
  std::string base_;
};

// Built from pointer and length, so zero bytes inside an entry ID or other binary value are kept.
inline std::string Bytes(const SBinary& b) { return std::string(reinterpret_cast<const char*>(b.lpb), b.cb); }

// A property that can't be read gives an empty string, the same result as a value of length zero.
inline std::string BinaryProp(IMAPIProp* object, ULONG tag) {
  LPSPropValue v = nullptr;
  if (FAILED(HrGetOneProp(object, tag, &v))) return {};
  std::string out = Bytes(v->Value.bin);
  MAPIFreeBuffer(v);
  return out;
}

// The tag must be an 8-bit string one, since the value is read through lpszA. The marker keeps a
// missing property apart from an empty one.
inline std::string StringProp(IMAPIProp* object, ULONG tag) {
  LPSPropValue v = nullptr;
  if (FAILED(HrGetOneProp(object, tag, &v))) return "<missing>";
  std::string out = v->Value.lpszA;
  MAPIFreeBuffer(v);
  return out;
}

inline HRESULT SetString(IMAPIProp* object, ULONG tag, const char* text) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.lpszA = const_cast<LPSTR>(text);
  return HrSetOneProp(object, &v);
}

inline ComPtr<IMAPIFolder> OpenFolderByProp(IMsgStore* store, ULONG tag) {
  std::string id = BinaryProp(store, tag);
  ComPtr<IUnknown> unknown;
  ULONG type = 0;
  if (FAILED(store->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()), nullptr,
                              MAPI_MODIFY, &type, unknown.put())) ||
      type != MAPI_FOLDER)
    return {};
  // The static cast relies on the MAPI_FOLDER check above.
  return ComPtr<IMAPIFolder>(static_cast<IMAPIFolder*>(unknown.release()));
}

// PR_SUBJECT of every message in the folder, in table order.
inline std::vector<std::string> Subjects(IMAPIFolder* folder) {
  std::vector<std::string> out;
  ComPtr<IMAPITable> table;
  if (FAILED(folder->GetContentsTable(0, table.put()))) return {"<no table>"};
  TagArray columns;
  MakeTagArray({PR_SUBJECT}, columns);
  LPSRowSet rows = nullptr;
  if (FAILED(HrQueryAllRows(table.get(), columns.get(), nullptr, nullptr, 0, &rows))) return {"<no rows>"};
  RowSet own(rows);
  for (ULONG i = 0; i < rows->cRows; ++i)
    out.push_back(rows->aRow[i].lpProps[0].ulPropTag == PR_SUBJECT ? rows->aRow[i].lpProps[0].Value.lpszA : "<none>");
  return out;
}

// A saved message in the folder with the subject.
inline std::string PutMessage(IMAPIFolder* folder, const char* subject) {
  ComPtr<IMessage> message;
  if (FAILED(folder->CreateMessage(nullptr, 0, message.put()))) return {};
  // The message is saved before its entry ID is read, as a store may assign the ID only on saving.
  // An empty result means that a step failed.
  if (FAILED(SetString(message.get(), PR_SUBJECT, subject)) || FAILED(message->SaveChanges(0))) return {};
  return BinaryProp(message.get(), PR_ENTRYID);
}

}  // namespace zel::mapi::testing
