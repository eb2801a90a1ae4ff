// iTunes photo-cache folders: the cache panel with "Open" (one folder) and "Search" (a folder tree, never
// following a link, stoppable and ended when the window closes), each found folder added once to the tree;
// and the grid of the backups panel, which the window keeps but does not show.
#include "backups/itunes_backups_manager.h"
#include "controls/control_common.h"
#include "foundation/common_controller.h"
#include "foundation/common_functions.h"
#include "foundation/gui/gui_bridge.h"
#include "foundation/gui/resources.h"
#include "foundation/language_manager.h"
#include "foundation/process_messages.h"
#include "foundation/shared_settings.h"
#include "mainwindow/cache_search.h"
#include "mainwindow/concern_parts.h"
#include "mainwindow/form_building.h"
#include "mainwindow/main_form.h"
#include "mainwindow/source_rules.h"
#include "mainwindow/view_support.h"
#include "platform/rtl/sys_utils.h"

namespace lumora {

using namespace build;

// State and handlers of the cache panels; the handlers are static and take the form, so they reach
// its controls and its other state through F.
struct TFormMain::TCachePanelsState {
  // The monitor DPI the two cache buttons' icons were last sized for; 0 at first.
  int DPI = 0;
  // Folders reported by the current search: reset when a search starts and read after the walk to
  // choose the result line.
  int64_t SearchCount = 0;

