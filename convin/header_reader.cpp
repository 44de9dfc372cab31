// The first half of every text message file: the envelope lines, the
// header lines up to and including Rrq, the message kind and the TNEF and
// raw-RTF flags. Names are compared exactly; values are kept as they stand.
#include <algorithm>
#include <cctype>
#include <string>

#include "convin/inbound_converter.h"
#include "convin/line_reader.h"

using namespace zel::msgfile;
using zel::in::FileLine;

// The value is kept only after the line was read under the expected name; on failure the slot
// stays as it was.
HRESULT CInboundConverter::HrReadValue(const char* lineName, HeaderValue which) {
  FileLine line;
  HRESULT hr = zel::in::HrReadNamedLine(input_, lineName, line);
  if (FAILED(hr)) return hr;
  headerValues_[which] = std::move(line.value);
  return S_OK;
}

HRESULT CInboundConverter::HrReadHeader() {
  FileLine line;
  HRESULT hr = zel::in::HrReadNamedLine(input_, kTnefAttach, line);
  if (FAILED(hr)) return hr;
  // An empty value means no announcement, so neither flag is set. The flags found here replace the
  // tnefFlag_ given to HrBind.
  if (line.value.get()[0] == '\0') {
    tnefFlag_ = 0;
    rawRtfFlag_ = 0;
  } else if (std::strcmp(line.value.get(), kTnefName) == 0) {
    tnefFlag_ = 1;
    rawRtfFlag_ = 0;
  } else {
    // Any other announcement means the body section holds RTF.
    tnefFlag_ = 0;
    rawRtfFlag_ = 1;
  }

  // The qualified name is the text of the line; the plain one is found in the class first and is
  // the slot in headerValues_. The pairs below work the same way.
  if (FAILED(hr = HrReadValue(zel::msgfile::kMailFrom, kMailFrom))) return hr;

  ULONG count = 0;
  if (FAILED(hr = HrReadRecipients(kRcptTo, MAPI_TO, envelopeRecipients_, &count))) return hr;
  // The envelope needs at least one recipient, whatever the kind.
  if (count == 0) return E_FAIL;
  if (FAILED(zel::in::HrExpectBytes(input_, kData))) return E_FAIL;

  if (FAILED(hr = HrReadValue(zel::msgfile::kMessageClass, kMessageClass))) return hr;
  // Has to run before the lines below, because kind_ decides whether a subject identifier line is
  // expected and whether the To run may be empty.
  if (FAILED(hr = HrSetMessageKind(headerValues_[kMessageClass].get()))) return hr;
  if (FAILED(hr = HrReadValue(zel::msgfile::kDate, kDate))) return hr;
  if (FAILED(hr = HrReadValue(zel::msgfile::kMessageId, kMessageId))) return hr;
  if (kind_ != kKindIpm && FAILED(hr = HrReadValue(zel::msgfile::kSubjectId, kSubjectId))) return hr;

  if (FAILED(hr = HrReadExternalTrace(&traceCount_))) return hr;
  if (FAILED(hr = HrReadInternalTrace(&internalTraceCount_))) return hr;

  if (FAILED(hr = HrReadValue(zel::msgfile::kFrom, kFrom))) return hr;
  if (FAILED(hr = HrReadRecipients(kTo, MAPI_TO, contentRecipients_, &count))) return hr;
  // Only an IPM may lack To recipients; for reports and notices an empty run ends the conversion.
  if (kind_ != kKindIpm && count == 0) return E_FAIL;
  if (FAILED(hr = HrReadRecipients(kCc, MAPI_CC, contentRecipients_, &count))) return hr;
  if (FAILED(hr = HrReadRecipients(kBcc, MAPI_BCC, contentRecipients_, &count))) return hr;
  if (FAILED(zel::in::HrExpectBytes(input_, kCrLf))) return E_FAIL;

  if (FAILED(hr = HrReadValue(zel::msgfile::kSubject, kSubject))) return hr;
  if (FAILED(hr = HrReadValue(zel::msgfile::kPriority, kPriority))) return hr;
  if (FAILED(hr = HrReadValue(zel::msgfile::kImportance, kImportance))) return hr;
  if (FAILED(hr = HrReadValue(zel::msgfile::kRrq, kRrq))) return hr;

  // Remembers the position right after the Rrq line, where the header ends.
  return zel::in::HrTell(input_, &headerEnd_);
}

// kind_ is unknown until a match is found, so a refused class never leaves an earlier kind behind.
// "IPM.Note" gives an IPM and "Report.IPM.Note.NDR" a non-delivery report; a mark beyond the 80th
// character is not seen.
HRESULT CInboundConverter::HrSetMessageKind(const char* messageClass) {
  kind_ = kKindUnknown;
  if (messageClass == nullptr) return E_FAIL;
  // Only the first 80 characters decide, upper-cased.
  std::string text(messageClass, std::min(std::strlen(messageClass), kKindClassChars));
  // toupper is undefined for negative values, hence the step through unsigned char for bytes above
  // 7F.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
  auto has = [&](const char* s) { return text.find(s) != std::string::npos; };
  if (!has("IPM")) return E_FAIL;
  // The leading dots keep the marks below apart: ".NDR" does not contain ".DR", nor ".IPNNRN" the
  // text ".IPNRN". The order matters only for a class holding several of them, where the first
  // match wins.
  if (!has("REPORT.")) {
    kind_ = kKindIpm;
  } else if (has(".NDR")) {
    kind_ = kKindNdr;
  } else if (has(".DR")) {
    kind_ = kKindDr;
  } else if (has(".IPNNRN")) {
    kind_ = kKindNonReadNotice;
  } else if (has(".IPNRN")) {
    kind_ = kKindReadNotice;
  }
  // A report class with none of the four marks is refused.
  return kind_ == kKindUnknown ? E_FAIL : S_OK;
}
