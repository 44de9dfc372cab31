// The ITnef object and OpenTnefStreamEx.
//
// Encoding collects the selection of AddProps, SetProps and EncodeRecips
// and reads the message only at Finish, so that the stream shows the
// message as it is then. Decoding reads the stream from its position at
// ExtractProps and leaves it after the last attribute taken.
#include <string>

#include "platform/mapi/buffer.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/tnef_bridge.h"

namespace zel::mapi::tnef {
namespace {

// Implements an ITnef object that works in one direction, fixed by TNEF_ENCODE in the flags given
// at opening. When encoding, the selecting calls gather rules, extra values and recipient rows in
// selection_, and Finish turns these and the message into one block of bytes for the stream. When
// decoding, a single ExtractProps call parses the stream and only then writes to the message.
// Calls made in the wrong direction, or selecting calls made after a successful Finish, are
// refused. A null tag list is treated as an empty one throughout.
std::vector<ULONG> Tags(LPSPropTagArray list) {
  std::vector<ULONG> tags;
  if (list)
    for (ULONG i = 0; i < list->cValues; ++i) tags.push_back(list->aulPropTag[i]);
  return tags;
}

// A short read does not end the loop; only a read of zero bytes does. On failure out keeps what
// had arrived.
HRESULT ReadRest(IStream* stream, std::string& out) {
  char buffer[65536];
  for (;;) {
    ULONG n = 0;
    HRESULT hr = stream->Read(buffer, sizeof buffer, &n);
    if (FAILED(hr)) return hr;
    if (n == 0) return S_OK;
    out.append(buffer, n);
  }
}

class TnefStream final : public RefCounted<ITnef> {
 public:
  TnefStream(IStream* stream, std::string name, ULONG flags, IMessage* message, WORD key)
      : stream_(ComPtr<IStream>::Borrow(stream)),
        name_(std::move(name)),
        flags_(flags),
        message_(ComPtr<IMessage>::Borrow(message)),
        key_(key) {}

  HRESULT AddProps(ULONG flags, ULONG elemID, LPVOID data, LPSPropTagArray list) override {
    if (!Encoding() || finished_) return MAPI_E_NO_SUPPORT;
    bool include = flags & TNEF_PROP_INCLUDE, exclude = flags & TNEF_PROP_EXCLUDE;
    constexpr ULONG kKnown = TNEF_PROP_INCLUDE | TNEF_PROP_EXCLUDE | TNEF_PROP_CONTAINED | TNEF_PROP_MESSAGE_ONLY |
                             TNEF_PROP_ATTACHMENTS_ONLY;
    if (flags & ~kKnown) return MAPI_E_UNKNOWN_FLAGS;
    // Exactly one of include and exclude must be given. An include needs a list, while an exclude
    // without one selects everything.
    if (include == exclude || (include && !list) || data != nullptr || elemID != 0) return MAPI_E_INVALID_PARAMETER;
    bool messageOnly = flags & TNEF_PROP_MESSAGE_ONLY, attachmentsOnly = flags & TNEF_PROP_ATTACHMENTS_ONLY;
    if (messageOnly && attachmentsOnly) return MAPI_E_INVALID_PARAMETER;
    TagRule rule{include, Tags(list)};
    // An attachment rule returns here, so it never touches the message rules or the two table
    // switches.
    if (attachmentsOnly) {
      selection_.attachment.push_back(std::move(rule));
      return S_OK;
    }
    // The recipient and attachment tables come along only if the caller asked for contained
    // objects and the rule itself takes their tags. The switches are only ever turned on, so a
    // later call cannot undo an earlier one.
    if (!messageOnly && (flags & TNEF_PROP_CONTAINED)) {
      if (rule.Selects(PR_MESSAGE_RECIPIENTS)) selection_.recipients = true;
      if (rule.Selects(PR_MESSAGE_ATTACHMENTS)) selection_.attachments = true;
    }
    selection_.message.push_back(std::move(rule));
    return S_OK;
  }

  HRESULT SetProps(ULONG flags, ULONG elemID, ULONG count, LPSPropValue props) override {
    if (!Encoding() || finished_) return MAPI_E_NO_SUPPORT;
    if (count > 0 && !props) return MAPI_E_INVALID_PARAMETER;
    // Values are converted into a local list first, so one of an unsupported type fails the call
    // without leaving half of them in selection_.
    PropList values;
    for (ULONG i = 0; i < count; ++i) {
      WireProp p;
      if (!ValueToWire(props[i], p)) return MAPI_E_INVALID_TYPE;
      values.push_back(std::move(p));
    }
    if (flags & TNEF_PROP_ATTACHMENTS_ONLY) {
      // The values are kept with elemID, which ties them to one attachment; message values all go
      // into a single list.
      selection_.extraAttachment.emplace_back(elemID, std::move(values));
    } else {
      for (WireProp& p : values) selection_.extraMessage.push_back(std::move(p));
    }
    return S_OK;
  }

  HRESULT EncodeRecips(ULONG, LPMAPITABLE table) override {
    if (!Encoding() || finished_) return MAPI_E_NO_SUPPORT;
    // Without a table the message's own recipients are read at Finish. A table given here is read
    // at once, so later changes to it do not show in the stream.
    if (!table) {
      selection_.recipients = true;
      return S_OK;
    }
    Problems ignored;
    std::vector<PropList> rows;
    // The caller may have moved the cursor, and rows before it would be missed without the rewind.
    HRESULT hr = table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = ReadRecipientRows(table, message_.get(), rows, ignored))) return hr;
    // Set only after the rows were read in full, so a failed call leaves the earlier selection as
    // it was. A second table replaces the rows of the first.
    selection_.recipientsFromTable = true;
    selection_.recipientRows = std::move(rows);
    return S_OK;
  }

