// The gateway settings page.
#include "admin/gateway_page.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "admin/extension_globals.h"
#include "admin/localized.h"
#include "gateway/settings_block.h"
#include "platform/mapi/prop_values.h"
#include "platform/ui/message_box.h"
#include "platform/win32/module.h"

namespace {

// Edits the gateway's settings as one array of values at fixed positions, which the defaults, the
// controls and the save code share through the kSetting indexes. Opening the page attaches the
// controls and stores the defaults when the object has no block. Activation fills the controls
// from the values; SaveData checks the fields, writes them into the values and hands the block
// over. FillGatewayDefaults must run before a page needs the defaults, since their array starts
// out zeroed.
constexpr ULONG kMaxThreads = 20;
constexpr ULONG kMaxPacing = 300000;  // five minutes
constexpr ULONG kMaxBatch = 0xFFFFFFFF;
constexpr LONG kNotification = -1;
constexpr ULONG kHiddenPages[] = {3022, 3063, 3067, 4008, 4011};
constexpr size_t kPathLimit = 260;

SPropValue g_defaults[kGatewaySettingCount];

// The tag has identifier 0 here; SetProps changes it to 1 before the values are copied and
// written.
SPropValue Long(LONG v) { return zel::mapi::LongValue(PROP_TAG(PT_LONG, 0), v); }

}  // namespace

SPropValue* GatewayDefaults() { return g_defaults; }

void FillGatewayDefaults() {
  static const char* const kTexts[] = {"addrtype", "System Administrator", "sysadmin", "\\in", "\\out", "inbound",
                                       "outbound"};
  for (ULONG i : {kSettingInboundEnabled, kSettingOutboundEnabled}) {
    g_defaults[i] = SPropValue{};
    g_defaults[i].ulPropTag = PROP_TAG(PT_BOOLEAN, 0);
    g_defaults[i].Value.b = TRUE;
  }
  const LONG numbers[] = {4, 4, 1, 1, 0, 0, kNotification, kNotification};
  // Relies on eight positions in a row, inbound before outbound in each pair: 4 and 4 threads, 1
  // and 1 for the batch, 0 and 0 for pacing, -1 and -1 for polling.
  for (ULONG i = 0; i < 8; ++i) g_defaults[kSettingInboundThreads + i] = Long(numbers[i]);
  for (ULONG i = 0; i < 7; ++i) {
    g_defaults[kSettingAddressType + i] = SPropValue{};
    g_defaults[kSettingAddressType + i].ulPropTag = PROP_TAG(PT_STRING8, 0);
    // Nothing may write through this pointer, as it leads to a literal. Pages edit the copy that
    // SetProps makes.
    g_defaults[kSettingAddressType + i].Value.lpszA = const_cast<LPSTR>(kTexts[i]);
  }
}

BOOL ShowsStandardPage(ULONG pageNumber) {
  // Only listed numbers are hidden: 3022 gives FALSE, 3023 gives TRUE.
  return std::find(std::begin(kHiddenPages), std::end(kHiddenPages), pageNumber) == std::end(kHiddenPages) ? TRUE
                                                                                                           : FALSE;
}

CGatewayPage::CGatewayPage() : CAdminPage(IDD_GATEWAY_PAGE, IDS_PAGE_TITLE, "ZEL3Data") {}

BOOL CGatewayPage::OnInitDialog() {
  CAdminPage::OnInitDialog();
  struct {
    int id;
    CWnd* control;
  } const controls[] = {
      {IDC_INBOUND, &inbound_},
      {IDC_OUTBOUND, &outbound_},
      {IDC_ADDRESS_TYPE, &addressType_},
      {IDC_POSTMASTER_NAME, &postmasterName_},
      {IDC_POSTMASTER_ADDRESS, &postmasterAddress_},
      {IDC_IN_THREADS, &inThreads_},
      {IDC_OUT_THREADS, &outThreads_},
      {IDC_IN_BATCH, &inBatch_},
      {IDC_OUT_BATCH, &outBatch_},
      {IDC_IN_PACING, &inPacing_},
      {IDC_OUT_PACING, &outPacing_},
      {IDC_IN_POLLING, &inPolling_},
      {IDC_OUT_POLLING, &outPolling_},
      {IDC_IN_DIRECTORY, &inDirectory_},
      {IDC_OUT_DIRECTORY, &outDirectory_},
      {IDC_IN_POINT, &inPoint_},
      {IDC_OUT_POINT, &outPoint_},
  };
  // A control that cannot be attached ends the set-up here, before any defaults are stored.
  for (const auto& c : controls)
    if (FAILED(AttachControl(c.id, c.control))) return TRUE;
  // The base class has just tried to load the block, so an empty array means there was none or it
  // could not be had.
  if (ValueCount() == 0) {
    if (BlockUnreadable()) {
      // The object has a block this page cannot read: defaults handed
      // over now would replace it as if there had been none.
      ShowResourceMessage(IDS_BLOCK_UNREADABLE, 0, MB_OK | MB_ICONEXCLAMATION);
    } else if (SUCCEEDED(SetProps(kGatewaySettingCount, GatewayDefaults()))) {
      // The base version is called on purpose: the page's own SaveData would read controls that
      // LoadControls has not filled yet.
      CAdminPage::SaveData();
    }
  }
  return TRUE;
}

