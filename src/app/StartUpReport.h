#pragma once
// Start-up figures for measuring the program as it is started (the start-up
// benchmark runs it with these set):
//   TRACEWOOD_STARTUP_REPORT=1      prints "paint MS", "rows MS" (the grid
//       painted with the newest rows), "index MS", "rss MB" (when the index
//       is ready) and "rssStarted MB" (when the start has completed) to
//       standard output, then ends the program as at the end of a session;
//   TRACEWOOD_STARTUP_REPORT=paint  prints "paint MS" and ends there.
// Times count from TRACEWOOD_T0_NS (CLOCK_REALTIME in nanoseconds, set by
// whoever started the program), else from the report's start.

namespace tw {

class TMain;

// When the environment asks for the report: watches `window` (before it is
// shown) and reports as it comes up.
void ReportStartUpIfAsked(TMain& window);

}  // namespace tw
