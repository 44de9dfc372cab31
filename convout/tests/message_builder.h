// Building MTS-OUT messages in memory for the writer tests: envelopes with
// their embedded content message, reports and notices.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/mapi/message.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"
#include "platform/win32/time.h"

namespace zel::test {

using zel::mapi::ComPtr;

// Builds messages, recipient tables and attachments in memory, and the raw bytes of trace blocks.
// Props collects values together with the storage they need, and ApplyTo, SetRecipients and
// AddAttachment hand them to the MAPI objects. Nested content is made in order: an envelope, an
// attachment of the embedded kind, then the message opened inside it.
inline FILETIME Utc(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s) {
  SYSTEMTIME st{y, mo, 0, d, h, mi, s, 0};
  FILETIME ft{};
  EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
  return ft;
}

// A value to set, with the storage its pointers refer to.
class Props {
 public:
  Props& Str(ULONG tag, const char* text) {
    strings_.emplace_back(text);
    SPropValue v{};
    v.ulPropTag = tag;
    values_.push_back(v);
    // Positions are stored instead of pointers, because a later push_back may move both the values
    // and the strings.
    pending_.push_back({values_.size() - 1, strings_.size() - 1, false});
    return *this;
  }
  Props& Bin(ULONG tag, std::string bytes) {
    // The length comes from the std::string, so embedded NUL bytes are kept; a test that wants a
    // NUL must pass an explicit count.
    strings_.push_back(std::move(bytes));
    SPropValue v{};
    v.ulPropTag = tag;
    values_.push_back(v);
    pending_.push_back({values_.size() - 1, strings_.size() - 1, true});
    return *this;
  }
  Props& Long(ULONG tag, LONG value) {
    SPropValue v{};
    v.ulPropTag = tag;
    v.Value.l = value;
    values_.push_back(v);
    return *this;
  }
  Props& Bool(ULONG tag, bool value) {
    SPropValue v{};
    v.ulPropTag = tag;
    v.Value.b = value ? 1 : 0;
    values_.push_back(v);
    return *this;
  }
  Props& Time(ULONG tag, FILETIME value) {
    SPropValue v{};
    v.ulPropTag = tag;
    v.Value.ft = value;
    values_.push_back(v);
    return *this;
  }
  // Pointers into strings_ are taken only now, when the vectors are final.
  SPropValue* data() {
    // Pointers are set again at each call. A copied Props therefore ends up pointing into its own
    // strings and not into those of the object it was copied from. The result holds until the next
    // value is added or the object is destroyed.
    for (const auto& p : pending_) {
      std::string& s = strings_[p.string];
      if (p.binary) {
        values_[p.value].Value.bin.cb = static_cast<ULONG>(s.size());
        values_[p.value].Value.bin.lpb = reinterpret_cast<LPBYTE>(s.data());
      } else {
        values_[p.value].Value.lpszA = s.data();
      }
    }
    return values_.data();
  }
  ULONG size() const { return static_cast<ULONG>(values_.size()); }

  void ApplyTo(IMAPIProp* object) {
    LPSPropProblemArray problems = nullptr;
    ASSERT_EQ(object->SetProps(size(), data(), &problems), S_OK);
    // SetProps can return S_OK and still report single properties it refused, so the problem array
    // must be empty too.
    ASSERT_EQ(problems, nullptr);
  }

 private:
  struct Pending {
    size_t value, string;
    bool binary;
  };
  std::vector<SPropValue> values_;
  std::vector<std::string> strings_;
  std::vector<Pending> pending_;
};

inline ComPtr<IMessage> NewMessage() {
  ComPtr<IMessage> m;
  EXPECT_EQ(zel::mapi::CreateMemoryMessage(m.put()), S_OK);
  return m;
}

// Replaces the recipients with one row per Props.
inline void SetRecipients(IMessage* message, std::vector<Props> rows) {
  // An ADRLIST ends in a variable number of entries, so the block is sized for the row count. The
  // property arrays stay in rows, which lives until ModifyRecipients has returned.
  std::vector<BYTE> block(CbNewADRLIST(static_cast<ULONG>(rows.size())));
  auto* list = reinterpret_cast<LPADRLIST>(block.data());
  list->cEntries = static_cast<ULONG>(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    list->aEntries[i].cValues = rows[i].size();
    list->aEntries[i].rgPropVals = rows[i].data();
  }
  ASSERT_EQ(message->ModifyRecipients(0, list), S_OK);
}

inline Props Recipient(ULONG type, const char* address) {
  Props p;
  p.Str(PR_EMAIL_ADDRESS, address).Long(PR_RECIPIENT_TYPE, static_cast<LONG>(type)).Str(PR_DISPLAY_NAME, address);
  return p;
}

inline ComPtr<IAttach> AddAttachment(IMessage* message, Props props) {
  ComPtr<IAttach> attachment;
  ULONG number = 0;
  EXPECT_EQ(message->CreateAttach(nullptr, 0, &number, attachment.put()), S_OK);
  props.ApplyTo(attachment.get());
  // An attachment becomes part of its message when it is saved. KEEP_OPEN_READWRITE leaves the
  // object usable, which AddContentMessage needs to create the embedded message afterwards.
  EXPECT_EQ(attachment->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  return attachment;
}

// Attachment 0 of the envelope holding a new embedded message.
inline ComPtr<IMessage> AddContentMessage(IMessage* envelope) {
  Props props;
  props.Long(PR_ATTACH_METHOD, ATTACH_EMBEDDED_MSG);
  ComPtr<IAttach> attachment = AddAttachment(envelope, props);
  ComPtr<IUnknown> object;
  EXPECT_EQ(attachment->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, MAPI_CREATE | MAPI_MODIFY, object.put()),
            S_OK);
  // release gives up the reference without dropping it, and the new ComPtr takes it over. The cast
  // fits because IID_IMessage was the interface asked for.
  return ComPtr<IMessage>(static_cast<IMessage*>(object.release()));
}

// Little-endian builders for the trace-info block bytes.
inline void Put32(std::string& out, ULONG v) {
  // The lowest byte goes first: 1 becomes 01 00 00 00, and -1 becomes four FF bytes.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Writes text padded with NUL bytes to a fixed width, so US in width 4 gives U, S, 0, 0. The text
// must not be longer than width, as the copy goes by the text's length.
inline void PutField(std::string& out, const char* text, size_t width) {
  std::string field(width, '\0');
  std::memcpy(field.data(), text, std::strlen(text));
  out += field;
}

}  // namespace zel::test
