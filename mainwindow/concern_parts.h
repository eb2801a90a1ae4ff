#pragma once
// What the window's coordinating files call on every concern: form_building.cpp builds each concern's
// controls (Build*), frame_layout.cpp skins and scales them (Skin*, Scale*) and lays out the frame, panels.cpp
// lays out the content and overlay panels (Layout*, Place*). Each function is defined in its concern's own
// file; the concerns' other helpers stay in their private state (concern_state.h).
#include "mainwindow/main_form.h"

namespace lumora {

struct TFormMain::TConcernParts {
  // Each concern's controls, made once with the form; BuildMenus makes both menus.
  static void BuildFrame(TFormMain& F);
  static void BuildTreeColumn(TFormMain& F);
  static void BuildContentPanels(TFormMain& F);
  static void BuildMediaPanel(TFormMain& F);
  static void BuildConnectionStatusPanel(TFormMain& F);
  static void BuildCopyPanel(TFormMain& F);
  static void BuildInfoPanel(TFormMain& F);
  static void BuildContactSupportPanel(TFormMain& F);
  static void BuildCachePanels(TFormMain& F);
  static void BuildBackupInfoPanel(TFormMain& F);
  static void BuildDeviceInfoPanel(TFormMain& F);
  static void BuildMenus(TFormMain& F);

  // InitSkin's lines of the concerns, once with the form.
  static void SkinAlbumGrid(TFormMain& F);
  static void SkinCachePanels(TFormMain& F);
  static void SkinContentPanels(TFormMain& F);
  static void SkinContactSupportPanel(TFormMain& F);
  static void SkinTreeColumn(TFormMain& F);
  static void SkinMediaPanel(TFormMain& F);
  static void SkinDeviceInfoPanel(TFormMain& F);
  // UpdateDPISkin's and WMDpiChanged's lines of the concerns.
  static void SkinTreeColumnAtDPI(TFormMain& F);
  static void SkinMediaPanelAtDPI(TFormMain& F);
  static void SkinCachePanelsAtDPI(TFormMain& F);
  static void ScaleTreeColumn(TFormMain& F, int DpiX, int DpiY);
  static void ScaleMediaPanel(TFormMain& F, int DpiX, int DpiY);

  // The master layout's parts of the concerns: the content panels down to Bottom (returns where they end),
  // the tree's column, the overlay panels and the content panel shown.
  static int LayoutContentPanels(TFormMain& F, int Bottom);
  static void LayoutTreeColumn(TFormMain& F, int Height, int ContentBottom);
  static void LayoutOverlayAndShownPanels(TFormMain& F);
  // The panels' own layouts, which the master layout runs for those shown.
  static void LayoutInfoPanel(TFormMain& F);
  static void InitConnectionStatusPanel(TFormMain& F);
  static void LayoutConnectionStatusPanel(TFormMain& F);
  static void PlaceConnectionStatusPanel(TFormMain& F);
  static void InitDeviceInfoGuide(TFormMain& F);
  static void LayoutDeviceInfoPanel(TFormMain& F);
  static void LayoutBackupInfoPanel(TFormMain& F);
  static void LayoutCachePanel(TFormMain& F);
  static void LayoutBackupsPanel(TFormMain& F);
  static void LayoutCacheSearchPanel(TFormMain& F);
  static void LayoutMediaPanel(TFormMain& F);
  static void PlaceCopyPanel(TFormMain& F);

  // Each concern wires its own parts: the window moves when dragged by a part of its frame, an overlay panel
  // inside the window when dragged by its background.
  static void WireWindowDrag(TFormMain& F, vcl::TControl* Part);
  static void WireOverlayDrag(TFormMain& F, TOrbPanel* Overlay, vcl::TControl* Part);

  // How the last copy ended is not said of a panel shown after it: the status line is emptied when it still
  // says that.
  static void ClearCopyResult(TFormMain& F);
};

}  // namespace lumora