  static void InitiTunesCachePanel(TFormMain& F);
  static void SearchPhotoDatabase(TFormMain& F, const std::string& Folder);
  static void FillBackupManageGrid(TFormMain& F);
  static void ButtonOpeniTunesCacheClick(TFormMain& F, vcl::TObject* Sender);
  static void ButtonSearchiTunesCacheClick(TFormMain& F, vcl::TObject* Sender);
  static void ButtonSearchiTunesCacheStopClick(TFormMain& F, vcl::TObject* Sender);
  static void ButtoniTunesCacheSearchOKClick(TFormMain& F, vcl::TObject* Sender);
};

// ---- The cache panel --------------------------------------------------------------------------------------
void TFormMain::TCachePanelsState::InitiTunesCachePanel(TFormMain& F) {
  TLanguageManager* texts = TLanguageManager::GetInstance();
  // The button's text is fetched first because the note below names it.
  const std::string open = texts->GetLanguage("panelitunescache", 1, "Open");
  F.ButtonOpeniTunesCache->SetButtonText(open);
  std::string note = texts->GetLanguage(
      "panelitunescache", 2,
      "When iTunes syncs photos to your iPhone, iPad or iPod, a file named 'Photo Database' and corresponding ithmb "
      "files will be created.\r\n\r\nPlease click '%s' to read the photos in the iTunes Photo Cache.");
  // The first "%s" of the translated note is replaced by the trimmed button text; a translation
  // without "%s" is shown as it stands.
  const size_t at = note.find("%s");
  if (at != std::string::npos) note.replace(at, 2, rtl::Trim(open));
  F.LabeliTunesCacheText->SetCaption(note);

  const int dpi = MonitorDpiY();
  // Texts are set on every call so a language change shows, but the icons are set again only when
  // the monitor DPI differs from the last call's.
  if (F.FCachePanels->DPI == dpi) return;
  F.FCachePanels->DPI = dpi;
  // The icon is a square the button's DPI-independent height less 12: a button built 32 high gets
  // a 20 by 20 icon.
  const int openIcon = F.ButtonOpeniTunesCache->HeightDPIIndependent() - 12;
  F.ButtonOpeniTunesCache->SetSVGIconRecord("imagesnormal.svg", "imagesmouseover.svg", "imagesmousedown.svg", "", 6, 0,
                                            openIcon, openIcon);
  const int searchIcon = F.ButtonSearchiTunesCache->HeightDPIIndependent() - 12;
  F.ButtonSearchiTunesCache->SetSVGIconRecord("search.svg", "", "", "", 6, 0, searchIcon, searchIcon);
}

// The search panel: title, result line, the folders found, and its buttons at the bottom.
void TFormMain::TConcernParts::LayoutCacheSearchPanel(TFormMain& F) {
  const double f = DPIAdjust();
  // S turns a design size at factor 1 into pixels at the current factor.
  auto S = [f](int v) { return ScaleByDPI(v, f); };
  TOrbPanel* p = F.PaneliTunesCacheSearch;
  p->SetGlyphStyle(gsSplit);
  // The panel keeps its position and takes the design size 560 by 400, scaled.
  p->SetBounds(p->Left(), p->Top(), S(560), S(400));
  SetControlInParentControl(AsIControl(p), 1, 1, 0, 0);
  F.LabeliTunesCacheSearchTitle->SetTop(S(20));
  SetControlInParentControl(AsIControl(F.LabeliTunesCacheSearchTitle), 1, 0, 0, 0);
  F.LabeliTunesCacheSearchResultValue->SetTop(F.LabeliTunesCacheSearchTitle->Top() +
                                              F.LabeliTunesCacheSearchTitle->Height() + S(8));
  SetControlInParentControl(AsIControl(F.LabeliTunesCacheSearchResultValue), 1, 0, 0, 0);
  TOrbStringGrid* g = F.GridiTunesCacheSearch;
  // The grid starts 28 below the result line and ends 16 above the buttons, which sit 20 above the
  // panel's bottom: at factor 1 with a 30-high Close button, buttonTop is 400 - 20 - 30 = 350 and
  // the grid is 334 - gridTop high.
  const int gridTop = F.LabeliTunesCacheSearchResultValue->Top() + S(28);
  const int buttonTop = p->Height() - S(20) - F.ButtoniTunesCacheSearchOK->Height();
  g->SetBounds(S(20), gridTop, p->Width() - 2 * S(20), buttonTop - S(16) - gridTop);
  // The header and fonts are set once: after the first layout the grid has one column and this
  // block is skipped.
  if (g->ColCount() != 1) {
    g->SetFixedCols(0);
    g->SetColCount(1);
    g->SetFixedRows(1);
    g->SetCells(0, 0, "Folders with an iPod Photo Cache");
    g->FontNormal.Init(9, build::kInk, 0, vcl::DT_SINGLELINE | vcl::DT_VCENTER);
    g->FontFixed.Init(9, build::kInkSoft, vcl::fsBold, vcl::DT_SINGLELINE | vcl::DT_VCENTER);
  }
  g->SetDefaultRowHeight(S(24));
  g->SetColWidths(0, g->ClientWidth() - S(2));
  // The buttons are centred as a group, Stop counted only while it is shown, with 20 between: at
  // factor 1 with two 120-wide buttons on a 560-wide panel the group is 260 wide, Stop goes at 150
  // and Close at 290.
  const bool stop = F.ButtonSearchiTunesCacheStop->Visible();
  const int buttons =
      F.ButtoniTunesCacheSearchOK->Width() + (stop ? F.ButtonSearchiTunesCacheStop->Width() + S(20) : 0);
  int left = (p->Width() - buttons) / 2;
  if (stop) {
    F.ButtonSearchiTunesCacheStop->SetBounds(left, buttonTop, F.ButtonSearchiTunesCacheStop->Width(),
                                             F.ButtonSearchiTunesCacheStop->Height());
    left += F.ButtonSearchiTunesCacheStop->Width() + S(20);
  }
  F.ButtoniTunesCacheSearchOK->SetBounds(left, buttonTop, F.ButtoniTunesCacheSearchOK->Width(),
                                         F.ButtoniTunesCacheSearchOK->Height());
}

void TFormMain::ShowiTunesCachePanel() {
  // Ignored while an activity runs; otherwise the panel's text and icons are brought up to date
  // before it is shown.
  if (FActivity.Busy()) return;
  TCachePanelsState::InitiTunesCachePanel(*this);
  FAppDisplayType = pdtiTunesCache;
  ShowContentPanel(pdtiTunesCache);
  TConcernParts::ClearCopyResult(*this);
}

void TFormMain::TCachePanelsState::ButtonOpeniTunesCacheClick(TFormMain& F, vcl::TObject*) {
  if (F.FActivity.Busy()) return;
  // The folder dialog opens in FSaveDir; an empty result means the user chose nothing.
  const std::string chosen = SelectFolderDialog(AsIControl(&F), F.FSaveDir, "");
  if (chosen.empty()) return;
  // The chosen folder, its "iPod Photo Cache" or its "Photos" subfolder, whichever first holds the
  // database; empty shows a status line and adds nothing.
  const std::string cache = FindCacheFolderForOpen(chosen);
  if (cache.empty()) {
    F.ShowStatusText("No iTunes Photo Cache Folder Found!");
    return;
  }
  PTreeViewPanel node = nullptr;
  // AddCacheFolderNode passes a node back through node, and TreeViewPanelClick runs only when it
  // set one.
  F.AddCacheFolderNode(cache, node);
  if (node) F.TreeViewPanelClick(node);
}

void TFormMain::TCachePanelsState::ButtonSearchiTunesCacheClick(TFormMain& F, vcl::TObject*) {
  if (F.FActivity.Busy()) return;
  F.HideTreePopups();
  const std::string chosen = SelectFolderDialog(AsIControl(&F), "", "");
  if (chosen.empty()) return;
  // searching lives to the end of this function, so Busy() holds through the walk and the Busy
  // checks of the other handlers turn away clicks that ProcessMessages delivers meanwhile.
  TActivityScope searching = F.FActivity.Begin(TActivity::acSearchingCaches);
  F.FCachePanels->SearchCount = 0;
  // Cleared before the walk; a Stop left set by an earlier search would otherwise end this one at
  // once.
  F.FStopSearch = false;
  // Stop is shown before the layout so LayoutCacheSearchPanel places it beside Close.
  F.ButtonSearchiTunesCacheStop->Show();
  F.GridiTunesCacheSearch->Clear();
  F.GridiTunesCacheSearch->SetNoData(true);
  F.LabeliTunesCacheSearchResultValue->SetCaption("");
  TConcernParts::LayoutCacheSearchPanel(F);
  F.ShowOverlayPanel(true, true, F.PaneliTunesCacheSearch);
  F.ShowLoadingPanel(true, "Searching...");
  // Runs until the walk ends, is stopped or the window closes, pumping messages as it goes.
  TCachePanelsState::SearchPhotoDatabase(F, chosen);
  // SearchCount was raised once per reported folder, so 0 picks the "none found" line.
  F.LabeliTunesCacheSearchResultValue->SetCaption(F.FCachePanels->SearchCount < 1 ? "No iPod Photo Cache found"
                                                                                  : "Folders are added to left List");
  // With Stop hidden, the layout again centres Close alone.
  F.ButtonSearchiTunesCacheStop->Hide();
  TConcernParts::LayoutCacheSearchPanel(F);
  // The search is over: the content behind the panel is the one the user came from, not a spinning loader.
  F.ShowLoadingPanel(false, "");
  // FClosed means the window was closed during the walk, and then no content panel is shown.
  if (!F.FClosed) F.ShowContentPanel(F.FAppDisplayType);
}

void TFormMain::TCachePanelsState::SearchPhotoDatabase(TFormMain& F, const std::string& Folder) {
  int row = 0;
  // The keep-going callback pumps messages on each call, so a Stop click or closing the window
  // sets FStopSearch or FClosed and the next check ends the walk; a false from ProcessMessages
  // ends it too.
  SearchPhotoCaches(
      Folder, [&F] { return ProcessMessages() && !F.FStopSearch && !F.FClosed; },
      [&](const std::string& found) {
        ++F.FCachePanels->SearchCount;
        PTreeViewPanel node = nullptr;
        F.AddCacheFolderNode(found, node);
        // Row 0 is the header, so each found folder takes the next row and the grid grows one row
        // at a time.
        ++row;
        if (row >= F.GridiTunesCacheSearch->RowCount()) F.GridiTunesCacheSearch->SetRowCount(row + 1);
        F.GridiTunesCacheSearch->SetCells(0, row, found);
        // The no-data state is dropped once the first folder is listed.
        F.GridiTunesCacheSearch->SetNoData(false);
      },
      {F.FDataDir});
}

void TFormMain::TCachePanelsState::ButtonSearchiTunesCacheStopClick(TFormMain& F, vcl::TObject*) {
  // The click sets FStopSearch only while the button's trimmed text is "Stop Search"; any other
  // text leaves it unset.
  if (rtl::Trim(F.ButtonSearchiTunesCacheStop->GetText()) == "Stop Search") F.FStopSearch = true;
}

void TFormMain::TCachePanelsState::ButtoniTunesCacheSearchOKClick(TFormMain& F, vcl::TObject*) {
  // Only the overlay is hidden; folders already added to the tree stay there.
  F.ShowOverlayPanel(false, true, F.PaneliTunesCacheSearch);
}

// ---- The backups grid -------------------------------------------------------------------------------------
void TFormMain::TCachePanelsState::FillBackupManageGrid(TFormMain& F) {
  std::vector<TBackupInfo*> backups;
  F.iTunesBackupsManager->GetiTunesBackupInfos(false, true, false, backups);
  TOrbStringGrid* g = F.GridiTunesBackupManage;
  // The header, fonts and options are set once: after the first fill the grid has six columns and
  // this block is skipped.
  if (g->ColCount() != 6) {
    g->SetFixedCols(0);
    g->SetColCount(6);
    g->SetFixedRows(1);
    g->SetOptions(g->Options() & ~TGridOptions(goVertLine));
    g->SetSelectStyle(ssSelectSingle);
    g->FontNormal.Init(9, build::kInk, 0, vcl::DT_SINGLELINE | vcl::DT_VCENTER);
    g->FontFixed.Init(9, 7171437, vcl::fsBold, vcl::DT_SINGLELINE | vcl::DT_VCENTER);
    g->FontSelected.Init(9, vcl::RGB(20, 24, 31), vcl::fsBold, vcl::DT_SINGLELINE | vcl::DT_VCENTER);
    // The two last columns hold per-row action texts and have no heading.
    const char* head[] = {"Device", "Backup Time", "Version", "Messages", "", ""};
    for (int c = 0; c < 6; ++c) g->SetCells(c, 0, head[c]);
  }
  // Columns share the grid's width: name and time widest, the two actions narrow.
  const int width = g->ClientWidth() - ScaleByDPI(4, DPIAdjust());
  const int shares[] = {26, 24, 11, 15, 12, 12};
  int used = 0;
  for (int c = 0; c < 5; ++c) {
    g->SetColWidths(c, width * shares[c] / 100);
    used += width * shares[c] / 100;
  }
  g->SetColWidths(5, width - used);
  g->SetDefaultRowHeight(ScaleByDPI(28, DPIAdjust()));
  // After Clear the grid keeps the header and one empty row, so an empty backup list still shows a
  // blank line; rows are added as backups are.
  g->Clear();
  g->SetRowCount(2);
  g->Rows(1).Clear();
  const bool hours24 = settings::TimeFormat24();
  int row = 0;
  for (TBackupInfo* backup : backups) {
    ++row;
    if (row >= g->RowCount()) g->SetRowCount(row + 1);
    g->SetCells(0, row, backup->GetDeviceDisplayName());
    g->SetCells(1, row, BackupListDateText(backup->BackupUnixTime(), hours24));
    g->SetCells(2, row, backup->FProductVersion);
    const bool messages = backup->ExistMessageDB();
    // The column is blank when the backup has a message database and says so when it has none.
    g->SetCells(3, row, messages ? "" : "No Message");
    std::string action;
    // Backups added by the user get Delete, those iTunes made get Show or Hide by FIsHide; without
    // a message database or from another source the action cell is empty.
    if (messages) {
      if (backup->BackupSource == ibsiTunesCustomer)
        action = "Delete";
      else if (backup->BackupSource == ibsiTunes)
        action = backup->FIsHide ? "Show" : "Hide";
    }
    g->SetCells(4, row, action);
    g->SetCells(5, row, "Open...");
    // The backup's path is kept with the row in column 0's attributes.
    g->SetAttributes(0, row, backup->BackupPath());
  }
}

void TFormMain::ShowFolderPanel() { ShowOverlayPanel(true, true, PanelFolder); }

// The search's list at the current factor.
void TFormMain::TConcernParts::SkinCachePanelsAtDPI(TFormMain& F) {
  // The single column fills the grid less 24 scaled pixels.
  F.GridiTunesCacheSearch->SetColWidths(0, F.GridiTunesCacheSearch->Width() - S(24));
}

void TFormMain::TConcernParts::BuildCachePanels(TFormMain& F) {
  TBuilder b(&F);
  F.PaneliTunesCacheBox = b.Panel(F.PaneliTunesCache, "PaneliTunesCacheBox", 40, 18, 620, 220, vcl::RGB(243, 243, 243));
  F.LabeliTunesCacheText = b.TextBlock(F.PaneliTunesCacheBox, "LabeliTunesCacheText", "", 10, kInk, 560, 90);
  F.ButtonOpeniTunesCache = b.Button(F.PaneliTunesCacheBox, "ButtonOpeniTunesCache", "Open", 120, 32, false);
  F.ButtonSearchiTunesCache = b.Button(F.PaneliTunesCacheBox, "ButtonSearchiTunesCache", "Search", 120, 32, false);

  // The search panel belongs to the form itself, not to the cache panel, and stays hidden until a
  // search shows it as an overlay.
  F.PaneliTunesCacheSearch = b.Panel(&F, "PaneliTunesCacheSearch", 0, 0, 560, 400);
  F.PaneliTunesCacheSearch->Hide();
  F.LabeliTunesCacheSearchTitle = b.Label(F.PaneliTunesCacheSearch, "LabeliTunesCacheSearchTitle",
                                          "Search iTunes Photo Cache", 12, kInk, vcl::fsBold);
  F.LabeliTunesCacheSearchResultValue =
      b.Label(F.PaneliTunesCacheSearch, "LabeliTunesCacheSearchResultValue", "", 10, kInkSoft);
  F.GridiTunesCacheSearch = b.Make<TOrbStringGrid>(F.PaneliTunesCacheSearch, "GridiTunesCacheSearch", 20, 80, 520, 240);
  F.ButtonSearchiTunesCacheStop =
      b.Button(F.PaneliTunesCacheSearch, "ButtonSearchiTunesCacheStop", "Stop Search", 120, 30, false);
  F.ButtoniTunesCacheSearchOK = b.Button(F.PaneliTunesCacheSearch, "ButtoniTunesCacheSearchOK", "Close", 120, 30);

  F.LabeliTunesBackupTitle =
      b.Label(F.PaneliTunesBackup, "LabeliTunesBackupTitle", "iTunes Backups", 12, kInk, vcl::fsBold);
  F.GridiTunesBackupManage = b.Make<TOrbStringGrid>(F.PaneliTunesBackup, "GridiTunesBackupManage", 20, 45, 640, 400);
  F.ButtonAddiTunesBackup =
      b.Button(F.PaneliTunesBackup, "ButtonAddiTunesBackup", "Add Existing iTunes Backup", 200, 28, false);

  // Each handler captures the form by reference and forwards to the static handler.
  F.ButtonOpeniTunesCache->OnClick = [&F](vcl::TObject* s) { TCachePanelsState::ButtonOpeniTunesCacheClick(F, s); };
  F.ButtonSearchiTunesCache->OnClick = [&F](vcl::TObject* s) { TCachePanelsState::ButtonSearchiTunesCacheClick(F, s); };
  F.ButtonSearchiTunesCacheStop->OnClick = [&F](vcl::TObject* s) {
    TCachePanelsState::ButtonSearchiTunesCacheStopClick(F, s);
  };
  F.ButtoniTunesCacheSearchOK->OnClick = [&F](vcl::TObject* s) {
    TCachePanelsState::ButtoniTunesCacheSearchOKClick(F, s);
  };
  TConcernParts::WireOverlayDrag(F, F.PaneliTunesCacheSearch, F.PaneliTunesCacheSearch);
}

void TFormMain::TConcernParts::LayoutCachePanel(TFormMain& F) {
  // As wide as designed, or as the panel less a margin on each side where the panel is narrower; the text
  // as wide as the box less its margins and as tall as its lines.
  F.PaneliTunesCacheBox->SetWidth(std::min(S(620), F.PaneliTunesCache->ClientWidth() - 2 * S(8)));
  // The box sits 18 from the top and is centred; the text inside is as wide as the box less 30 on
  // each side, and FitLabelHeight sets its height to its lines.
  F.PaneliTunesCacheBox->SetTop(S(18));
  CentreH(F.PaneliTunesCacheBox);
  build::FitLabelHeight(F.LabeliTunesCacheText, F.PaneliTunesCacheBox->ClientWidth() - 2 * S(30));
  F.LabeliTunesCacheText->SetTop(S(28));
  CentreH(F.LabeliTunesCacheText);
  // The two buttons are centred as a group with 20 between: two 120-wide buttons in a 620-wide box
  // are 260 wide and start at 180.
  const int buttonsWidth = F.ButtonOpeniTunesCache->Width() + S(20) + F.ButtonSearchiTunesCache->Width();
  const int left = (F.PaneliTunesCacheBox->ClientWidth() - buttonsWidth) / 2;
  Move(F.ButtonOpeniTunesCache, left, Bottom(F.LabeliTunesCacheText) + S(36));
  Move(F.ButtonSearchiTunesCache, Right(F.ButtonOpeniTunesCache) + S(20), F.ButtonOpeniTunesCache->Top());
  // The box ends 28 below the buttons, so its height follows the text's.
  F.PaneliTunesCacheBox->SetHeight(Bottom(F.ButtonOpeniTunesCache) + S(28));
}

void TFormMain::TConcernParts::LayoutBackupsPanel(TFormMain& F) {
  // As wide as designed, or as the panel less a margin on each side where the panel is narrower.
  F.GridiTunesBackupManage->SetBounds(F.GridiTunesBackupManage->Left(), S(45),
                                      std::min(S(640), F.PaneliTunesBackup->ClientWidth() - 2 * S(20)),
                                      std::min(S(400), F.PaneliTunesBackup->ClientHeight() - S(45) - S(20)));
  CentreH(F.GridiTunesBackupManage);
  // The title sits 16 above the grid, aligned with its left edge, and the Add button is
  // right-aligned with the grid and centred on the title's line.
  Move(F.LabeliTunesBackupTitle, F.GridiTunesBackupManage->Left(),
       F.GridiTunesBackupManage->Top() - S(16) - F.LabeliTunesBackupTitle->Height());
  Move(F.ButtonAddiTunesBackup, Right(F.GridiTunesBackupManage) - F.ButtonAddiTunesBackup->Width(),
       F.LabeliTunesBackupTitle->Top() + (F.LabeliTunesBackupTitle->Height() - F.ButtonAddiTunesBackup->Height()) / 2);
  // The grid is filled again on each layout, so its column shares follow the new width.
  TCachePanelsState::FillBackupManageGrid(F);
}

// The photo-cache search panel's skin, once with the form.
void TFormMain::TConcernParts::SkinCachePanels(TFormMain& F) {
  // The search panel starts hidden, without Stop and with an empty grid.
  F.ButtonSearchiTunesCacheStop->Hide();
  F.PaneliTunesCacheSearch->Hide();
  F.GridiTunesCacheSearch->SetNoData(true);
  // Without the resource the panel keeps its plain look.
  if (auto* bmp = GetResourceBMP("PANELBACK4_IOS7")) {
    // A rounded card: its corners keep their size, its edges and middle stretch.
    F.PaneliTunesCacheSearch->SetGlyph(*bmp);
    F.PaneliTunesCacheSearch->SetGlyphStyle(gsSplit);
  }
  if (auto* bmp = GetResourceBMP("Button5_5")) F.ButtoniTunesCacheSearchOK->SetGlyph(*bmp);
  for (TButton5* b : {F.ButtonOpeniTunesCache, F.ButtonSearchiTunesCache})
    TCommonController::GetInstance()->AddControlNeedMask(b->Name(), AsIControl(b));
}

}  // namespace lumora
