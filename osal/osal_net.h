#ifndef CORVANEX_OSAL_NET_H
#define CORVANEX_OSAL_NET_H

namespace osal {

// Prepares the process for sockets: a peer that hangs up must not kill it
// with SIGPIPE, and descriptors 0-2 are kept open so that no socket is ever
// handed descriptor 0, which the socket code reads as "no socket".
// Safe to call more than once; returns 0.
int NetStartup();
void NetCleanup();

} // namespace osal

#endif
