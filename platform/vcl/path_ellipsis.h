#pragma once
// Fitting a path into a width the way the system's path ellipsis does: a path that fits is shown whole;
// otherwise its middle gives way to "…" and its last name stays whole, since that name is what tells two
// folders apart ("/home/anna/…/iPod Photo Cache/"). Toolkit-free: the caller measures.
#include <functional>
#include <string>

namespace vcl {

// The width of a UTF-8 text as it would be drawn.
using TTextMeasure = std::function<int(const std::string&)>;

inline constexpr const char* kEllipsis = "\xE2\x80\xA6";  // "…"

// The text, or as much of its start as fits, "…" and then its last name (with the "/" that ends a folder's
// path) whole; when even "…/" and the last name are too wide, the last name loses its own middle. A text
// without "/" before its last name loses its middle. Never cuts inside a UTF-8 sequence; an empty result
// only when not even "…" fits.
std::string FitPath(const std::string& text, int width, const TTextMeasure& measure);

// The text with its middle given way to "…" so that it fits: as many of its first and last characters as
// fit, the start taking the odd one.
std::string FitMiddle(const std::string& text, int width, const TTextMeasure& measure);

}  // namespace vcl
