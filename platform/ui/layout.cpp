// Dialog units to character cells.
#include "platform/ui/layout.h"

#include <algorithm>

namespace zel::ui {
namespace {

constexpr int kUnitsAcross = 4;  // dialog units a column
constexpr int kUnitsDown = 8;    // dialog units a row
// Anchors 4 units apart can share a line, anchors 5 apart cannot.
constexpr int kSameLine = 5;     // units within which controls share a line
constexpr int kGap = 14;         // units of gap that keep a blank row when spaced

// A framed control is laid out as two separate one-row entries, so that the lines of its contents
// can take the rows between them.
enum class Part { Body, TopEdge, BottomEdge };

struct Entry {
  size_t control;
  Part part;
  int anchor;  // units down to the middle of its first row
  // Half-open range: col1 is the first column past the control.
  int col0, col1;
  int height;
};

// A pixel form counts in half pixels: 8 x 16 pixels is then 4 x 8 units.
RECT Units(const WindowView& view, const RECT& r) {
  if (!view.pixels) return r;
  return RECT{r.left / 2, r.top / 2, r.right / 2, r.bottom / 2};
}

bool Framed(ControlKind kind) { return kind == ControlKind::GroupBox || kind == ControlKind::Tab; }

// Rows for a control without a frame. A list box rounds down and a text's limit rounds to nearest:
// 20 units allow a list 2 rows and a text up to 3. cols must be the width the text is drawn at, as
// it decides the wrapping.
int BodyHeight(const ControlView& c, const RECT& u, int cols) {
  int tall = std::max<int>(1, (u.bottom - u.top + kUnitsDown / 2) / kUnitsDown);
  switch (c.kind) {
    case ControlKind::ListBox:
      return std::max<int>(1, (u.bottom - u.top) / kUnitsDown);
    case ControlKind::Static:
      return std::clamp(static_cast<int>(WrapText(PlainLabel(c.text), cols).size()), 1, tall);
    default:
      return 1;
  }
}

// Controls that only touch, such as columns 0-5 and 5-9, do not overlap and may share a line.
bool Overlap(const Entry& a, const Entry& b) { return a.col0 < b.col1 && b.col0 < a.col1; }

}  // namespace

// "Save &As" gives "Save As" with mnemonic 5. "&&" gives a plain '&' and marks nothing, a '&' at
// the very end is kept, and the first marked letter wins.
std::string PlainLabel(std::string_view text, int* mnemonic) {
  std::string out;
  if (mnemonic) *mnemonic = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != '&' && mnemonic && *mnemonic < 0) *mnemonic = static_cast<int>(out.size());
    }
    out.push_back(text[i]);
  }
  return out;
}

