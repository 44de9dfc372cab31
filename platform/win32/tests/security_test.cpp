// Conformance: the process token's user and its account.
#include "platform/win32/security.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/win32/sync.h"

// Reads the user SID out of the process token, then passes that same SID to the account lookup,
// which must answer with the USERNAME and USERDOMAIN set at the start. Both calls are also made
// with too little room, to check the sizes they report back. The SID pointer points into the info
// buffer, so it stays usable after the token is closed.
TEST(Security, TheTokenUserIsTheMachinesUser) {
  setenv("USERNAME", "setup", 1);
  setenv("USERDOMAIN", "ZELDOM", 1);
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD needed = 0;
  EXPECT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  alignas(8) BYTE info[1024];
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, info, sizeof info, &needed));
  // A SID takes 8 bytes plus 4 for each sub-authority, so five of them give 8 + 5 * 4 = 28.
  EXPECT_EQ(needed, sizeof(TOKEN_USER) + 28) << "S-1-5-21 and four more sub-authorities";
  PSID sid = reinterpret_cast<TOKEN_USER*>(info)->User.Sid;
  const auto* b = static_cast<const BYTE*>(sid);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[1], 5);
  EXPECT_EQ(b[7], 5);
  EXPECT_EQ(b[8], 21);
  CloseHandle(token);

  char name[16], domain[16];
  DWORD nameSize = sizeof name, domainSize = sizeof domain;
  SID_NAME_USE use{};
  ASSERT_TRUE(LookupAccountSidA(nullptr, sid, name, &nameSize, domain, &domainSize, &use));
  EXPECT_STREQ(name, "setup");
  EXPECT_STREQ(domain, "ZELDOM");
  EXPECT_EQ(nameSize, 5u);
  EXPECT_EQ(use, SidTypeUser);
  nameSize = 3;
  domainSize = sizeof domain;
  EXPECT_FALSE(LookupAccountSidA(nullptr, sid, name, &nameSize, domain, &domainSize, &use));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // A refused call counts the terminating null, 5 + 1 and 6 + 1, while the successful one above
  // gave 5 without it.
  EXPECT_EQ(nameSize, 6u);
  EXPECT_EQ(domainSize, 7u);
  // S-1-5-18: well formed, with one sub-authority, but not the token's user.
  BYTE other[16] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
  nameSize = sizeof name;
  EXPECT_FALSE(LookupAccountSidA(nullptr, other, name, &nameSize, domain, &domainSize, &use));
  EXPECT_EQ(GetLastError(), ERROR_NONE_MAPPED);
  unsetenv("USERNAME");
  unsetenv("USERDOMAIN");
}
