// The program's artwork: toolbar glyphs and tab icons, drawn at run time
// from a few lines and letters, at whatever size and device-pixel ratio
// they are shown, or taken from the style. No bitmaps are shipped. UI
// thread only.
#pragma once

#include <QIcon>

namespace lorvex {

// The 16 x 16 toolbar icon of a command id; a blank icon for other ids.
QIcon commandIcon(int id);

// Tab icons of the docking bars' pages, by title ("Dir", "DB", "Class",
// "Album", "Search").
QIcon pageIcon(const QString& title);

}  // namespace lorvex