std::vector<std::string> WrapText(std::string_view text, int width) {
  std::vector<std::string> lines;
  width = std::max(width, 1);
  size_t start = 0;
  // With <= an empty text still yields one empty line, so callers get at least one line back.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string_view para = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::string line;
    size_t at = 0;
    while (at < para.size()) {
      size_t next = para.find(' ', at);
      std::string_view word = para.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
      at = next == std::string_view::npos ? para.size() : next + 1;
      // The pending line is flushed first to keep the order. At width 3 "abcdefgh" gives "abc" and
      // "def", and "gh" goes on as an ordinary word that later words may join.
      while (static_cast<int>(word.size()) > width) {  // a word longer than the line is cut
        if (!line.empty()) lines.push_back(std::move(line)), line.clear();
        lines.emplace_back(word.substr(0, static_cast<size_t>(width)));
        word.remove_prefix(static_cast<size_t>(width));
      }
      if (word.empty()) continue;
      // The 1 is the space that would join the word to the line.
      if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
        lines.push_back(std::move(line));
        line.clear();
      }
      if (!line.empty()) line.push_back(' ');
      line.append(word);
    }
    lines.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  while (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

// Controls become entries sorted by height, entries are gathered into lines, and each line gets
// one row that all its entries start on. Cells are written by control index, so they keep the
// view's order whatever the sorting does.
Layout LayOut(const WindowView& view, Spacing spacing) {
  Layout layout;
  RECT whole = Units(view, view.units);
  layout.cols = std::max<int>(1, (whole.right - whole.left + kUnitsAcross - 1) / kUnitsAcross);
  layout.cells.resize(view.controls.size());

  std::vector<Entry> entries;
  for (size_t i = 0; i < view.controls.size(); ++i) {
    const ControlView& c = view.controls[i];
    RECT u = Units(view, c.units);
    // Each edge to its nearest column.
    int col0 = std::max<int>(0, (u.left + kUnitsAcross / 2) / kUnitsAcross);
    // Edges 7 and 50 become columns 2 and 13. However narrow the control, it keeps one column.
    int col1 = std::max(col0 + 1, static_cast<int>((u.right + kUnitsAcross / 2) / kUnitsAcross));
    // A control reaching past the window widens the grid; freeRow is sized from cols and indexed
    // by these columns.
    layout.cols = std::max(layout.cols, col1);
    if (Framed(c.kind)) {
      entries.push_back(Entry{i, Part::TopEdge, static_cast<int>(u.top) + kUnitsDown / 2, col0, col1, 1});
      entries.push_back(Entry{i, Part::BottomEdge, static_cast<int>(u.bottom), col0, col1, 1});
      continue;
    }
    int height = BodyHeight(c, u, col1 - col0);
    // A one-row control is anchored at its middle, counting at most 16 units of height. A label 8
    // high at 24 and a combo box 60 high at 20 both anchor at 28 and so share a line.
    int anchor = height == 1 ? static_cast<int>(u.top + std::min<LONG>(u.bottom - u.top, 16) / 2)
                             : static_cast<int>(u.top) + kUnitsDown / 2;
    entries.push_back(Entry{i, Part::Body, anchor, col0, col1, height});
  }
  // Stable, so entries with equal anchors stay in the order of their controls.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.anchor < b.anchor; });

  // Lines: entries at nearly the same height that stand side by side.
  std::vector<std::vector<Entry>> lines;
  for (const Entry& e : entries) {
    // Measured from the line's first entry, not its latest, so a line cannot creep downwards: of
    // anchors 20, 24 and 28 the third starts a new line.
    if (!lines.empty() && e.anchor - lines.back().front().anchor < kSameLine &&
        std::none_of(lines.back().begin(), lines.back().end(), [&](const Entry& o) { return Overlap(o, e); })) {
      lines.back().push_back(e);
      continue;
    }
    lines.push_back({e});
  }

  // For each column, the first row below everything placed in it so far.
  std::vector<int> freeRow(static_cast<size_t>(layout.cols), 0);
  int previousRow = -1, previousAnchor = 0;
  for (const auto& line : lines) {
    int anchor = line.front().anchor;
    int row = previousRow + 1;
    // Anchor 28 asks for row 3; the line goes lower if the lines before it have already used that
    // row.
    if (spacing == Spacing::Proportional) row = std::max(row, anchor / kUnitsDown);
    if (spacing == Spacing::Spaced && previousRow >= 0 && anchor - previousAnchor >= kGap) ++row;
    // The whole line moves down together until it is clear in all its columns, for instance below
    // a list box of several rows.
    for (const Entry& e : line)
      for (int col = e.col0; col < e.col1; ++col) row = std::max(row, freeRow[static_cast<size_t>(col)]);
    for (const Entry& e : line) {
      for (int col = e.col0; col < e.col1; ++col) freeRow[static_cast<size_t>(col)] = row + e.height;
      CellRect& cell = layout.cells[e.control];
      if (e.part == Part::BottomEdge) {
        // Counts from the row the top edge stored in this cell: a top at row 2 and a bottom at row
        // 7 make 6 rows.
        cell.rows = row - cell.row + 1;
      } else {
        cell = CellRect{row, e.col0, e.height, e.col1 - e.col0};
      }
    }
    previousRow = row;
    previousAnchor = anchor;
  }
  for (int r : freeRow) layout.rows = std::max(layout.rows, r);
  // Keeps the empty space at the foot of the window too, which the other spacings drop.
  if (spacing == Spacing::Proportional)
    layout.rows = std::max<int>(layout.rows, (whole.bottom - whole.top + kUnitsDown - 1) / kUnitsDown);
  layout.rows = std::max(layout.rows, 1);
  return layout;
}

// Tries the spacings from roomiest to tightest. If even Dense is too large, its layout is returned
// with fits false, so the caller still has cells to work with.
Layout LayOutToFit(const WindowView& view, int screenRows, int screenCols) {
  Layout layout;
  for (Spacing s : {Spacing::Proportional, Spacing::Spaced, Spacing::Dense}) {
    layout = LayOut(view, s);
    if (layout.rows + 2 <= screenRows && layout.cols + 2 <= screenCols) return layout;
  }
  layout.fits = false;
  return layout;
}

}  // namespace zel::ui
