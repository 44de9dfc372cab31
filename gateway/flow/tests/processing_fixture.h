// Shared set-up of the processing tests: the machine's store with MTS-IN
// and MTS-OUT, an address book, and small builders of messages.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/flow/tests/processing_test_support.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/message.h"
#include "platform/mapi/prop_values.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"

namespace processing_test {

using zel::mapi::ComPtr;

// Short names for the value makers, so that case tables stay readable.
inline SPropValue Str(ULONG tag, const char* text) { return zel::mapi::StringValue(tag, text); }
inline SPropValue Bin(ULONG tag, const std::string& bytes) { return zel::mapi::BinaryValue(tag, bytes); }
inline SPropValue Lng(ULONG tag, LONG value) { return zel::mapi::LongValue(tag, value); }
inline SPropValue Boo(ULONG tag, bool value) { return zel::mapi::BoolValue(tag, value); }

inline const SPropValue* Find(const SPropValue* values, ULONG count, ULONG tag) {
  for (ULONG i = 0; i < count; ++i)
    if (values[i].ulPropTag == tag) return &values[i];
  return nullptr;
}

// One recipient: display name, address type, address, optional extras.
struct Recipient {
  std::string name;
  std::string type = "ZEL";
  std::string address;
  std::vector<SPropValue> extra;
};

// Replaces every conversion registration by zel_out (point ZEL-OUT) and
// zel_in (point ZEL-IN).
void RegisterConverters();

class ProcessingFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces the message's recipients (their one-off entry identifiers made
  // by the address book).
  void SetRecipients(IMessage* message, const std::vector<Recipient>& recipients);
  std::string StringProp(IMAPIProp* object, ULONG tag);
  bool HasProp(IMAPIProp* object, ULONG tag);
  ULONG RecipientCount(IMessage* message);
  ULONG ContentsCount(IMAPIFolder* folder);
  // All messages of a folder, opened.
  std::vector<ComPtr<IMessage>> Messages(IMAPIFolder* folder);
  void EmptyFolder(IMAPIFolder* folder);
  // A one-off entry identifier of the address book.
  std::string OneOff(const char* name, const char* type, const char* address);
  // One pass of the mail handler's callback over everything in MTS-OUT.
  void RunOutboundPass();

  ComPtr<IMsgStore> store_;
  ComPtr<IMAPIFolder> mtsIn_;
  ComPtr<IMAPIFolder> mtsOut_;
  ComPtr<IAddrBook> addrBook_;
  bool started_ = false;
};

}  // namespace processing_test
