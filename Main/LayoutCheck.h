// LayoutCheck: rules every screen keeps on every device and in every language, checked on what the
// screen shows now: a label showing one of the application's own texts (a strings-table text) fits
// its box (at the size its font may shrink to, in the lines it may take), and so does a text a view
// draws itself (an alert's title and message, an action sheet's title, a help page's line), whose
// box must also lie on the screen; a label or control that can be seen lies inside the screen and, in
// a table's row, inside the row; a tab bar shows whole or is covered whole, never cut in two by a
// view standing over part of it; the text of a notification's banner shows whole in the lines a
// banner has. It walks the visible windows' views the way the renderer draws them (hidden and
// transparent views, what a clipping view cuts away, and what a view with an opaque background
// drawn later covers whole, are not seen), and the same walk tells the texts the screen shows. Main
// thread only; the executable's --check-layout and --texts run them after each screenshot.
#pragma once

#include <string>
#include <vector>

namespace vantle {

// One line per fault: the rule, the view's class and text, where it is and what it lacks.
std::vector<std::string> layoutFaults();

// The texts the same walk sees, in the order they are drawn: those of the labels (a button's title
// among them) and those views draw themselves. What the learner reads on the screen now.
std::vector<std::string> shownTexts();

} // namespace vantle
