// Keyboard handling shared by the windows: Return and Enter on a widget that would keep them
// for itself (a table, the query box) run the action a user means there, and the focus frame
// shows from the moment a window opens.
#pragma once

#include <functional>

class QWidget;

// From now on Return and Enter pressed in `widget` (keypad Enter and any modifier included)
// run `action` in place of the widget's own handling of them; a key held down runs it once.
// Every other key is left to the widget. The handler lives as long as the widget.
void runOnEnter(QWidget* widget, std::function<void()> action);

// The style draws the focus frame in a window only once the focus has moved there by the
// keyboard. From now on `window` counts as such each time it is shown, so that the frame shows
// on the widget that has the focus as soon as the window opens.
void showFocusFromTheStart(QWidget* window);
