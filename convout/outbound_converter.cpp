/*
 * Drives one conversion from a bound context to a committed stream. HrBind stores the borrowed
 * pointers and derives the kind from the class; HrConvert lets the kind choose the main writer,
 * adds the switched-on sections and commits. The writers take their input from the members, so
 * binding has to come first, and Reset follows both a failed bind and each conversion.
 */
#include "convout/outbound_converter.h"

#include "convout/settings.h"

#include <string_view>

using zel::msgfile::MessageKind;

HRESULT COutboundConverter::HrBind(LPWSTR messageClass, ULONG tnefFlag, IAddrBook* addressBook, IMessage* envelope,
                                   IStream* output) {
  // IsBound needs all four pointers, so a bind with a null envelope, stream or address book can
  // still succeed here; HrConvert then answers E_FAIL.
  if (IsBound()) return ZEL_E_BUSY;
  messageClass_ = messageClass;
  tnefFlag_ = tnefFlag;
  addressBook_ = addressBook;
  envelope_ = envelope;
  output_ = output;
  HRESULT hr = HrSetMessageKind(messageClass);
  if (FAILED(hr)) Reset();
  return hr;
}

HRESULT COutboundConverter::HrSetMessageKind(LPWSTR messageClass) {
  kind_ = zel::msgfile::kKindUnknown;
  if (messageClass == nullptr) return E_FAIL;
  for (char16_t* c = messageClass; *c; ++c)
    if (*c >= u'a' && *c <= u'z') *c = static_cast<char16_t>(*c - u'a' + u'A');
  std::u16string_view text(messageClass);
  auto has = [&](std::u16string_view s) { return text.find(s) != std::u16string_view::npos; };
  // "Report.IPM.Note.NDR" arrives here as "REPORT.IPM.NOTE.NDR" and gives the NDR kind. A
  // REPORT.IPM class with none of the four names stays unknown and fails.
  if (has(u"ENVELOPE.IPM")) {
    kind_ = zel::msgfile::kKindIpm;
  } else if (has(u"REPORT.IPM")) {
    // The first of the kind names that the class contains decides.
    if (has(u".NDR"))
      kind_ = zel::msgfile::kKindNdr;
    else if (has(u".DR"))
      kind_ = zel::msgfile::kKindDr;
    else if (has(u".IPNNRN"))
      kind_ = zel::msgfile::kKindNonReadNotice;
    else if (has(u".IPNRN"))
      kind_ = zel::msgfile::kKindReadNotice;
  }
  return kind_ == zel::msgfile::kKindUnknown ? E_FAIL : S_OK;
}

HRESULT COutboundConverter::HrConvert() {
  HRESULT hr = IsBound() ? S_OK : E_FAIL;
  if (SUCCEEDED(hr)) hr = kind_ == zel::msgfile::kKindIpm ? HrWriteIpm() : HrWriteReport();
  // The RTF-Text section records its own failures as lines in the file.
  if (SUCCEEDED(hr) && zel::out::Switches().rtf.load()) HrWriteRtfTextSection();
  // Unlike the RTF-Text section, a TNEF failure fails the conversion and so skips the commit.
  if (SUCCEEDED(hr) && zel::out::Switches().tnef.load()) hr = HrWriteTnef();
  if (SUCCEEDED(hr) && FAILED(output_->Commit(0))) hr = E_FAIL;
  Reset();
  return hr;
}

void COutboundConverter::Reset() {
  messageClass_ = nullptr;
  tnefFlag_ = 0;
  addressBook_ = nullptr;
  envelope_ = nullptr;
  output_ = nullptr;
  kind_ = zel::msgfile::kKindUnknown;
  contentMessage_.reset();  // the message before the attachment that holds it
  contentAttachment_.reset();
  envelopeProps_.reset();
  contentProps_.reset();
}
