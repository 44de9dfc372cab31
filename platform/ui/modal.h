// Modal loops and the two faces that serve them.
//
// One engine, two faces: headless (tests and scripted runs; nothing is
// drawn, a user callback acts) and terminal (a person; see terminal.h).
//
//   ActiveFace          chosen once per process: the setting ZEL_UI_FACE
//                       ("terminal" or "headless"), else the terminal face
//                       when standard input and output are both terminals
//   SetHeadlessUser     the headless face's user, called once a turn with
//                       the window that has the user's attention; it acts
//                       through user.h and answers false when it has
//                       nothing more to do
//   RunModalLoop        dispatches the thread's messages and gives the user
//                       turns until the dialog is ended or destroyed;
//                       returns its EndDialog result, or -1 (last error
//                       ERROR_CANCELLED) when no user is there to act
//   UserTurn            one turn of the face's user on a window
//   DialogBoxParamA /   a dialog made, run modally and destroyed; the
//   DialogBoxIndirectParamA   result, or -1
//   AttentionStack      the windows of the running modal loops, innermost
//                       last: the face draws them and the last gets the keys
#pragma once

#include <functional>
#include <vector>

#include "platform/ui/dialog.h"

constexpr DWORD ERROR_CANCELLED = 1223;

namespace zel::ui {

enum class FaceKind { Headless, Terminal };

// What a face does for the engine. The terminal face registers itself.
class Face {
 public:
  virtual ~Face() = default;
  // One turn on the window: show the windows, let the user act once.
  // False when the user can act no more (end of input).
  virtual bool Turn(HWND window) = 0;
  // A message box shown and answered; the answer (IDOK...).
  virtual int MessageBox(HWND owner, const char* text, const char* caption, UINT type) = 0;
  // Help asked for: shown as the face can.
  virtual void Help(HWND window, const char* file) = 0;
};

FaceKind ActiveFace();
// The face chosen by the setting or the terminals; tests may force one.
void ForceFace(FaceKind kind);
// The terminal face, when this build has one (it registers itself).
Face* TerminalFace();
void RegisterTerminalFace(Face* face);

using HeadlessUser = std::function<bool(HWND window)>;
void SetHeadlessUser(HeadlessUser user);

bool UserTurn(HWND window);
INT_PTR RunModalLoop(HWND dialog);
std::vector<HWND> AttentionStack();

// Dispatches every message waiting in the thread's queue; a WM_QUIT is left
// for the program's own loop.
void PumpMessages();

}  // namespace zel::ui

INT_PTR DialogBoxParamA(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param);
INT_PTR DialogBoxIndirectParamA(HINSTANCE module, const zel::ui::DialogTemplate* dialogTemplate, HWND parent,
                                DLGPROC proc, LPARAM param);
