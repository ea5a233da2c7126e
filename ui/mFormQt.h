// Window and system utilities shared by the windows.
#pragma once

class QWidget;

namespace mForm {

// The title bar shows the decorative product name.
void SetWideCaption(QWidget* window);
// Ends the program: the guard (when active) is asked to stop first, then
// every window closes without further questions.
void ExitProgram();
// A short alert beep.
void AlertBeep();
// Two beeps with a short message-pumping pause between them.
void EndOfScanBeep();
// Keeps the window above other windows (on) or not (off).
void SetTopmost(QWidget* window, bool on);
// Removes the window's close command, and gives it back.
void DisableCloseCommand(QWidget* window);
void RestoreSystemMenu(QWidget* window);
// Whole-window opacity, 0 (transparent) to 255 (opaque); other values are ignored.
void SetWindowAlpha(QWidget* window, int alpha);

}  // namespace mForm
