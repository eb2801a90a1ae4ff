#pragma once
// Where the picture step guide puts its parts, as pure arithmetic: the picture centred, its captions in a
// row above it, "<" and ">" beside it, the play button under it and the step dots under that, every distance
// a 96-DPI value scaled by the factor. A panel too small for the picture at its own size shows it smaller,
// keeping its proportions, so that captions, buttons and dots stay inside the panel. Toolkit-free.
namespace lumora {

struct TGuideBox {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TGuideBox&) const = default;
};

struct TStepGuideParts {
  int Width = 0, Height = 0;                // the panel's client area
  int PictureWidth = 0, PictureHeight = 0;  // the picture at its own size
  bool Captions = false;                    // captions or icons stand above the picture
  int ArrowWidth = 0, ArrowHeight = 0;      // "<" and ">"
  int PlayWidth = 0, PlayHeight = 0;
  int DotHeight = 0;  // 0 without dots
  double Factor = 1;
};

struct TStepGuidePlaces {
  TGuideBox Picture;
  int CaptionBottom = 0;  // where the row of captions ends, 26 above the picture
  TGuideBox Backward, Forward, Play;
  int DotTop = 0;
  bool operator==(const TStepGuidePlaces&) const = default;
};

// Negative places are clamped to 0.
TStepGuidePlaces PlaceStepGuide(const TStepGuideParts& parts);

}  // namespace lumora
