// The base of every Administrator page: a dialog that edits one settings
// block of the object the Administrator shows.
//
// The page holds the block's values as one MAPI buffer (count and array;
// strings in the same buffer or chained to it), reads and changes single
// values by position, and exchanges the whole block with the Administrator:
//
//   LoadExtensionData    the block as the Administrator holds it (entries 0
//                        and 1), read with the gateway's block reader; on
//                        failure the page holds no values
//   SaveExtensionData    the values written as a block and handed to the
//                        Administrator (entry 2)
//   GetStringProp, GetLongProp, GetBoolProp   a value of exactly that type,
//                                             else NULL, -1 or 0
//   SetStringProp, SetLongProp, SetBoolProp   E_INVALIDARG for a bad index or
//                                             text, E_FAIL for another type;
//                                             a failure changes nothing
//   SetProps             a copy of a whole array, then "page changed"
//
// WM_INITDIALOG: the title from the sheet, the Administrator's icon and
// text in controls 1000 and 1001, the block loaded. WM_CHILDACTIVATE: the
// block loaded again and the controls filled (LoadControls).
#pragma once

#include "platform/mapi/types.h"
#include "platform/ui/classlib.h"

class CAdminPage : public CDialog {
 public:
  // blockName: the settings block the page edits (ANSI), or null for none.
  CAdminPage(UINT templateId, UINT tabTitleId, LPCSTR blockName);
  ~CAdminPage() override;

  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The page's own operations, in this order.
  virtual BOOL SaveData();
  virtual BOOL CommitData() { return TRUE; }
  virtual void LoadControls() {}
  virtual BOOL HasHelp();
  virtual void DoHelp();

  HRESULT LoadExtensionData();
  HRESULT SaveExtensionData();
  HRESULT AttachControl(int id, CWnd* control);
  int ShowMessage(LPCSTR text, LPCSTR caption, UINT type);
  int ShowResourceMessage(UINT textId, UINT captionId, UINT type);
  void ReportFieldError(UINT stringId, CWnd* control);

  LPSTR GetStringProp(ULONG index) const;
  LONG GetLongProp(ULONG index) const;
  USHORT GetBoolProp(ULONG index) const;
  // Copies text with its NUL into the value; a longer text gets new space
  // chained to the array (the old space stays with the array).
  HRESULT SetStringProp(ULONG index, LPCSTR text);
  HRESULT SetLongProp(ULONG index, LONG value);
  // Stores the low 16 bits.
  HRESULT SetBoolProp(ULONG index, ULONG value);
  // Values with identifier 0 get identifier 1 (in the caller's array: the
  // block writer refuses identifier 0).
  HRESULT SetProps(ULONG count, LPSPropValue values);

  UINT TabTitleId() const { return tabTitleId_; }
  ULONG ValueCount() const { return cValues_; }
  LPSPropValue Values() const { return lpProps_; }
  bool HasBlockName() const { return lpwszBlockName_ != nullptr; }
  // True after a load found a block at the Administrator that could not be
  // fetched or read (as against there being none).
  bool BlockUnreadable() const { return blockUnreadable_; }
  LPCSTR Title() const { return title_; }

 protected:
  void OnChildActivate();
  // The Administrator's "page changed" entry with the page's window.
  virtual void OnPropsChanged();

 private:
  void FreeValues();
  void FreeBlock();
  // The value at index when it exists and is of exactly this type.
  SPropValue* Typed(ULONG index, ULONG type, HRESULT* why) const;

  CString title_;
  UINT tabTitleId_;
  LPWSTR lpwszBlockName_ = nullptr;
  ULONG cbBlock_ = 0;
  LPBYTE lpBlock_ = nullptr;
  ULONG cValues_ = 0;
  LPSPropValue lpProps_ = nullptr;
  bool blockUnreadable_ = false;
};
