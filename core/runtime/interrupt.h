// Ctrl-C and SIGTERM in the batch mode. The handlers only record the
// signal: a running job's frame loop sees it at its next frame and stops,
// a write into a file after it is not made, and a change to a file that is
// not yet committed is undone through its journal instead of committed.
// The interface never installs them: there the signals keep their
// default meaning.
#pragma once

namespace orvex_interrupt {

// Installs the handlers for SIGINT and SIGTERM. A second signal, during the
// undo or after, changes nothing: the first one decides the exit status.
void install();

// The first signal received since install, or 0.
int received();

// Whether this process left a change in a file: committed it, or could not
// put it back. Once a signal has arrived nothing more is committed, so a
// job that stops on one without a change before it has changed nothing.
bool changed();
void note_change();

}  // namespace orvex_interrupt
