// Conformance: one-off entry identifiers, byte for byte, and the mail users
// the address book opens from them.
#include "platform/mapi/addrbook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mapi/buffer.h"
#include "platform/mapi/tags.h"

namespace {

using zel::mapi::ComPtr;

// The explicit length of 16 keeps the zero byte inside the value; built from a plain C string, it
// would end there.
const std::string kUid("\x81\x2B\x1F\xA4\xBE\xA3\x10\x19\x9D\x6E\x00\xDD\x01\x0F\x54\x02", 16);

// A one-off identifier written out from the published layout.
std::string OneOff(const std::string& flagsWord, const std::string& strings) {
  // The header is 24 bytes: 4 zero bytes, the 16 of kUid, a 2-byte version of zero and the 2-byte
  // flags word. The strings follow at once, each with its own NUL, so callers must pass lengths
  // that count the embedded zeros.
  return std::string(4, '\0') + kUid + std::string("\x00\x00", 2) + flagsWord + strings;
}

// SetUp gives each test a fresh address book, and a failed creation there keeps the test body from
// running.
class AddressBook : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(zel::mapi::CreateAddressBook(book_.put()), S_OK); }

  // The void pointers let one helper pass 8-bit or UTF-16 text; the strings must match flags,
  // since only MAPI_UNICODE tells CreateOneOff which kind it was given.
  std::string Create(const void* name, const void* type, const void* address, ULONG flags) {
    ULONG size = 0;
    LPENTRYID id = nullptr;
    EXPECT_EQ(
        book_->CreateOneOff(static_cast<LPSTR>(const_cast<void*>(name)), static_cast<LPSTR>(const_cast<void*>(type)),
                            static_cast<LPSTR>(const_cast<void*>(address)), flags, &size, &id),
        S_OK);
    // The bytes are copied by size, as an identifier is full of zeros, and before the buffer that
    // holds them is freed.
    std::string bytes(reinterpret_cast<const char*>(id), size);
    MAPIFreeBuffer(id);
    return bytes;
  }
  // Hands the reference from OpenEntry to the caller without adding one, so success must end in a
  // ComPtr or a Release. On failure user receives whatever OpenEntry left in object, which starts
  // as null.
  HRESULT Open(const std::string& id, IMailUser** user, ULONG* type = nullptr) {
    ULONG objectType = 0;
    LPUNKNOWN object = nullptr;
    HRESULT hr =
        book_->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(const_cast<char*>(id.data())),
                         &IID_IMailUser, 0, &objectType, &object);
    if (type) *type = objectType;
    *user = static_cast<IMailUser*>(object);
    return hr;
  }
  HRESULT Compare(const std::string& a, const std::string& b, ULONG* result) {
    return book_->CompareEntryIDs(
        static_cast<ULONG>(a.size()), reinterpret_cast<LPENTRYID>(const_cast<char*>(a.data())),
        static_cast<ULONG>(b.size()), reinterpret_cast<LPENTRYID>(const_cast<char*>(b.data())), 0, result);
  }

  ComPtr<IAddrBook> book_;
};

