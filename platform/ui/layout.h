// Where a window's controls stand on a grid of character cells.
//
// A dialog unit is a quarter of a cell across and an eighth of one down (a
// form laid out in pixels: 8 by 16 pixels a cell). Across, that mapping is
// kept as it is. Down, the controls are gathered into lines (what stands at
// nearly the same height and side by side), and the lines are given rows
// in order, each below whatever stands above it in its columns:
//
//   Proportional  a line's row is where its height in dialog units puts it
//   Spaced        one blank row where a gap of at least two lines was
//   Dense         no blank rows
//
// A list box keeps a row for each eight units of its height, a text as many
// rows as its words wrap into (up to its height), a group box and a tab
// control a row for their top and bottom edges; every other control takes
// one row. LayOutToFit takes the roomiest of the three that fits.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/view.h"

namespace zel::ui {

struct CellRect {
  int row = 0;
  int col = 0;
  int rows = 1;
  int cols = 1;
};

enum class Spacing { Proportional, Spaced, Dense };

struct Layout {
  int rows = 0;  // inside the frame
  int cols = 0;
  std::vector<CellRect> cells;  // one per control of the view, in its order
  bool fits = true;
};

Layout LayOut(const WindowView& view, Spacing spacing);
// The frame takes one row and one column on each side.
Layout LayOutToFit(const WindowView& view, int screenRows, int screenCols);

// A label without its '&' marks; *mnemonic the index of the marked letter
// in the result, or -1.
std::string PlainLabel(std::string_view text, int* mnemonic = nullptr);
// Words wrapped into lines of at most width characters ("\n" breaks).
std::vector<std::string> WrapText(std::string_view text, int width);

}  // namespace zel::ui
