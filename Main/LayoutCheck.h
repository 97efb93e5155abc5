// LayoutCheck: rules every screen keeps on every device and in every language, checked on what the
// screen shows now: a label showing one of the application's own texts (a strings-table text) fits
// its box (at the size its font may shrink to, in the lines it may take), and a label or control that
// can be seen lies inside the screen and, in a table's row, inside the row; a tab bar shows whole or
// is covered whole, never cut in two by a view standing over part of it; the text of a
// notification's banner shows whole in the lines a banner has. It walks the visible windows' views the way
// the renderer does (hidden and transparent views, and what a clipping view cuts away, are not seen), and
// the same walk tells the texts the screen shows. Main thread only; the executable's --check-layout and
// --texts run them after each screenshot.
#pragma once

#include <string>
#include <vector>

namespace vantle {

// One line per fault: the rule, the view's class and text, where it is and what it lacks.
std::vector<std::string> layoutFaults();

// The texts of the labels the same walk sees, in the order they are drawn: what the learner reads on
// the screen now.
std::vector<std::string> shownTexts();

} // namespace vantle
