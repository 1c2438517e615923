#pragma once
// While long work runs, the commands that change the history, or what the
// work reads, wait for its end: their actions and the Settings page's
// fields that the work reads are disabled, and the explorer's file names
// cannot be edited. One signal (AppContext::busyChanged) drives all of it.
class QWidget;

namespace tw {

class AppContext;

void BindBusyCommands(AppContext& context, QWidget* window);
// The same for the commands and fields there are now (a part of the window
// built while work runs).
void ApplyBusyState(QWidget* window, bool busy);

}  // namespace tw
