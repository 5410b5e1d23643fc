// The display socket's peer after Xlib gave the connection up: open while
// the other end of a socket pair is, whatever waits to be read; gone once
// that end is closed or shut for writing, whatever it sent before.
#include "x11/x11_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct PeerCase {
    const char* name;
    int waiting;  // bytes the peer sent before the look
    enum { kOpen, kClosed, kShutForWriting } end;
    bool expectOpen;
};

const PeerCase kPeerCases[] = {
    // A server that answered everything and is still there.
    {"open, nothing waiting", 0, PeerCase::kOpen, true},
    // Events the given-up connection will never read.
    {"open, events waiting", 3000, PeerCase::kOpen, true},
    // A server that went away.
    {"closed", 0, PeerCase::kClosed, false},
    // One that went away after sending: its last bytes, then the end of file.
    {"closed after sending", 3000, PeerCase::kClosed, false},
    // One that will send nothing more.
    {"shut for writing", 0, PeerCase::kShutForWriting, false},
};

TEST(DisplaySocket, PeerEndOpenWhileTheOtherEndIs) {
    for (const PeerCase& c : kPeerCases) {
        SCOPED_TRACE(c.name);
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        char bytes[4096] = {};
        ASSERT_EQ(write(ends[1], bytes, static_cast<size_t>(c.waiting)), c.waiting);
        if (c.end == PeerCase::kClosed) close(ends[1]);
        if (c.end == PeerCase::kShutForWriting) shutdown(ends[1], SHUT_WR);
        EXPECT_EQ(c.expectOpen, x11::PeerEndOpen(ends[0]));
        // What waited is read and dropped: a second look sees the same end.
        EXPECT_EQ(c.expectOpen, x11::PeerEndOpen(ends[0]));
        close(ends[0]);
        if (c.end != PeerCase::kClosed) close(ends[1]);
    }
}

// Not a socket at all (the descriptor was closed under Xlib): not open.
TEST(DisplaySocket, NoSocketIsNoPeer) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    EXPECT_FALSE(x11::PeerEndOpen(pipeEnds[0]));
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

}  // namespace
