#pragma once
// Shared set-up of the grid tests: a shown, active form (so that the grid can take the focus) and helpers
// that click and type the way the platform delivers mouse and key messages.
#include <QApplication>
#include <QImage>
#include <QWidget>

#include "controls/controls_test_support.h"
#include "controls/grid/custom_grid.h"

namespace lumora::testing {

struct GridFixture : ControlFixture {
  GridFixture() {
    form->SetBounds(0, 0, 640, 480);
    QApplication::processEvents();
    form->Widget()->activateWindow();
    QApplication::processEvents();
  }
  template <typename G>
  G* Make(int width, int height) {
    auto* g = new G(form);
    g->SetParent(form);
    g->SetBounds(0, 0, width, height);
    return g;
  }
  static void Press(TCustomGrid* g, int x, int y, vcl::TShiftState keys = 0) {
    vcl::TMouseMsg m{keys, x, y};
    g->WMLButtonDown(m);
  }
  static void Move(TCustomGrid* g, int x, int y, vcl::TShiftState keys = vcl::ssLeft) {
    vcl::TMouseMsg m{keys, x, y};
    g->WMMouseMove(m);
  }
  static void Release(TCustomGrid* g, int x, int y, vcl::TShiftState keys = 0) {
    vcl::TMouseMsg m{keys, x, y};
    g->WMLButtonUp(m);
  }
  static void Key(TCustomGrid* g, uint16_t key, vcl::TShiftState shift = 0) { g->KeyDown(key, shift); }
  // The grid's client area as painted.
  static QImage Shot(TCustomGrid* g) { return g->ClientWidget()->grab().toImage(); }
  static vcl::TColor At(const QImage& img, int x, int y) { return vcl::FromQColor(img.pixelColor(x, y)); }
};

}  // namespace lumora::testing
