// Whether the server's end of the display connection is still open, read
// from the socket alone: xcb gives up a connection it has no memory for (a
// reply's or an event's) as it gives up one the server closed, and leaves
// the socket open, so the socket tells the two apart. Free of Xlib, so
// that a test runs it on a socket pair.
#pragma once

namespace x11 {

// Reads and drops what is waiting on `fd` (the connection is given up
// already); true where the peer's end is still open: nothing more to read
// and no end of file.
bool PeerEndOpen(int fd);

}  // namespace x11
