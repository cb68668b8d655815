#pragma once
// Who owns the other end of a loopback TCP connection. Both ends live on this machine, so the
// kernel's table of TCP sockets (/proc/net/tcp, and /proc/net/tcp6 for IPv6 sockets talking to
// an IPv4 address through a mapped address) holds the peer's socket too, with the user id of
// the process that made it.
#include <netinet/in.h>
#include <sys/types.h>

#include <string>

// The user id owning the socket whose local address is peer and whose remote address is
// server, as the table shows it to this process. False when no open socket matches: rows of
// closed connections waiting out their time, and rows of sockets no process holds (inode 0,
// shown as root's), carry no owner and are skipped.
bool LoopbackPeerUid(const sockaddr_in& peer, const sockaddr_in& server, uid_t& uid);

// The same lookup in the text of one table: ipv6 tells which of the two formats it is.
bool FindSocketUid(const std::string& table, bool ipv6, const sockaddr_in& peer, const sockaddr_in& server, uid_t& uid);
