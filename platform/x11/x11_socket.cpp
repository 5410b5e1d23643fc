// The display socket's peer, looked at after Xlib gave the connection up
// (see x11_socket.h).
#include "x11/x11_socket.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace x11 {

bool PeerEndOpen(int fd) {
    char buffer[512];
    for (;;) {
        ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        // 0: the end of file; an error other than "nothing yet": the peer
        // reset the connection, or the socket is no socket.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

}  // namespace x11