BOOL CGatewayPage::OnCommand(WPARAM wParam, LPARAM) {
  const int id = LOWORD(wParam);
  const WORD code = HIWORD(wParam);
  if (code == EN_CHANGE && ((id >= 1002 && id <= 1015) || id == IDC_ADDRESS_TYPE)) {
    OnFieldChange();
    return TRUE;
  }
  if (code == BN_CLICKED && (id == IDC_INBOUND || id == IDC_OUTBOUND)) {
    OnDirectionClick();
    return TRUE;
  }
  return FALSE;
}

void CGatewayPage::OnFieldChange() {
  // Setting an edit's text in LoadControls also raises EN_CHANGE. Without the flag, merely showing
  // the page would mark it as changed.
  if (!loading_) OnPropsChanged();
}

void CGatewayPage::OnDirectionClick() {
  if (!loading_) OnPropsChanged();
}

void CGatewayPage::LoadControls() {
  loading_ = true;
  inbound_.SetCheck(GetBoolProp(kSettingInboundEnabled));
  outbound_.SetCheck(GetBoolProp(kSettingOutboundEnabled));
  CValueEdit* numbers[] = {&inThreads_, &outThreads_, &inBatch_, &outBatch_, &inPacing_, &outPacing_};
  for (ULONG i = 0; i < 6; ++i) {
    CString text;
    // Shown unsigned, so a large batch count held as a negative LONG comes back whole: -1 prints
    // as 4294967295, the value of kMaxBatch. The cast to ULONG comes first to avoid sign extension
    // where unsigned long is wider.
    CStringPrintf(text, "%lu", static_cast<unsigned long>(static_cast<ULONG>(GetLongProp(kSettingInboundThreads + i))));
    numbers[i]->SetWindowText(text);
  }
  CValueEdit* polling[] = {&inPolling_, &outPolling_};
  for (ULONG i = 0; i < 2; ++i) {
    LONG value = GetLongProp(kSettingInboundIdle + i);
    CString text;
    if (value == kNotification)
      text = "NOTIFICATION";
    else
      CStringPrintf(text, "%lu", static_cast<unsigned long>(static_cast<ULONG>(value)));
    polling[i]->SetWindowText(text);
  }
  CValueEdit* texts[] = {&addressType_,  &postmasterName_, &postmasterAddress_, &inDirectory_,
                         &outDirectory_, &inPoint_,        &outPoint_};
  for (ULONG i = 0; i < 7; ++i) {
    // A missing value or one of another type gives null and is shown as an empty field.
    LPSTR value = GetStringProp(kSettingAddressType + i);
    texts[i]->SetWindowText(value ? value : "");
  }
  loading_ = false;
}

BOOL CGatewayPage::StoreNumber(ULONG setting, CValueEdit& edit, ULONG minimum, ULONG maximum, UINT stringId) {
  ULONG v = edit.GetUnsigned();
  // A number in range can still fail when the value has another type; that returns FALSE with no
  // message, as the message is for range errors.
  if (minimum <= v && v <= maximum) return SUCCEEDED(SetLongProp(setting, static_cast<LONG>(v))) ? TRUE : FALSE;
  ReportFieldError(stringId, &edit);
  return FALSE;
}

