// What the editors' tests share: a fresh pair of drives, ZEL.ADR records
// built by hand from the record layout, and a scripted user for the
// headless face.
//
// G: is a post office's gateway directory and K: the directory the user
// stands in, each a fresh folder. A Script lists what the user does in
// each window (named by its caption) and which message boxes come up, in
// order, with their answers; anything else fails the test with what came.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "addressbook/editor_files.h"
#include "platform/dos/dirs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal.h"
#include "platform/ui/user.h"
#include "testsupport/files.h"

namespace editortest {

namespace stdfs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// One 336-byte record: kind at 0, then length-prefixed Network (1),
// PostOffice (12), Mailbox (23), Alias (45), AddressData (76), reserved
// bytes at 332; everything else `fill`.
inline Bytes Rec(std::uint8_t kind, std::string_view net, std::string_view po, std::string_view mbx,
                 std::string_view alias, std::string_view data, std::array<std::uint8_t, 4> reserved = {},
                 std::uint8_t fill = 0) {
  Bytes b(336, fill);
  auto put = [&b](std::size_t at, std::string_view s) {
    b[at] = static_cast<std::uint8_t>(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) b[at + 1 + i] = static_cast<std::uint8_t>(s[i]);
  };
  b[0] = kind;
  put(1, net);
  put(12, po);
  put(23, mbx);
  put(45, alias);
  put(76, data);
  for (std::size_t i = 0; i < 4; ++i) b[332 + i] = reserved[i];
  return b;
}

inline Bytes Join(std::initializer_list<Bytes> records) {
  Bytes out;
  for (const auto& r : records) out.insert(out.end(), r.begin(), r.end());
  return out;
}

inline std::string Caption(HWND window) {
  char text[128] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

inline std::string ItemText(HWND dialog, int id) {
  char text[512] = "";
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

// The items of a list box, or with combo set of a combo box.
inline std::vector<std::string> ListItems(HWND dialog, int id, bool combo = false) {
  std::vector<std::string> items;
  auto count = SendDlgItemMessageA(dialog, id, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    char text[512] = "";
    SendDlgItemMessageA(dialog, id, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(i),
                        reinterpret_cast<LPARAM>(text));
    items.emplace_back(text);
  }
  return items;
}

inline bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

class Script {
 public:
  Script() = default;
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;
  ~Script() {
    zel::ui::SetHeadlessUser(nullptr);
    zel::ui::SetMessageBoxHook(nullptr);
    for (const auto& s : steps_) ADD_FAILURE() << "step in \"" << s.window << "\" never came";
    for (const auto& b : boxes_) ADD_FAILURE() << "box \"" << b.caption << "\": \"" << b.text << "\" never came";
  }

  // In the window captioned `window`, the user does `act`.
  Script& In(std::string window, std::function<void(HWND)> act) {
    steps_.push_back({std::move(window), std::move(act)});
    return *this;
  }
  // The next box has this caption and text; the user answers it so.
  Script& Box(std::string caption, std::string text, int answer = IDOK) {
    boxes_.push_back({std::move(caption), std::move(text), answer});
    return *this;
  }

  void Install() {
    zel::ui::ForceFace(zel::ui::FaceKind::Headless);
    zel::ui::SetHeadlessUser([this](HWND window) {
      if (steps_.empty()) return false;
      Step step = std::move(steps_.front());
      steps_.pop_front();
      EXPECT_EQ(Caption(window), step.window) << "the user's turn came in another window";
      if (Caption(window) != step.window) return false;
      step.act(window);
      return true;
    });
    zel::ui::SetMessageBoxHook([this](const zel::ui::MessageBoxCall& call) {
      if (boxes_.empty()) {
        ADD_FAILURE() << "unexpected box \"" << call.caption << "\": \"" << call.text << "\"";
        return IDCANCEL;
      }
      Expected box = boxes_.front();
      boxes_.pop_front();
      EXPECT_EQ(call.caption, box.caption);
      EXPECT_EQ(call.text, box.text);
      return box.answer;
    });
  }

 private:
  struct Step {
    std::string window;
    std::function<void(HWND)> act;
  };
  struct Expected {
    std::string caption;
    std::string text;
    int answer;
  };
  std::deque<Step> steps_;
  std::deque<Expected> boxes_;
};

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = stdfs::temp_directory_path() / ("zel_editor_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    stdfs::remove_all(root_);
    stdfs::create_directories(root_ / "g");
    stdfs::create_directories(root_ / "k");
    ::setenv("ZEL_DRIVES", ("G=" + (root_ / "g").string() + ";K=" + (root_ / "k").string()).c_str(), 1);
    ASSERT_EQ(zel::dos::SetCurrentDrive('K'), 0);
    ASSERT_EQ(zel::dos::ChangeDir("K:\\"), 0);
    saved_ = zeladdr::EditorRetry();
    // A held file is given up on at once here; the waiting has its own test.
    zeladdr::EditorRetry() = {{3, std::chrono::milliseconds(10)}, {3, std::chrono::milliseconds(10)}};
    zel::ui::ClearMessageBoxes();
  }
  void TearDown() override {
    EXPECT_EQ(zel::dos::OpenHandleCount(), 0u);
    zeladdr::EditorRetry() = saved_;
    ::unsetenv("ZEL_DRIVES");
    stdfs::remove_all(root_);
  }

  stdfs::path Host(std::string_view relative) const { return root_ / relative; }
  void Put(std::string_view relative, const Bytes& bytes) const {
    stdfs::create_directories(Host(relative).parent_path());
    std::ofstream(Host(relative), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void PutText(std::string_view relative, std::string_view text) const {
    Put(relative, Bytes(text.begin(), text.end()));
  }
  Bytes Get(std::string_view relative) const {
    const std::string bytes = zel::testsupport::ReadWholeFile(Host(relative));
    return Bytes(bytes.begin(), bytes.end());
  }

  stdfs::path root_;
  zeladdr::EditorRetryPolicies saved_;
};

}  // namespace editortest
