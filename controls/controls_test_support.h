#pragma once
// Shared set-up of the control tests: the controller pointed at the built resources and a scale factor.
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "foundation/common_controller.h"
#include "foundation/gui/gui_bridge.h"
#include "foundation/shared_settings.h"
#include "platform/vcl/forms.h"

namespace lumora::testing {

inline void SetFactor(double f) {
  const char* bin = std::getenv("LUMORA_BIN_DIR");
  settings::SetInstalledDir(std::string(bin ? bin : ".") + "/");
  settings::SetMonitorDpiAdjust(f);
  settings::SetMonitorDpiY(vcl::RoundHalfEven(96 * f));
}

// A borderless white form that tests place controls on.
struct ControlFixture : ::testing::Test {
  ControlFixture() {
    InstallGuiHooks();
    SetFactor(1);
    form = new vcl::TForm(nullptr);
    form->SetBorderStyle(vcl::bsNone);
    form->SetBounds(0, 0, 400, 300);
    form->SetColor(vcl::clWhite);
    form->Show();
  }
  ~ControlFixture() override {
    delete form;
    TCommonController::FreeInstance();
  }
  QImage Grab() { return form->Widget()->grab().toImage(); }
  vcl::TForm* form;
};

}  // namespace lumora::testing
