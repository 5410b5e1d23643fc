// The signals that ask a run to end, as both display backends take them:
// the launcher's or the session's SIGTERM, SIGINT from a terminal, SIGHUP
// when the terminal that started the saver closes (and any a backend adds).
// A handler sets a flag and writes a byte into a self-pipe, so that a
// backend's poll wakes at once; the first signal also arms a deadline past
// which the process ends with exit code 0 whatever it is waiting on (a
// display that stopped answering), or by the signal itself where the program
// asked so. SIGPIPE is ignored: a write to a display that went away comes
// back as an error.
#pragma once

namespace endsig {

// Installs the handlers, the pipe and the deadline; once.
void Install();
// Makes one more signal end the run as SIGTERM does.
void Catch(int signal);
// The pipe's read end: readable once an ending signal arrived; -1 where
// there is no pipe.
int Fd();
// True while a signal arrived that Take has not taken.
bool Pending();
// True (and the pipe drained) when a signal arrived since the last call.
bool Take();
// Empties the pipe, for a wait that found it readable.
void DrainPipe();
// The number of the first ending signal that arrived; 0 before any.
int First();
// From here on an orderly end past its deadline ends the process by that
// first signal (its default action), as a hack's host reads it from the
// wait status, rather than with exit code 0.
void EndOverdueBySignal();
// Ends the process by `signal` itself, its default action restored and the
// signal unblocked; returns only where that action does not end it.
// Async-signal-safe.
void RaiseWithDefaultAction(int signal);

}  // namespace endsig