// The three cases cover a flags word of zero, 0x0001 for MAPI_SEND_NO_RICH_INFO and 0x8000 for
// MAPI_UNICODE, both stored low byte first. An empty display name is legal and leaves just its
// NUL. In the Unicode case each character and terminator takes two bytes: 6 + 8 + 6 = 20.
TEST_F(AddressBook, CreateOneOffWritesThePublishedLayout) {
  struct Case {
    std::string got, expected;
  } cases[] = {
      {Create("Ann Smith", "SMTP", "ann@x.org", 0),
       OneOff(std::string("\x00\x00", 2), std::string("Ann Smith\0SMTP\0ann@x.org\0", 25))},
      {Create("", "X400", "/C=DE/", MAPI_SEND_NO_RICH_INFO),
       OneOff(std::string("\x01\x00", 2), std::string("\0X400\0/C=DE/\0", 13))},
      {Create(u"\u00C4b", u"ZEL", u"a\u20AC", MAPI_UNICODE),
       OneOff(std::string("\x00\x80", 2), std::string("\xC4\x00\x62\x00\x00\x00Z\0E\0L\0\0\0a\0\xAC\x20\0\0", 20))},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
  EXPECT_EQ(zel::mapi::LiveBufferCount(), 0);
}

TEST_F(AddressBook, OneOffsOpenAsMailUsers) {
  // Built by hand, not by CreateOneOff.
  std::string id = OneOff(std::string("\x00\x00", 2), std::string("Ann\0smtp\0ann@x.org\0", 19));
  ComPtr<IMailUser> user;
  ULONG type = 0;
  ASSERT_EQ(Open(id, user.put(), &type), S_OK);
  EXPECT_EQ(type, MAPI_MAILUSER);

  // The display name is asked for in both string types, and PR_SUBJECT is there because a one-off
  // user does not have it.
  SizedSPropTagArray(8, tags) = {8,
                                 {PR_DISPLAY_NAME, PR_ADDRTYPE, PR_EMAIL_ADDRESS, PR_ENTRYID, PR_OBJECT_TYPE,
                                  PR_SEARCH_KEY, PR_DISPLAY_NAME_W, PR_SUBJECT}};
  ULONG count = 0;
  LPSPropValue props = nullptr;
  // One absent property turns the result into a warning, not a failure: all eight slots come back
  // in the order asked for, and the array must still be freed.
  ASSERT_EQ(user->GetProps(LPSPropTagArrayOf(tags), 0, &count, &props), MAPI_W_ERRORS_RETURNED);
  ASSERT_EQ(count, 8u);
  EXPECT_EQ(props[0].ulPropTag, PR_DISPLAY_NAME);
  EXPECT_STREQ(props[0].Value.lpszA, "Ann");
  // The address type keeps the case written in the identifier; only the search key below is
  // upper-cased.
  EXPECT_STREQ(props[1].Value.lpszA, "smtp");
  EXPECT_STREQ(props[2].Value.lpszA, "ann@x.org");
  EXPECT_EQ(props[3].ulPropTag, PR_ENTRYID);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(props[3].Value.bin.lpb), props[3].Value.bin.cb), id);
  EXPECT_EQ(props[4].Value.l, static_cast<LONG>(MAPI_MAILUSER));
  EXPECT_EQ(props[5].ulPropTag, PR_SEARCH_KEY);
  // The key is type, colon and address in upper case with a closing NUL that counts towards its
  // size: 4 + 1 + 9 + 1 = 15.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(props[5].Value.bin.lpb), props[5].Value.bin.cb),
            std::string("SMTP:ANN@X.ORG\0", 15));
  EXPECT_EQ(props[6].ulPropTag, PR_DISPLAY_NAME_W);
  EXPECT_EQ(std::u16string(props[6].Value.lpszW), u"Ann");
  // The slot of a missing property keeps the property's ID but takes the type PT_ERROR, and its
  // value carries the reason.
  EXPECT_EQ(props[7].ulPropTag, PROP_TAG(PT_ERROR, PROP_ID(PR_SUBJECT)));
  EXPECT_EQ(props[7].Value.err, MAPI_E_NOT_FOUND);
  MAPIFreeBuffer(props);

  // All properties, Unicode strings asked for.
  ASSERT_EQ(user->GetProps(nullptr, MAPI_UNICODE, &count, &props), S_OK);
  ASSERT_EQ(count, 7u);
  EXPECT_EQ(props[0].ulPropTag, PR_DISPLAY_NAME_W);
  EXPECT_EQ(props[6].ulPropTag, PR_SEND_RICH_INFO);
  // Rich info is on because the low bit of the flags word is clear; the next test sets that bit
  // and expects 0.
  EXPECT_EQ(props[6].Value.b, 1);
  MAPIFreeBuffer(props);
  LPSPropTagArray list = nullptr;
  ASSERT_EQ(user->GetPropList(0, &list), S_OK);
  EXPECT_EQ(list->cValues, 7u);
  EXPECT_EQ(list->aulPropTag[2], PR_EMAIL_ADDRESS);
  MAPIFreeBuffer(list);

  // The mail user is read-only: both changing a property and saving are refused.
  SPropValue value{};
  value.ulPropTag = PR_DISPLAY_NAME;
  EXPECT_EQ(user->SetProps(1, &value, nullptr), MAPI_E_NO_ACCESS);
  EXPECT_EQ(user->SaveChanges(0), MAPI_E_NO_ACCESS);
  // The user is still open here, so a count of zero also shows that it keeps no MAPI buffer alive
  // between calls.
  EXPECT_EQ(zel::mapi::LiveBufferCount(), 0);
}

TEST_F(AddressBook, UnicodeOneOffsAnswerInBothForms) {
  // The flags word is 0x8001, Unicode text plus no rich info. The three strings hold one character
  // each, so each takes 4 bytes with its NUL.
  std::string id = OneOff(std::string("\x01\x80", 2), std::string("\xC9\0\0\0Z\0\0\0x\0\0\0", 12));
  ComPtr<IMailUser> user;
  ASSERT_EQ(Open(id, user.put()), S_OK);
  SizedSPropTagArray(4, tags) = {4, {PR_DISPLAY_NAME, PR_DISPLAY_NAME_W, PR_SEARCH_KEY, PR_SEND_RICH_INFO}};
  ULONG count = 0;
  LPSPropValue props = nullptr;
  ASSERT_EQ(user->GetProps(LPSPropTagArrayOf(tags), 0, &count, &props), S_OK);
  EXPECT_STREQ(props[0].Value.lpszA, "\xC9");
  EXPECT_EQ(std::u16string(props[1].Value.lpszW), u"\u00C9");
  // The search key is 8-bit text even when the identifier holds UTF-16, so it is 4 bytes here.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(props[2].Value.bin.lpb), props[2].Value.bin.cb),
            std::string("Z:X\0", 4));
  EXPECT_EQ(props[3].Value.b, 0);
  MAPIFreeBuffer(props);
}