BOOL CGatewayPage::StoreText(ULONG setting, CValueEdit& edit) {
  CString text = edit.GetText();
  // No text setting may be blank: the save stops at the first empty field and puts the focus
  // there.
  if (text.GetLength() == 0) {
    ReportFieldError(IDS_BLANK_FIELD, &edit);
    return FALSE;
  }
  return SUCCEEDED(SetStringProp(setting, text)) ? TRUE : FALSE;
}

BOOL CGatewayPage::SaveData() {
  // Comes first because with no values the setters below would fail without telling the user why.
  if (ValueCount() == 0 && BlockUnreadable()) {
    // Nothing read, nothing to save: the object keeps its block.
    ShowResourceMessage(IDS_BLOCK_UNREADABLE, 0, MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
  }
  if (FAILED(SetBoolProp(kSettingInboundEnabled, static_cast<ULONG>(inbound_.GetCheck()))) ||
      FAILED(SetBoolProp(kSettingOutboundEnabled, static_cast<ULONG>(outbound_.GetCheck()))))
    return FALSE;
  // Fields are stored one by one, so a refusal leaves the earlier ones changed in the page's
  // array, while the Administrator's block stays as it was.
  if (!StoreNumber(kSettingInboundThreads, inThreads_, 1, kMaxThreads, IDS_THREAD_COUNT) ||
      !StoreNumber(kSettingOutboundThreads, outThreads_, 1, kMaxThreads, IDS_THREAD_COUNT) ||
      !StoreNumber(kSettingInboundBatch, inBatch_, 1, kMaxBatch, IDS_MESSAGES_PER_THREAD) ||
      !StoreNumber(kSettingOutboundBatch, outBatch_, 1, kMaxBatch, IDS_MESSAGES_PER_THREAD) ||
      !StoreNumber(kSettingInboundPacing, inPacing_, 0, kMaxPacing, IDS_SLEEP_INTERVAL) ||
      !StoreNumber(kSettingOutboundPacing, outPacing_, 0, kMaxPacing, IDS_SLEEP_INTERVAL))
    return FALSE;
  CValueEdit* polling[] = {&inPolling_, &outPolling_};
  for (ULONG i = 0; i < 2; ++i) {
    ULONG v = polling[i]->GetUnsigned();
    // A field that reads as 0 is stored as -1, which LoadControls shows as NOTIFICATION; 30 is
    // stored as 30.
    if (FAILED(SetLongProp(kSettingInboundIdle + i, v == 0 ? kNotification : static_cast<LONG>(v)))) return FALSE;
  }
  // The order must match the text positions from kSettingAddressType on, as in LoadControls and
  // FillGatewayDefaults.
  CValueEdit* texts[] = {&addressType_,  &postmasterName_, &postmasterAddress_, &inDirectory_,
                         &outDirectory_, &inPoint_,        &outPoint_};
  for (ULONG i = 0; i < 7; ++i)
    if (!StoreText(kSettingAddressType + i, *texts[i])) return FALSE;
  // Reached only when each field was accepted, so the Administrator never gets a half-checked set
  // from this method.
  return CAdminPage::SaveData();
}

BOOL CGatewayPage::CommitData() {
  // Nothing is stored here; handing the block over is the work of SaveData.
  ShowResourceMessage(IDS_RESTART_GATEWAY, 0, MB_OK);
  return TRUE;
}

void CGatewayPage::DoHelp() {
  char path[kPathLimit + 1] = {};
  // The buffer is zeroed and one byte longer than the limit passed, so the path ends in a NUL even
  // at full length.
  DWORD n = GetModuleFileNameA(ExtensionInstance(), path, kPathLimit);
  if (n == 0 || n > kPathLimit) return;
  std::string file(path, n);
  // The library's extension gives way to ".HLP": ".DLL" on the platform,
  // ".so" for a library built on this host.
  auto endsWith = [&](const char* suffix) {
    size_t k = std::strlen(suffix);
    if (file.size() < k) return false;
    // Compares the last characters without regard to case, so ".dll" matches ".DLL" too.
    for (size_t i = 0; i < k; ++i)
      if (std::toupper(static_cast<unsigned char>(file[file.size() - k + i])) !=
          std::toupper(static_cast<unsigned char>(suffix[i])))
        return false;
    return true;
  };
  if (endsWith(".DLL"))
    file.replace(file.size() - 4, 4, ".HLP");
  else if (endsWith(".so"))
    file.replace(file.size() - 3, 3, ".HLP");
  else
    return;
  WinHelp(m_hWnd, file.c_str(), HELP_CONTENTS, 0);
}
