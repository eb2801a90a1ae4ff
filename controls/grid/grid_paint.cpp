// Painting of the grid: lines per area, the cells of the four areas, the fill beyond the cells, and the
// xor-drawn marks of sizing and moving. Cell backgrounds and highlights follow the drawing style in effect;
// the platform's visual style gives the themed header and selection look.
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <algorithm>

#include "controls/grid/custom_grid.h"
#include "controls/grid/inplace_edit.h"

namespace lumora {

namespace {
// The platform's visual style as the themed grid uses it.
constexpr vcl::TColor kThemedLine = vcl::RGB(226, 229, 234);
constexpr vcl::TColor kThemedFixedLine = vcl::RGB(212, 216, 222);
constexpr vcl::TColor kThemedFixedFill = vcl::RGB(247, 248, 250);
constexpr vcl::TColor kThemedHeaderText = vcl::RGB(40, 44, 52);
constexpr vcl::TColor kThemedSelectFill = vcl::RGB(221, 234, 253);
constexpr vcl::TColor kThemedSelectBorder = vcl::RGB(150, 190, 250);
constexpr vcl::TColor kThemedSelectText = vcl::RGB(20, 24, 31);

// Converts an edge-based rectangle, whose Right and Bottom are exclusive, into Qt's
// origin-and-size form.
QRect ToQ(const vcl::TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

// Empty rectangles are skipped, so callers may pass strips that collapse to nothing.
void Fill(QPainter& p, const vcl::TRect& r, vcl::TColor c) {
  if (!r.IsEmpty()) p.fillRect(ToQ(r), vcl::ToQColor(c));
}

// The top colour sits at r.Top and the bottom colour at r.Bottom, and the gradient is constant
// across the width.
void VerticalGradient(QPainter& p, const vcl::TRect& r, vcl::TColor top, vcl::TColor bottom) {
  if (r.IsEmpty()) return;
  QLinearGradient g(0, r.Top, 0, r.Bottom);
  g.setColorAt(0, vcl::ToQColor(top));
  g.setColorAt(1, vcl::ToQColor(bottom));
  p.fillRect(ToQ(r), g);
}

// An inner edge of one pixel: raised (light top-left, shadow bottom-right) or sunken (the reverse).
void InnerEdge(QPainter& p, const vcl::TRect& r, bool raised, bool left, bool top, bool right, bool bottom) {
  const QColor light = vcl::ToQColor(vcl::clBtnHighlight), dark = vcl::ToQColor(vcl::clBtnShadow);
  const QColor tl = raised ? light : dark, br = raised ? dark : light;
  if (top) p.fillRect(QRect(r.Left, r.Top, r.Width(), 1), tl);
  if (left) p.fillRect(QRect(r.Left, r.Top, 1, r.Height()), tl);
  if (bottom) p.fillRect(QRect(r.Left, r.Bottom - 1, r.Width(), 1), br);
  if (right) p.fillRect(QRect(r.Right - 1, r.Top, 1, r.Height()), br);
}
}  // namespace

// Computes the draw info once and shares it for the whole pass. Lines come first, then the cells
// of the four areas, then the fill beyond the last cells. The marks come last so they sit over
// everything. Without a painter, as outside a paint pass, it returns at once.
void TCustomGrid::Paint() {
  vcl::TCanvas& canvas = Canvas();
  QPainter* painter = canvas.Painter();
  if (!painter) return;
  TGridDrawInfo info;
  CalcDrawInfo(info);

  // Colours by the drawing style in effect.
  vcl::TColor fillColor = vcl::ColorToRGB(Color());
  vcl::TColor lineColor, fixedColor, fixedLineColor;
  // Fixed cells use fixedColor for their background and fixedLineColor for their lines. Scrolling
  // cells use the control colour both as background and as the colour of switched-off lines.
  switch (FInternalDrawingStyle) {
    case gdsThemed:
      lineColor = kThemedLine;
      fixedColor = kThemedFixedFill;
      fixedLineColor = kThemedFixedLine;
      break;
    case gdsGradient:
      lineColor = 0xF0F0F0;
      fixedColor = fillColor;
      fixedLineColor = GridShadowColor(0xF0F0F0, -45);
      break;
    default:
      lineColor = vcl::clSilver;
      fixedColor = vcl::ColorToRGB(FFixedColor);
      fixedLineColor = vcl::clBlack;
      break;
  }

  // Lines, per area; a switched-off line is drawn in the area's fill colour.
  if (info.Horz.EffectiveLineWidth > 0 || info.Vert.EffectiveLineWidth > 0) {
    // Silver lines would vanish on a silver background, so they darken to gray.
    if (fillColor == vcl::clSilver) lineColor = vcl::clGray;
    // Caps each axis at the visible cells of the longer axis plus three strokes, which bounds the
    // stroke loop below.
    const int maxStroke = std::max(info.Horz.LastFullVisibleCell - LeftCol() + FFixedCols,
                                   info.Vert.LastFullVisibleCell - TopRow() + FFixedRows) +
                          3;
    // Draws the lines of one axis across one area. bounds is {left, top, right, bottom}, the first
    // line follows cell, and each stroke is lw wide and centred on line. With lw 1, bounds[0] 0
    // and 64-pixel cells, strokes fall at x 64, 129 and 194.
    auto axisLines = [&](const TGridAxisDrawInfo& axis, int cell, bool vertical, bool on, const int bounds[4],
                         vcl::TColor onColor, vcl::TColor offColor) {
      const int lw = axis.EffectiveLineWidth;
      if (lw == 0) return;
      const QColor color = vcl::ToQColor(on ? onColor : offColor);
      // vertical: lines across x at column ends; otherwise lines across y at row ends.
      const int major = vertical ? 0 : 1;
      int line = bounds[major] + (lw >> 1) + axis.GetExtent(cell);
      const int startMinor = bounds[major ^ 1], stopMinor = bounds[2 + (major ^ 1)];
      // Lines may run one line width past the area's far edge, so the line after the last cell is
      // still drawn.
      const int stopMajor = bounds[2 + major] + lw;
      int strokes = 0;
      // Stops once past the area, after the last fully visible cell, or at the stroke cap.
      do {
        const int band = line - (lw >> 1);
        if (vertical)
          painter->fillRect(QRect(band, startMinor, lw, stopMinor - startMinor), color);
        else
          painter->fillRect(QRect(startMinor, band, stopMinor - startMinor, lw), color);
        ++strokes;
        int incr;
        // Cells whose extent plus line width is not positive are stepped over, so no two strokes
        // land on the same position.
        do {
          ++cell;
          incr = axis.GetExtent(cell) + lw;
        } while (incr <= 0 && cell <= axis.LastFullVisibleCell);
        line += incr;
      } while (line <= stopMajor && cell <= axis.LastFullVisibleCell && strokes <= maxStroke);
    };
    // An area with no width or height draws nothing. Each axis draws in onColor when its option is
    // set and in offColor otherwise, so a switched-off line is painted in the area's background.
    auto drawLines = [&](bool doHorz, bool doVert, int col, int row, const int bounds[4], vcl::TColor onColor,
                         vcl::TColor offColor) {
      if (bounds[0] == bounds[2] || bounds[1] == bounds[3]) return;
      // The lines drawn in the line colour end up on top of those drawn in the fill colour.
      if (!doHorz) {
        axisLines(info.Vert, row, false, doHorz, bounds, onColor, offColor);
        axisLines(info.Horz, col, true, doVert, bounds, onColor, offColor);
      } else {
        axisLines(info.Horz, col, true, doVert, bounds, onColor, offColor);
        axisLines(info.Vert, row, false, doHorz, bounds, onColor, offColor);
      }
    };
    // The fixed corner, the fixed rows and the fixed columns follow the fixed line options; only
    // the scrolling cells follow goHorzLine and goVertLine.
    const bool fh = FOptions & goFixedHorzLine, fv = FOptions & goFixedVertLine;
    // Each area is {left, top, right, bottom} in client pixels. FixedBoundary separates fixed from
    // scrolling cells, and GridBoundary ends the cells.
    const int fixedFixed[4] = {0, 0, info.Horz.FixedBoundary, info.Vert.FixedBoundary};
    const int colsFixed[4] = {info.Horz.FixedBoundary, 0, info.Horz.GridBoundary, info.Vert.FixedBoundary};
    const int fixedRows[4] = {0, info.Vert.FixedBoundary, info.Horz.FixedBoundary, info.Vert.GridBoundary};
    const int cells[4] = {info.Horz.FixedBoundary, info.Vert.FixedBoundary, info.Horz.GridBoundary,
                          info.Vert.GridBoundary};
    drawLines(fh, fv, 0, 0, fixedFixed, fixedLineColor, fixedColor);
    drawLines(fh, fv, LeftCol(), 0, colsFixed, fixedLineColor, fixedColor);
    drawLines(fh, fv, 0, TopRow(), fixedRows, fixedLineColor, fixedColor);
    drawLines(FOptions & goHorzLine, FOptions & goVertLine, LeftCol(), TopRow(), cells, lineColor, fillColor);
  }

  // Cells of the four areas.
  QRect clip = ToQ(FExposed);
  // With no exposed rectangle recorded, every cell counts as exposed.
  if (clip.isEmpty()) clip = QRect(0, 0, ClientWidth(), ClientHeight());
  const TGridRect sel = Selection();
  const bool active = IsActiveControl();
  // The current cell is left unpainted while the in-place editor shows over it.
  const bool editorShown = (FOptions & goEditing) && FInplaceEdit && FInplaceEdit->IsShown();
  // Walks rows, then columns, from (aCol, aRow) at (startX, startY), adding each extent plus the
  // line width. It stops at the area's stop edge or at the last row or column. Zero-width cells
  // and cells outside the clip are not drawn but still advance the position.
  auto drawCells = [&](int aCol, int aRow, int startX, int startY, int stopX, int stopY, vcl::TColor color,
                       TGridDrawState include) {
    vcl::TRect where;
    where.Top = startY;
    for (int row = aRow; where.Top < stopY && row < FRowCount; ++row) {
      where.Left = startX;
      where.Bottom = where.Top + GetRowHeights(row);
      for (int col = aCol; where.Left < stopX && col < FColCount; ++col) {
        where.Right = where.Left + GetColWidths(col);
        if (where.Right > where.Left && ToQ(where).intersects(clip)) {
          TGridDrawState state = include;
          // The hot-track flags apply only with goFixedHotTrack, and a cell counts as pressed only
          // while it is also hot.
          if ((FOptions & goFixedHotTrack) && FHotTrackCell.Coord.X == col && FHotTrackCell.Coord.Y == row) {
            state |= gdHotTrack;
            if (FHotTrackCell.Pressed) state |= gdPressed;
          }
          const bool current = col == FCurrent.X && row == FCurrent.Y;
          if (active && current) state |= gdFocused;
          if (PointInGridRect(col, row, sel)) state |= gdSelected;
          if (!(current && editorShown)) {
            if (DefaultDrawing) {
              canvas.Font = Font();
              // Selected cells get the highlight, except the focused cell, which keeps its plain
              // background unless goDrawFocusSelected or goRowSelect is set.
              if ((state & gdSelected) && (!(state & gdFocused) || (FOptions & (goDrawFocusSelected | goRowSelect)))) {
                PaintCellHighlight(where, state, col, row);
              } else {
                vcl::TRect back = where;
                // Scrolling cells are filled one pixel wider to the right than fixed cells.
                if (!(state & gdFixed)) back.Right += 1;
                PaintCellBackground(back, color, state, col, row);
              }
            }
            vcl::TRect at = where;
            // A pressed header shifts its contents one pixel right and down.
            if (state & gdPressed) {
              ++at.Top;
              ++at.Left;
            }
            // PaintCell runs even when DefaultDrawing is clear, in which case no background or
            // highlight is painted here.
            PaintCell(col, row, at, state);
            if (DefaultDrawing && (state & gdFixed) && FCtl3D && FInternalDrawingStyle == gdsClassic &&
                (FOptions & (goFixedVertLine | goFixedHorzLine)) && !(state & gdPressed)) {
              // A raised inner edge: right and bottom with the vertical and horizontal fixed lines, left and
              // top likewise.
              vcl::TRect edge = where;
              const bool vert = FOptions & goFixedVertLine, horz = FOptions & goFixedHorzLine;
              // With only horizontal fixed lines, the edge reaches over the missing vertical line;
              // with only vertical ones, it reaches over the missing horizontal line.
              if (!vert)
                edge.Right += info.Horz.EffectiveLineWidth;
              else if (!horz)
                edge.Bottom += info.Vert.EffectiveLineWidth;
              InnerEdge(*painter, edge, true, vert, horz, vert, horz);
            }
          }
        }
        where.Left = where.Right + info.Horz.EffectiveLineWidth;
      }
      where.Top = where.Bottom + info.Vert.EffectiveLineWidth;
    }
  };
  // Order: the fixed corner, the fixed rows over the scrolling columns, the fixed columns beside
  // the scrolling rows, then the scrolling cells. Scrolling columns start FColOffset pixels left
  // of the fixed boundary, which is the pixel scroll of a one-column grid.
  drawCells(0, 0, 0, 0, info.Horz.FixedBoundary, info.Vert.FixedBoundary, fixedColor, gdFixed);
  drawCells(LeftCol(), 0, info.Horz.FixedBoundary - FColOffset, 0, info.Horz.GridBoundary, info.Vert.FixedBoundary,
            fixedColor, gdFixed);
  drawCells(0, TopRow(), 0, info.Vert.FixedBoundary, info.Horz.FixedBoundary, info.Vert.GridBoundary, fixedColor,
            gdFixed);
  drawCells(LeftCol(), TopRow(), info.Horz.FixedBoundary - FColOffset, info.Vert.FixedBoundary, info.Horz.GridBoundary,
            info.Vert.GridBoundary, fillColor, 0);

  // The area right of the columns and below the rows.
  if (info.Horz.GridBoundary < info.Horz.GridExtent)
    Fill(*painter, {info.Horz.GridBoundary, 0, info.Horz.GridExtent, info.Vert.GridBoundary}, fillColor);
  if (info.Vert.GridBoundary < info.Vert.GridExtent)
    Fill(*painter, {0, info.Vert.GridBoundary, info.Horz.GridExtent, info.Vert.GridExtent}, fillColor);
  // The marks go last so sizing and moving lines lie over the freshly drawn cells.
  PaintMarks(canvas);
}

// Picks the fill by style. Themed and gradient fixed cells get vertical gradients and a clear
// brush, so the text drawn next keeps the gradient. Every other cell is filled solid with AColor,
// plus a sunken edge when pressed.
void TCustomGrid::PaintCellBackground(const vcl::TRect& ARect, vcl::TColor AColor, TGridDrawState AState, int, int) {
  vcl::TCanvas& c = Canvas();
  QPainter* p = c.Painter();
  if (!p) return;
  const bool hot = AState & gdHotTrack, pressed = AState & gdPressed;
  if ((AState & gdFixed) && FInternalDrawingStyle == gdsThemed) {
    // The header element, drawn one pixel larger to the right and bottom and clipped to the cell.
    vcl::TRect r = ARect;
    r.Right += 1;
    r.Bottom += 1;
    // Save and restore keep the clip from reaching later cells.
    p->save();
    p->setClipRect(ToQ(ARect), Qt::IntersectClip);
    if (pressed)
      VerticalGradient(*p, r, vcl::RGB(222, 230, 244), vcl::RGB(232, 238, 248));
    else if (hot)
      VerticalGradient(*p, r, vcl::RGB(252, 253, 255), vcl::RGB(232, 240, 252));
    else
      VerticalGradient(*p, r, vcl::RGB(253, 253, 254), kThemedFixedFill);
    p->restore();
    c.Brush.Style = vcl::bsClear;
    // The header text colour is set here for PaintCell to draw with.
    c.Font.Color = kThemedHeaderText;
    return;
  }
  if ((AState & gdFixed) && FInternalDrawingStyle == gdsGradient) {
    vcl::TRect r = ARect;
    // Where a fixed line is switched off, the gradient also covers the pixel that line would take.
    if (!(FOptions & goFixedVertLine)) r.Right += 1;
    if (!(FOptions & goFixedHorzLine)) r.Bottom += 1;
    vcl::TColor start = FGradientStartColor, end = FGradientEndColor;
    // Pressed reverses the gradient by swapping its ends; hot passes both ends through
    // GridShadowColor with 19.
    if (pressed) std::swap(start, end);
    if (hot) {
      start = GridShadowColor(start, 19);
      end = GridShadowColor(end, 19);
    }
    VerticalGradient(*p, r, vcl::ColorToRGB(start), vcl::ColorToRGB(end));
    c.Brush.Style = vcl::bsClear;
    return;
  }
  vcl::TRect r = ARect;
  // The solid fill runs one pixel past ARect on the right.
  r.Right += 1;
  c.Brush.Color = AColor;
  c.Brush.Style = vcl::bsSolid;
  c.FillRect(r);
  // The sunken edge uses the unwidened ARect.
  if (pressed) InnerEdge(*p, ARect, false, true, true, true, true);
}

// Paints a selected cell according to the style and sets the font colour for the text PaintCell
// draws next. The brush is left clear so the text does not erase the highlight.
void TCustomGrid::PaintCellHighlight(const vcl::TRect& ARect, TGridDrawState AState, int ACol, int) {
  vcl::TCanvas& c = Canvas();
  QPainter* p = c.Painter();
  if (!p) return;
  // With row selection, every selected cell is treated as part of a row band.
  if (FOptions & goRowSelect) AState |= gdRowSelected;
  switch (FInternalDrawingStyle) {
    case gdsThemed: {
      Fill(*p, ARect, vcl::ColorToRGB(Color()));
      // A selected row reads as one band: the first and last columns close it, the others run on.
      vcl::TRect r = ARect;
      bool first = true, last = true;
      if (AState & gdRowSelected) {
        // A cell closes the band on the left when it is a fixed column or the first scrolling
        // column shown, and on the right when it is the grid's last column. Inner cells extend 4
        // pixels outward, and the clip cuts off that unbordered side, so neighbours join without a
        // vertical border between them.
        first = ACol <= LeftCol() || ACol < FFixedCols;
        last = ACol >= FColCount - 1;
        if (!first) r.Left -= 4;
        if (!last) r.Right += 4;
      }
      p->save();
      p->setClipRect(ToQ(ARect), Qt::IntersectClip);
      Fill(*p, r, kThemedSelectFill);
      const QColor border = vcl::ToQColor(kThemedSelectBorder);
      p->fillRect(QRect(r.Left, r.Top, r.Width(), 1), border);
      p->fillRect(QRect(r.Left, r.Bottom - 1, r.Width(), 1), border);
      if (first) p->fillRect(QRect(r.Left, r.Top, 1, r.Height()), border);
      if (last) p->fillRect(QRect(r.Right - 1, r.Top, 1, r.Height()), border);
      p->restore();
      c.Font.Color = kThemedSelectText;
      break;
    }
    case gdsGradient: {
      const vcl::TColor hi = vcl::ColorToRGB(vcl::clHighlight);
      vcl::TRect r = ARect;
      // Row bands lose one pixel at top and bottom and reach one pixel into inner neighbours,
      // while a single cell shrinks one pixel on every side. Side frames appear only at the band's
      // ends.
      if (AState & gdRowSelected) {
        r.Top += 1;
        r.Bottom -= 1;
        if (ACol > LeftCol()) r.Left -= 1;
        if (ACol < FColCount - 1) r.Right += 1;
      } else {
        r.Inflate(-1, -1);
      }
      VerticalGradient(*p, r, GridShadowColor(hi, 45), GridShadowColor(hi, 10));
      const QColor frame = vcl::ToQColor(hi);
      p->fillRect(QRect(r.Left, r.Top, r.Width(), 1), frame);
      p->fillRect(QRect(r.Left, r.Bottom - 1, r.Width(), 1), frame);
      if (!(AState & gdRowSelected) || ACol <= LeftCol()) p->fillRect(QRect(r.Left, r.Top, 1, r.Height()), frame);
      if (!(AState & gdRowSelected) || ACol >= FColCount - 1)
        p->fillRect(QRect(r.Right - 1, r.Top, 1, r.Height()), frame);
      c.Font.Color = vcl::clHighlightText;
      break;
    }
    default:
      Fill(*p, ARect, vcl::ColorToRGB(vcl::clHighlight));
      c.Font.Color = vcl::clHighlightText;
      break;
  }
  c.Brush.Style = vcl::bsClear;
}

// ---- Sizing line and move mark -------------------------------------------------------------------------
vcl::TRect TCustomGrid::SizingLineRect(const TGridDrawInfo& info) const {
  // One pixel thick at FSizingPos: across the columns' width when sizing a row, otherwise down the
  // rows' height.
  if (FGridState == gsRowSizing) return {0, FSizingPos, info.Horz.GridBoundary, FSizingPos + 1};
  return {FSizingPos, 0, FSizingPos + 1, info.Vert.GridBoundary};
}

vcl::TRect TCustomGrid::MoveMarkRect() const {
  // A five-pixel band centred on the edge where the moved row or column would land. That is the
  // far edge of cell FMovePos when moving forward past FMoveIndex, and the near edge otherwise.
  // With r.Bottom 100, the band runs from 98 to 103 across the client width.
  if (FGridState == gsRowMoving) {
    const vcl::TRect r = CellRect(0, FMovePos);
    const int pos = FMovePos > FMoveIndex ? r.Bottom : r.Top;
    return {0, pos - 2, ClientWidth(), pos + 3};
  }
  const vcl::TRect r = CellRect(FMovePos, 0);
  const int pos = FMovePos > FMoveIndex ? r.Right : r.Left;
  return {pos - 2, 0, pos + 3, ClientHeight()};
}

// Flips whether the line shows and invalidates its strip. PaintMarks draws it on the next paint,
// so calling this twice removes it again.
void TCustomGrid::DrawSizingLine(const TGridDrawInfo& info) {
  FSizingLineShown = !FSizingLineShown;
  vcl::TWinControl::InvalidateRect(SizingLineRect(info));
}

// Flips the move mark the same way; PaintMarks does the drawing.
void TCustomGrid::DrawMove() {
  FMoveMarkShown = !FMoveMarkShown;
  vcl::TWinControl::InvalidateRect(MoveMarkRect());
}

// Draws the sizing line, or otherwise the move mark, only while the matching flag is set and the
// grid is in that state.
void TCustomGrid::PaintMarks(vcl::TCanvas& canvas) {
  QPainter* p = canvas.Painter();
  const bool sizing = FSizingLineShown && (FGridState == gsRowSizing || FGridState == gsColSizing);
  const bool moving = FMoveMarkShown && (FGridState == gsRowMoving || FGridState == gsColMoving);
  if (!p || (!sizing && !moving)) return;
  p->save();
  // Uses xor where the paint engine supports raster operations; otherwise the dots are drawn
  // plainly.
  if (p->paintEngine() && p->paintEngine()->hasFeature(QPaintEngine::RasterOpModes))
    p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  vcl::TRect r;
  if (sizing) {
    TGridDrawInfo info;
    CalcDrawInfo(info);
    r = SizingLineRect(info);
  } else {
    r = MoveMarkRect();
  }
  // Dotted: every other pixel along the line, across its whole thickness.
  const QColor ink(0xC0, 0xC0, 0xC0);
  // Row states force the horizontal pattern even for a band that is not wider than it is tall.
  const bool horizontal = r.Width() > r.Height() || FGridState == gsRowSizing || FGridState == gsRowMoving;
  if (horizontal) {
    for (int x = r.Left; x < r.Right; x += 2) p->fillRect(QRect(x, r.Top, 1, r.Height()), ink);
  } else {
    for (int y = r.Top; y < r.Bottom; y += 2) p->fillRect(QRect(r.Left, y, r.Width(), 1), ink);
  }
  p->restore();
}

}  // namespace lumora
