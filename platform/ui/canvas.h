// A screen of character cells, and the painting of windows onto it. The
// terminal face copies a canvas to the terminal; tests read it as text.
//
// How controls look (plain ASCII, so that every terminal shows them):
//   window      a frame of + - | with the caption in its top edge
//   text        as it wraps; the "&" letter underlined
//   icon        (i)
//   edit        [text   ] with the caret; a password edit shows *
//   button      < OK >; the default one <<OK>>
//   check box   [x] text        radio button  (*) text
//   group box   a frame with its caption in the top edge
//   list box    one item a row between bars, > before the selected one,
//               ^ and v in the right bar where more lies above or below
//   combo box   [text    v]; dropped, its list in a frame below it
//   tab control a frame whose top edge holds the titles, the selected one
//               in [ ]
// The focused control is shown in reverse; a disabled one dim.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/layout.h"

namespace zel::ui {

enum CellAttr : unsigned char { kPlain = 0, kReverse = 1, kUnderline = 2, kDim = 4, kBold = 8 };

class Canvas {
 public:
  Canvas(int rows, int cols);
  int Rows() const { return rows_; }
  int Cols() const { return cols_; }
  void Put(int row, int col, char c, unsigned char attr = kPlain);
  // Text from (row, col), cut at maxCols and at the canvas's edge.
  void Text(int row, int col, std::string_view text, int maxCols, unsigned char attr = kPlain);
  void Fill(int row, int col, int rows, int cols, char c);
  void Frame(int row, int col, int rows, int cols);
  char At(int row, int col) const;
  unsigned char AttrAt(int row, int col) const;
  // The screen as text: one line a row, trailing blanks removed.
  std::string Dump() const;

  // Where the terminal's cursor goes (the focused control's caret).
  int cursorRow = -1, cursorCol = -1;

 private:
  int rows_, cols_;
  std::vector<std::string> chars_;
  std::vector<std::vector<unsigned char>> attrs_;
};

// Paints a window and its controls with the frame's top left corner at
// (row, col); the layout's cells are inside the frame. active: the window
// whose focused control places the cursor.
void PaintWindow(Canvas& canvas, const WindowView& view, const Layout& layout, int row, int col, bool active);

// Where a window of this layout stands: centred on the screen.
void CentreOn(const Canvas& canvas, const Layout& layout, int* row, int* col);

}  // namespace zel::ui
