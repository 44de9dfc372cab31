// The property array of an Administrator page and its accessors.
//
// A page holds the values of its settings block as one MAPI buffer (count
// and array; strings in the same buffer or chained to it), reads and
// changes single values by position, and replaces the whole array. The
// page framework (dialog, Administrator host interface, loading and saving
// the block) builds on this class.
//
//   GetStringProp, GetLongProp, GetBoolProp   a value of exactly that type,
//                                             else NULL, -1 or 0
//   SetStringProp, SetLongProp, SetBoolProp   E_INVALIDARG for a bad index or
//                                             text, E_FAIL for another type;
//                                             a failure changes nothing
//   SetProps                                  a copy of a whole array
#pragma once

#include <string>

#include "platform/mapi/types.h"

class CAdminPage {
 public:
  // blockName: the settings block the page edits, or null for none.
  explicit CAdminPage(LPCWSTR blockName);
  virtual ~CAdminPage();
  CAdminPage(const CAdminPage&) = delete;
  CAdminPage& operator=(const CAdminPage&) = delete;

  LPSTR GetStringProp(ULONG index) const;
  LONG GetLongProp(ULONG index) const;
  USHORT GetBoolProp(ULONG index) const;

  // Copies text with its NUL into the value; a longer text gets new space
  // chained to the array (the old space stays with the array).
  HRESULT SetStringProp(ULONG index, LPCSTR text);
  HRESULT SetLongProp(ULONG index, LONG value);
  // Stores the low 16 bits.
  HRESULT SetBoolProp(ULONG index, ULONG value);

  // Replaces the array with a copy of the given one; values with
  // identifier 0 get identifier 1 (in the caller's array, as the copy is
  // packed by the block writer, which refuses identifier 0). Then tells the
  // Administrator that the page changed.
  HRESULT SetProps(ULONG count, LPSPropValue values);

  ULONG ValueCount() const { return cValues_; }
  LPSPropValue Values() const { return lpProps_; }
  const std::u16string& BlockName() const { return blockName_; }
  bool HasBlockName() const { return hasBlockName_; }

 protected:
  // Takes over an array read from a block (count and one MAPI buffer).
  void TakeValues(ULONG count, LPSPropValue values);
  void FreeValues();
  // The Administrator's "page changed" entry; the page framework fills it.
  virtual void OnPropsChanged() {}

 private:
  // The value at index when it exists and is of exactly this type.
  SPropValue* Typed(ULONG index, ULONG type, HRESULT* why) const;

  bool hasBlockName_;
  std::u16string blockName_;
  ULONG cValues_ = 0;
  LPSPropValue lpProps_ = nullptr;
};