TEST_F(AddressBook, BadIdentifiersAreRefused) {
  // This valid identifier has 24 header bytes and 6 of strings. Cutting it to 22 loses the flags
  // word, to 24 loses every string, and dropping the last byte loses the address's NUL.
  std::string good = OneOff(std::string("\0\0", 2), std::string("A\0B\0C\0", 6));
  // Long enough to name a provider, but its 16 bytes differ from kUid, hence the "unknown" error
  // instead of the "invalid" one.
  std::string other = std::string(4, '\0') + std::string(16, '\x11') + "rest";
  struct Case {
    const char* what;
    std::string id;
    HRESULT hr;
  } cases[] = {
      {"too short for a provider", std::string(10, '\0'), MAPI_E_INVALID_ENTRYID},
      {"another provider", other, MAPI_E_UNKNOWN_ENTRYID},
      {"no version", good.substr(0, 22), MAPI_E_INVALID_ENTRYID},
      {"version 1", std::string(4, '\0') + kUid + std::string("\x01\x00\x00\x00", 4) + "A\0B\0C\0",
       MAPI_E_INVALID_ENTRYID},
      {"address without NUL", good.substr(0, good.size() - 1), MAPI_E_INVALID_ENTRYID},
      {"no strings", good.substr(0, 24), MAPI_E_INVALID_ENTRYID},
      {"odd Unicode", OneOff(std::string("\x00\x80", 2), std::string("A\0\0\0B\0\0\0C", 9)), MAPI_E_INVALID_ENTRYID},
  };
  for (const auto& c : cases) {
    // The odd start value shows that Open overwrites user; null afterwards means the failed
    // OpenEntry handed out no object.
    IMailUser* user = reinterpret_cast<IMailUser*>(1);
    EXPECT_EQ(Open(c.id, &user), c.hr) << c.what;
    EXPECT_EQ(user, nullptr) << c.what;
  }
  ULONG size = 0;
  LPENTRYID id = nullptr;
  // A null name is refused, unlike the empty one accepted in the layout test.
  EXPECT_EQ(book_->CreateOneOff(nullptr, const_cast<LPSTR>("SMTP"), const_cast<LPSTR>("a@b"), 0, &size, &id),
            MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(
      book_->CreateOneOff(const_cast<LPSTR>("a"), const_cast<LPSTR>("SMTP"), const_cast<LPSTR>("a@b"), 0x4, &size, &id),
      MAPI_E_UNKNOWN_FLAGS);
  LPUNKNOWN object = nullptr;
  ULONG type = 0;
  // The identifier is valid here; only the requested interface is wrong.
  EXPECT_EQ(book_->OpenEntry(static_cast<ULONG>(good.size()), reinterpret_cast<LPENTRYID>(good.data()), &IID_IMessage,
                             0, &type, &object),
            MAPI_E_INTERFACE_NOT_SUPPORTED);
  EXPECT_EQ(book_->OpenEntry(0, nullptr, nullptr, 0, &type, &object), MAPI_E_NO_SUPPORT);
  EXPECT_EQ(book_->ResolveName(0, 0, nullptr, nullptr), MAPI_E_NO_SUPPORT);
}

// Display name, letter case and string encoding do not affect the match. A foreign identifier
// compared with a one-off is simply unequal, but two foreign ones are an error even when their
// bytes are identical. Cutting ann to 30 bytes leaves "Ann", its NUL and "SM", so the address type
// never ends.
TEST_F(AddressBook, CompareEntryIDsMatchesAddressTypeAndAddressWithoutCase) {
  std::string ann = Create("Ann", "SMTP", "ann@x.org", 0);
  std::string other = std::string(4, '\0') + std::string(16, '\x11') + "rest";
  struct Case {
    std::string a, b;
    HRESULT hr;
    ULONG result;
  } cases[] = {
      {ann, Create("Ann Smith", "smtp", "ANN@X.ORG", 0), S_OK, TRUE},
      {ann, Create(u"Ann", u"SMTP", u"ann@x.org", MAPI_UNICODE), S_OK, TRUE},
      {ann, Create("Ann", "SMTP", "bob@x.org", 0), S_OK, FALSE},
      {ann, Create("Ann", "X400", "ann@x.org", 0), S_OK, FALSE},
      {ann, other, S_OK, FALSE},
      {other, other, MAPI_E_UNKNOWN_ENTRYID, FALSE},
      {ann, ann.substr(0, 30), MAPI_E_INVALID_ENTRYID, FALSE},
  };
  for (const auto& c : cases) {
    // Starting at 99 proves that result is written in every case, including those where the call
    // fails.
    ULONG result = 99;
    EXPECT_EQ(Compare(c.a, c.b, &result), c.hr);
    EXPECT_EQ(result, c.result);
  }
}

}  // namespace
