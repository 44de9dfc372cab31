// Painting windows onto a canvas of cells.
#include "platform/ui/canvas.h"

#include <algorithm>

namespace zel::ui {

// Draws windows as characters and attributes in two grids of equal size. PaintWindow clears and
// frames an area, then sends the controls through PaintControl in two passes and lays dropped
// combo lists on top. The painters reach the grids through Put, directly or by way of Text, Fill
// and Frame, so clipping is done in one place. The focused control's painter leaves the cursor
// position in the canvas, which PaintWindow resets first for an active window. Negative sizes
// become an empty canvas.
Canvas::Canvas(int rows, int cols)
    : rows_(std::max(rows, 0)),
      cols_(std::max(cols, 0)),
      chars_(static_cast<size_t>(rows_), std::string(static_cast<size_t>(cols_), ' ')),
      attrs_(static_cast<size_t>(rows_), std::vector<unsigned char>(static_cast<size_t>(cols_), kPlain)) {}

// Cells outside the canvas are dropped silently, so callers may paint partly off screen, also at
// negative positions, without checking.
void Canvas::Put(int row, int col, char c, unsigned char attr) {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return;
  chars_[static_cast<size_t>(row)][static_cast<size_t>(col)] = c;
  attrs_[static_cast<size_t>(row)][static_cast<size_t>(col)] = attr;
}

// A zero or negative maxCols draws nothing; callers rely on this when their computed room has run
// out.
void Canvas::Text(int row, int col, std::string_view text, int maxCols, unsigned char attr) {
  for (int i = 0; i < static_cast<int>(text.size()) && i < maxCols; ++i)
    Put(row, col + i, text[static_cast<size_t>(i)], attr);
}

void Canvas::Fill(int row, int col, int rows, int cols, char c) {
  for (int r = row; r < row + rows; ++r)
    for (int k = col; k < col + cols; ++k) Put(r, k, c);
}

// Needs two rows and two columns for its corners. The edge loops leave the corners out: with 3
// rows and 5 columns each horizontal edge gets three dashes, each side one bar. The inside is not
// cleared.
void Canvas::Frame(int row, int col, int rows, int cols) {
  if (rows < 2 || cols < 2) return;
  for (int k = col + 1; k < col + cols - 1; ++k) {
    Put(row, k, '-');
    Put(row + rows - 1, k, '-');
  }
  for (int r = row + 1; r < row + rows - 1; ++r) {
    Put(r, col, '|');
    Put(r, col + cols - 1, '|');
  }
  for (int r : {row, row + rows - 1}) {
    Put(r, col, '+');
    Put(r, col + cols - 1, '+');
  }
}

char Canvas::At(int row, int col) const {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return ' ';
  return chars_[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

unsigned char Canvas::AttrAt(int row, int col) const {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return kPlain;
  return attrs_[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

std::string Canvas::Dump() const {
  std::string out;
  for (const auto& line : chars_) {
    // A row of blanks gives npos and adds just its newline, so the number of lines equals the
    // number of rows.
    size_t end = line.find_last_not_of(' ');
    out.append(line, 0, end == std::string::npos ? 0 : end + 1);
    out.push_back('\n');
  }
  return out;
}

namespace {

// Callers mask the result with kDim for brackets and boxes, so that focus reverses the label or
// text but not its decoration.
unsigned char AttrOf(const ControlView& c) {
  unsigned char a = kPlain;
  if (c.focused) a |= kReverse;
  if (!c.enabled) a |= kDim;
  return a;
}

// A label with its "&" letter underlined.
void Label(Canvas& canvas, int row, int col, std::string_view text, int maxCols, unsigned char attr) {
  int mnemonic = -1;
  std::string plain = PlainLabel(text, &mnemonic);
  canvas.Text(row, col, plain, maxCols, attr);
  // A letter cut off by maxCols gets no underline; otherwise the Put would write into a cell
  // beyond the label's room.
  if (mnemonic >= 0 && mnemonic < maxCols)
    canvas.Put(row, col + mnemonic, plain[static_cast<size_t>(mnemonic)],
               static_cast<unsigned char>(attr | kUnderline));
}

// How far a one-row text may run: up to the next control to its right on
// that row, or the frame around it, or the window's edge.
int RoomRight(const WindowView& view, const Layout& layout, size_t i) {
  const CellRect& me = layout.cells[i];
  int limit = layout.cols;
  for (size_t j = 0; j < view.controls.size(); ++j) {
    if (j == i) continue;
    const CellRect& o = layout.cells[j];
    bool framed = view.controls[j].kind == ControlKind::GroupBox || view.controls[j].kind == ControlKind::Tab;
    // Controls that do not cover this row cannot limit the text.
    if (me.row < o.row || me.row >= o.row + o.rows) continue;
    if (framed) {
      int right = o.col + o.cols - 1;  // the frame's right edge
      // Standing inside the frame, the text stops before its right edge; a frame that starts
      // further right stops it at its left edge instead.
      if (o.col < me.col && me.col < right) limit = std::min(limit, right);
      if (o.col > me.col) limit = std::min(limit, o.col);
    } else if (o.col > me.col) {
      limit = std::min(limit, o.col);
    }
  }
  // The control's own width is the least it gets, even if a neighbour overlaps it. A label at
  // column 2, 10 wide, with its next neighbour at column 20, may use 18 cells.
  return std::max(limit - me.col, me.cols);
}

void PaintEdit(Canvas& canvas, const ControlView& c, int row, int col, int cols, bool active) {
  const int inner = std::max(cols - 2, 1);
  // One star per character keeps the length, so caret and selection positions still fit.
  std::string shown = c.style & ES_PASSWORD ? std::string(c.text.size(), '*') : c.text;
  const int caret = static_cast<int>(std::min<size_t>(c.selEnd, shown.size()));
  // Scrolls just far enough to keep the caret in the last cell. With 12 columns inner is 10: a
  // caret at 9 needs no scrolling, one at 15 gives offset 6 and lands in cell 9.
  const int offset = caret >= inner ? caret - inner + 1 : 0;
  canvas.Put(row, col, '[', AttrOf(c) & kDim);
  canvas.Put(row, col + inner + 1, ']', AttrOf(c) & kDim);
  for (int k = 0; k < inner; ++k) {
    int at = offset + k;
    char ch = at < static_cast<int>(shown.size()) ? shown[static_cast<size_t>(at)] : ' ';
    // The selection is half open: selEnd itself is not included, so equal ends mark nothing.
    bool selected = c.focused && at >= static_cast<int>(c.selStart) && at < static_cast<int>(c.selEnd);
    unsigned char a = static_cast<unsigned char>((c.enabled ? kUnderline : kDim) | (selected ? kReverse : kPlain));
    canvas.Put(row, col + 1 + k, ch, a);
  }
  if (c.focused && active) {
    canvas.cursorRow = row;
    canvas.cursorCol = col + 1 + caret - offset;
  }
}

// Each row between bars; the right bar shows ^ and v where more lies above
// or below.
void PaintList(Canvas& canvas, const ControlView& c, int row, int col, int rows, int cols) {
  const int count = static_cast<int>(c.items.size());
  const unsigned char plain = c.enabled ? kPlain : kDim;
  for (int r = 0; r < rows; ++r) {
    int index = c.top + r;
    // The count test keeps a stale current, past the end of the items, from being marked on an
    // empty row.
    bool current = index == c.current && index < count;
    unsigned char a = current ? static_cast<unsigned char>((c.focused ? kReverse : kBold) | plain) : plain;
    canvas.Fill(row + r, col, 1, cols, ' ');
    canvas.Put(row + r, col, '|', plain);
    canvas.Put(row + r, col + 1, current ? '>' : ' ', a);
    // Three columns go to the two bars and the marker.
    if (index < count) canvas.Text(row + r, col + 2, c.items[static_cast<size_t>(index)], cols - 3, a);
    char bar = '|';
    if (r == 0 && c.top > 0) bar = '^';
    // With top 2, 5 rows and 10 items, rows show items 2 to 6, so the first bar is ^ and the last
    // v. In a list one row high v wins, being tested last.
    if (r == rows - 1 && c.top + rows < count) bar = 'v';
    canvas.Put(row + r, col + cols - 1, bar, plain);
  }
  if (c.focused) {
    canvas.cursorRow = row + std::clamp(c.current - c.top, 0, rows - 1);
    canvas.cursorCol = col + 1;
  }
}

void PaintTabs(Canvas& canvas, const ControlView& c, int row, int col, int rows, int cols) {
  canvas.Frame(row, col, rows, cols);
  int at = col + 2;
  for (size_t i = 0; i < c.items.size(); ++i) {
    bool selected = static_cast<int>(i) == c.current;
    std::string title = PlainLabel(c.items[i]);
    // Both forms are two cells wider than the title, so selecting another tab does not shift the
    // titles.
    std::string shown = selected ? "[" + title + "]" : " " + title + " ";
    unsigned char a = selected && c.focused ? kReverse : selected ? kBold : kPlain;
    // The room ends before the frame's right corner; a title starting beyond it gets zero or less
    // and is not drawn.
    canvas.Text(row, at, shown, col + cols - 1 - at, a);
    if (selected && c.focused) {
      canvas.cursorRow = row;
      canvas.cursorCol = at + 1;
    }
    at += static_cast<int>(shown.size()) + 1;
  }
}

void PaintDropped(Canvas& canvas, const ControlView& c, int row, int col, int cols, int screenRows) {
  const int count = static_cast<int>(c.items.size());
  // A height of 48 units gives 48 / 8 - 1 = 5 rows, cut to 3 when there are three items. An empty
  // list still gets one blank row.
  int shown = std::clamp(static_cast<int>((c.units.bottom - c.units.top) / 8) - 1, 1, std::max(count, 1));
  // Scrolls so that the current item is the last visible one: with 5 rows and current 7 the list
  // starts at item 3.
  int top = c.current >= shown ? c.current - shown + 1 : 0;
  int frameRow = row + 1;
  // If the frame would pass the bottom of the screen it goes above, its lower edge on the row just
  // over the combo box, but not above row 0.
  if (frameRow + shown + 2 > screenRows) frameRow = std::max(0, row - shown - 2);
  canvas.Fill(frameRow, col, shown + 2, cols, ' ');
  canvas.Frame(frameRow, col, shown + 2, cols);
  for (int r = 0; r < shown && top + r < count; ++r) {
    bool current = top + r == c.current;
    canvas.Put(frameRow + 1 + r, col + 1, current ? '>' : ' ', current ? kReverse : kPlain);
    canvas.Text(frameRow + 1 + r, col + 2, c.items[static_cast<size_t>(top + r)], cols - 3,
                current ? kReverse : kPlain);
    if (current) {
      canvas.cursorRow = frameRow + 1 + r;
      canvas.cursorCol = col + 1;
    }
  }
}

void PaintControl(Canvas& canvas, const WindowView& view, const Layout& layout, size_t i, int top, int left,
                  bool active) {
  const ControlView& c = view.controls[i];
  const CellRect& cell = layout.cells[i];
  // top and left are the first cell inside the window's frame, because layout cells are counted
  // from there.
  const int row = top + cell.row, col = left + cell.col;
  const unsigned char a = AttrOf(c);
  switch (c.kind) {
    case ControlKind::Static: {
      if (cell.rows == 1) {
        Label(canvas, row, col, c.text, RoomRight(view, layout, i), c.enabled ? kPlain : kDim);
        break;
      }
      // A text of several rows wraps within its own cells and loses the underline; lines beyond
      // its height are cut.
      auto lines = WrapText(PlainLabel(c.text), cell.cols);
      for (int r = 0; r < cell.rows && r < static_cast<int>(lines.size()); ++r)
        canvas.Text(row + r, col, lines[static_cast<size_t>(r)], cell.cols, c.enabled ? kPlain : kDim);
      break;
    }
    case ControlKind::Icon:
      canvas.Text(row, col, "(i)", cell.cols + 2);
      break;
    case ControlKind::Edit:
      PaintEdit(canvas, c, row, col, cell.cols, active);
      return;
    case ControlKind::Button:
    case ControlKind::DefaultButton: {
      const std::string plain = PlainLabel(c.text);
      const bool isDefault = c.kind == ControlKind::DefaultButton;
      // A label wider than its button runs on into free cells, never past
      // the window's edge.
      const int room = RoomRight(view, layout, i);
      // The four extra cells are the two-character brackets on each side. "OK" takes 6 cells, and
      // in a button 14 wide starts 4 cells in. When room is short the label shrinks and the
      // brackets stay.
      const int width = std::min(static_cast<int>(plain.size()) + 4, room);
      const int at = col + std::max(0, (cell.cols - width) / 2);
      const int label = std::max(width - 4, 0);
      canvas.Text(row, at, isDefault ? "<<" : "< ", 2, a & kDim);
      Label(canvas, row, at + 2, c.text, label, a);
      canvas.Text(row, at + 2 + label, isDefault ? ">>" : " >", 2, a & kDim);
      if (c.focused && active) {
        canvas.cursorRow = row;
        canvas.cursorCol = at + 2;
      }
      return;
    }
    case ControlKind::CheckBox:
    case ControlKind::RadioButton: {
      bool radio = c.kind == ControlKind::RadioButton;
      std::string box = radio ? (c.check ? "(*)" : "( )") : (c.check ? "[x]" : "[ ]");
      canvas.Text(row, col, box, 3, a & kDim);
      // The box and a blank take the first four cells, so the label's room is four less.
      Label(canvas, row, col + 4, c.text, RoomRight(view, layout, i) - 4, a);
      if (c.focused && active) {
        canvas.cursorRow = row;
        canvas.cursorCol = col + 1;
      }
      return;
    }
    case ControlKind::GroupBox:
      canvas.Frame(row, col, cell.rows, cell.cols);
      if (!c.text.empty()) {
        canvas.Put(row, col + 2, ' ');
        Label(canvas, row, col + 3, c.text, cell.cols - 6, c.enabled ? kPlain : kDim);
        canvas.Put(row, col + 3 + static_cast<int>(std::min<size_t>(PlainLabel(c.text).size(), cell.cols - 6)), ' ');
      }
      break;
    case ControlKind::ListBox:
      PaintList(canvas, c, row, col, cell.rows, cell.cols);
      break;
    case ControlKind::ComboBox: {
      const int inner = std::max(cell.cols - 3, 1);
      canvas.Put(row, col, '[', a & kDim);
      // Underlines the whole field first, so that the cells after a short text still show as part
      // of it.
      canvas.Text(row, col + 1, std::string(static_cast<size_t>(inner), ' '), inner, kUnderline);
      int caret = static_cast<int>(std::min<size_t>(c.selEnd, c.text.size()));
      int offset = caret >= inner ? caret - inner + 1 : 0;
      // Scrolls as PaintEdit does. The start is held to the text's length because substr throws
      // when it lies beyond the end.
      canvas.Text(row, col + 1, std::string_view(c.text).substr(std::min<size_t>(offset, c.text.size())), inner,
                  static_cast<unsigned char>(a | kUnderline));
      canvas.Put(row, col + 1 + inner, 'v', a & kDim);
      canvas.Put(row, col + 2 + inner, ']', a & kDim);
      if (c.focused && active) {
        canvas.cursorRow = row;
        // A drop-down list has no editable text, so its cursor rests on the first cell rather than
        // at a caret.
        canvas.cursorCol = col + 1 + ((c.style & 0x3) == CBS_DROPDOWNLIST ? 0 : caret - offset);
      }
      break;
    }
    case ControlKind::Tab:
      PaintTabs(canvas, c, row, col, cell.rows, cell.cols);
      break;
  }
  // Fallback for focused kinds that broke out of the switch without placing the cursor, such as an
  // icon; it depends on PaintWindow having reset the row to -1.
  if (c.focused && active && canvas.cursorRow < 0) {
    canvas.cursorRow = row;
    canvas.cursorCol = col;
  }
}

}  // namespace

void PaintWindow(Canvas& canvas, const WindowView& view, const Layout& layout, int row, int col, bool active) {
  // The layout counts inner cells only, so the frame adds two each way. Clearing first hides
  // whatever lay under the window.
  canvas.Fill(row, col, layout.rows + 2, layout.cols + 2, ' ');
  canvas.Frame(row, col, layout.rows + 2, layout.cols + 2);
  if (!view.caption.empty()) {
    canvas.Put(row, col + 2, ' ');
    // The limit leaves room for the blank after the caption and a piece of the edge: with 20 inner
    // columns a long caption is cut to 16.
    canvas.Text(row, col + 3, view.caption, layout.cols - 4, kBold);
    canvas.Put(row, col + 3 + std::min(static_cast<int>(view.caption.size()), layout.cols - 4), ' ');
  }
  // Forgets a cursor left by a window painted earlier; an inactive window leaves it as it is.
  if (active) canvas.cursorRow = canvas.cursorCol = -1;
  // Frames first, so that what stands inside them is painted over them.
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < view.controls.size(); ++i) {
      bool framed = view.controls[i].kind == ControlKind::GroupBox || view.controls[i].kind == ControlKind::Tab;
      if (framed == (pass == 0)) PaintControl(canvas, view, layout, i, row + 1, col + 1, active);
    }
  // Done after both passes, so an open list covers the controls below it. It is measured against
  // the canvas's rows, not the window's, and may hang out over the frame.
  for (size_t i = 0; i < view.controls.size(); ++i)
    if (view.controls[i].kind == ControlKind::ComboBox && view.controls[i].dropped) {
      const CellRect& cell = layout.cells[i];
      PaintDropped(canvas, view.controls[i], row + 1 + cell.row, col + 1 + cell.col, cell.cols, canvas.Rows());
    }
}

// On 24 rows a layout of 10 starts at row 6, since the frame takes two. A window larger than the
// canvas starts at 0, so its top left corner stays visible.
void CentreOn(const Canvas& canvas, const Layout& layout, int* row, int* col) {
  *row = std::max(0, (canvas.Rows() - layout.rows - 2) / 2);
  *col = std::max(0, (canvas.Cols() - layout.cols - 2) / 2);
}

}  // namespace zel::ui
