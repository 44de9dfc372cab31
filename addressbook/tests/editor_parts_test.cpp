// What both editors share: the bounded wait on a held file. (Where they
// start is the platform's program load, tested with fs::HostToDosPath.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "addressbook/editor_files.h"

namespace {

TEST(OpenWhileHeld, OnlyAHeldFileIsTriedAgainAndOnlySoOften) {
  int opens = 0, steps = 0;
  auto held = [&] {
    ++opens;
    return static_cast<WORD>(ERROR_SHARING_VIOLATION);
  };
  EXPECT_EQ(zeladdr::OpenWhileHeld(held, {4, std::chrono::milliseconds(1)}, [&] { ++steps; }), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(opens, 4);
  EXPECT_EQ(steps, 3);
  opens = 0;
  auto denied = [&] {
    ++opens;
    return static_cast<WORD>(ERROR_ACCESS_DENIED);
  };
  EXPECT_EQ(zeladdr::OpenWhileHeld(denied, {4, std::chrono::milliseconds(1)}), ERROR_ACCESS_DENIED);
  EXPECT_EQ(opens, 1);
}

}  // namespace
