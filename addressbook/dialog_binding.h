// A dialog window run by an object: the object is handed to the dialog's
// creation, WM_INITDIALOG binds the window to it and calls its Init(window),
// each WM_COMMAND goes to its Command(window, id, code), and WM_DESTROY
// unbinds it.
//
//   BoundDialogProc<T>  the dialog procedure for objects of T
//   CreateBound         makes a modeless dialog from a template run by an
//                       object; nullptr when the object's Init ended it
//                       (its Ended() is true) or the dialog was not made
#pragma once

#include <map>

#include "platform/ui/dialog.h"

namespace zeladdr {

template <class T>
std::map<HWND, T*>& BoundDialogs() {
  static std::map<HWND, T*> bound;
  return bound;
}

template <class T>
INT_PTR BoundDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto& bound = BoundDialogs<T>();
  if (message == WM_INITDIALOG) {
    T* self = reinterpret_cast<T*>(lParam);
    if (self == nullptr) return TRUE;
    bound[window] = self;
    self->Init(window);
    return TRUE;
  }
  auto it = bound.find(window);
  if (it == bound.end()) return FALSE;
  if (message == WM_DESTROY) {
    bound.erase(it);
    return FALSE;
  }
  if (message != WM_COMMAND) return FALSE;
  it->second->Command(window, LOWORD(wParam), HIWORD(wParam));
  return TRUE;
}

template <class T>
HWND CreateBound(HINSTANCE module, const zel::ui::DialogTemplate* dialogTemplate, T* self) {
  HWND window =
      CreateDialogIndirectParamA(module, dialogTemplate, nullptr, &BoundDialogProc<T>, reinterpret_cast<LPARAM>(self));
  if (window != nullptr && self->Ended()) {
    DestroyWindow(window);
    return nullptr;
  }
  return window;
}

}  // namespace zeladdr