  HRESULT Finish(ULONG, WORD* key, LPSTnefProblemArray* problems) override {
    if (problems) *problems = nullptr;
    if (key) *key = key_;
    // For a decoding object there is nothing to write, so Finish succeeds and may be repeated.
    if (!Encoding()) return S_OK;
    if (finished_) return MAPI_E_CALL_FAILED;
    Content content;
    Problems found;
    HRESULT hr = ReadContent(message_.get(), selection_, content, found);
    if (FAILED(hr)) return hr;
    std::string bytes = EncodeStream(content, key_, (flags_ & TNEF_PURE) == TNEF_PURE);
    if (FAILED(hr = WriteAll(stream_.get(), bytes))) return hr;
    // Set only once the bytes are written; a failure before this leaves the object accepting
    // further calls.
    finished_ = true;
    return MakeProblemArray(found, problems);
  }

  HRESULT ExtractProps(ULONG flags, LPSPropTagArray list, LPSTnefProblemArray* problems) override {
    if (problems) *problems = nullptr;
    if (Encoding()) return MAPI_E_NO_SUPPORT;
    bool include = flags & TNEF_PROP_INCLUDE, exclude = flags & TNEF_PROP_EXCLUDE;
    if (flags & ~(TNEF_PROP_INCLUDE | TNEF_PROP_EXCLUDE)) return MAPI_E_UNKNOWN_FLAGS;
    if (include == exclude) return MAPI_E_INVALID_PARAMETER;

    // Seeking by zero reports the current position, which both seeks below are counted from.
    ULARGE_INTEGER start{};
    HRESULT hr = stream_->Seek(Offset(0), STREAM_SEEK_CUR, &start);
    if (FAILED(hr)) return hr;
    std::string bytes;
    if (FAILED(hr = ReadRest(stream_.get(), bytes))) return hr;
    Content content;
    size_t used = 0;
    if (FAILED(hr = DecodeStream(bytes, 0, content, &used))) {
      // Puts the stream back where the caller had it, so a failed parse does not consume anything.
      stream_->Seek(Offset(static_cast<LONGLONG>(start.QuadPart)), STREAM_SEEK_SET, nullptr);
      return hr;
    }
    // ReadRest went to the end, so the position is set back to the end of the attributes. Starting
    // at 100 with 420 bytes used, the stream is left at 520 whatever follows.
    if (FAILED(hr = stream_->Seek(Offset(static_cast<LONGLONG>(start.QuadPart + used)), STREAM_SEEK_SET, nullptr)))
      return hr;

    DecodeSelection selection;
    selection.message = TagRule{include, Tags(list)};
    // The recipient and attachment tables obey the same rule as plain properties: excluding
    // PR_MESSAGE_RECIPIENTS leaves the recipients out.
    selection.recipients = selection.message.Selects(PR_MESSAGE_RECIPIENTS);
    selection.attachments = selection.message.Selects(PR_MESSAGE_ATTACHMENTS);
    Problems found;
    if (FAILED(hr = WriteContent(content, message_.get(), selection, found))) return hr;
    return MakeProblemArray(found, problems);
  }

  HRESULT OpenTaggedBody(LPMESSAGE message, ULONG flags, LPSTREAM* stream) override {
    if (!stream) return MAPI_E_INVALID_PARAMETER;
    *stream = nullptr;
    IMessage* target = message ? message : message_.get();
    // MAPI_CREATE only creates a missing body: the text already there is
    // the message's, and a tagged body must never discard it.
    ULONG access = flags & MAPI_MODIFY;
    ComPtr<IUnknown> unknown;
    HRESULT hr = target->OpenProperty(PR_BODY, &IID_IStream, 0, access, unknown.put());
    // Only a missing body leads to creation; any other failure is returned as it is.
    if (hr == MAPI_E_NOT_FOUND && (flags & MAPI_CREATE))
      hr = target->OpenProperty(PR_BODY, &IID_IStream, 0, MAPI_CREATE | MAPI_MODIFY, unknown.put());
    if (FAILED(hr)) return hr;
    return unknown->QueryInterface(IID_IStream, reinterpret_cast<LPVOID*>(stream));
  }

  HRESULT FinishComponent(ULONG, ULONG, LPSPropTagArray, LPSPropValue, LPSPropValue,
                          LPSTnefProblemArray* problems) override {
    if (problems) *problems = nullptr;
    return MAPI_E_NO_SUPPORT;
  }

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_ITNEF; }

 private:
  bool Encoding() const { return (flags_ & TNEF_ENCODE) != 0; }

  ComPtr<IStream> stream_;
  std::string name_;
  ULONG flags_;
  ComPtr<IMessage> message_;
  WORD key_;
  // Filled by AddProps, SetProps and EncodeRecips in any order, and read by Finish.
  EncodeSelection selection_;
  bool finished_ = false;
};

}  // namespace
}  // namespace zel::mapi::tnef

// The result is cleared before the other arguments are checked, so a caller sees null after a
// refusal. A missing stream name becomes an empty one.
HRESULT OpenTnefStreamEx(LPVOID, LPSTREAM stream, LPSTR streamName, ULONG flags, LPMESSAGE message, WORD key, LPADRBOOK,
                         LPITNEF* tnef) {
  if (!tnef) return MAPI_E_INVALID_PARAMETER;
  *tnef = nullptr;
  if (!stream || !message) return MAPI_E_INVALID_PARAMETER;
  *tnef = new zel::mapi::tnef::TnefStream(stream, streamName ? streamName : "", flags, message, key);
  return S_OK;
}
