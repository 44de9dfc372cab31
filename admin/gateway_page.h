// The gateway settings page ("Options"): the 17 gateway settings of the
// object's block "ZEL3Data", shown, checked and handed back.
//
//   OnInitDialog   the base's, then the 17 controls attached; an object
//                  without a block gets the defaults, handed over at once
//                  as a new block. A block the page could not read is kept:
//                  the page says so and saves nothing over it
//   LoadControls   the settings into the controls, without reporting a
//                  change (the loading flag)
//   SaveData       the controls back into the settings, checked in order;
//                  the first refusal says why and takes the focus to its
//                  edit; then the block handed to the Administrator
//   CommitData     tells the administrator to restart the gateway
//   DoHelp         the help file named after the library
// Typing in an edit or clicking a check box reports the page as changed.
#pragma once

#include "admin/admin_page.h"
#include "admin/value_edit.h"

// The page's template, tab title and block.
constexpr UINT IDD_GATEWAY_PAGE = 129;
constexpr UINT IDS_PAGE_TITLE = 1;
constexpr UINT IDS_BLANK_FIELD = 2;
constexpr UINT IDS_MESSAGES_PER_THREAD = 3;
constexpr UINT IDS_SLEEP_INTERVAL = 4;
constexpr UINT IDS_THREAD_COUNT = 5;
constexpr UINT IDS_RESTART_GATEWAY = 6;
constexpr UINT IDS_BLOCK_UNREADABLE = 7;

// The page's controls.
enum : int {
  IDC_ADDRESS_TYPE = 1019,
  IDC_POSTMASTER_NAME = 1002,
  IDC_POSTMASTER_ADDRESS = 1003,
  IDC_INBOUND = 1017,
  IDC_OUTBOUND = 1018,
  IDC_IN_THREADS = 1008,
  IDC_OUT_THREADS = 1009,
  IDC_IN_BATCH = 1007,
  IDC_OUT_BATCH = 1010,
  IDC_IN_PACING = 1006,
  IDC_OUT_PACING = 1011,
  IDC_IN_POLLING = 1005,
  IDC_OUT_POLLING = 1012,
  IDC_IN_DIRECTORY = 1004,
  IDC_OUT_DIRECTORY = 1013,
  IDC_IN_POINT = 1014,
  IDC_OUT_POINT = 1015,
};

class CGatewayPage : public CAdminPage {
 public:
  CGatewayPage();

  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL SaveData() override;
  BOOL CommitData() override;
  void LoadControls() override;
  BOOL HasHelp() override { return TRUE; }
  void DoHelp() override;

  BOOL StoreNumber(ULONG setting, CValueEdit& edit, ULONG minimum, ULONG maximum, UINT stringId);
  BOOL StoreText(ULONG setting, CValueEdit& edit);

 private:
  void OnFieldChange();
  void OnDirectionClick();

  bool loading_ = false;
  CButton inbound_, outbound_;
  CValueEdit addressType_, postmasterName_, postmasterAddress_, inThreads_, outThreads_, inBatch_, outBatch_, inPacing_,
      outPacing_, inPolling_, outPolling_, inDirectory_, outDirectory_, inPoint_, outPoint_;
};

// The 17 settings an object without a block gets (identifier 0 until the
// page takes them); their texts are filled when the library loads.
SPropValue* GatewayDefaults();
void FillGatewayDefaults();

// The Administrator's pages the gateway's sheet does not show.
BOOL ShowsStandardPage(ULONG pageNumber);
