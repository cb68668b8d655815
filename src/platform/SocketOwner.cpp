#include "platform/SocketOwner.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <sstream>

namespace {

constexpr const char* kTcpTable = "/proc/net/tcp";
constexpr const char* kTcp6Table = "/proc/net/tcp6";
constexpr const char* kTimeWait = "06"; // the state column of a closed connection waiting out its time

// An address as the table writes it: each 32-bit word of the address as it lies in memory, in
// hexadecimal, then the port in host order.
std::string TableAddress(const sockaddr_in& a, bool ipv6)
{
    char text[48];
    const std::uint32_t word = a.sin_addr.s_addr;
    if (ipv6)
        std::snprintf(text, sizeof(text), "%08X%08X%08X%08X:%04X", 0u, 0u, htonl(0xFFFFu), word, ntohs(a.sin_port));
    else
        std::snprintf(text, sizeof(text), "%08X:%04X", word, ntohs(a.sin_port));
    return text;
}

// Looks through one row: "sl: local remote st tx:rx tr:when retrnsmt uid timeout inode ...".
bool MatchRow(const std::string& row, const std::string& local, const std::string& remote, uid_t& uid)
{
    std::istringstream in(row);
    std::string slot, l, r, state, queues, timer, retransmits;
    unsigned long owner = 0, timeout = 0, inode = 0;
    if (!(in >> slot >> l >> r >> state >> queues >> timer >> retransmits >> owner >> timeout >> inode))
        return false;
    if (l != local || r != remote || state == kTimeWait)
        return false;
    // A socket no process holds any more (closed before it was accepted, still ending its
    // connection) has inode 0, and the table shows it as root's: it has no owner to trust.
    if (inode == 0)
        return false;
    uid = static_cast<uid_t>(owner);
    return true;
}

bool SearchFile(const char* path, bool ipv6, const sockaddr_in& peer, const sockaddr_in& server, uid_t& uid)
{
    std::FILE* f = std::fopen(path, "re");
    if (!f)
        return false;
    std::string table;
    char chunk[16384];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof(chunk), f)) > 0;)
        table.append(chunk, n);
    std::fclose(f);
    return FindSocketUid(table, ipv6, peer, server, uid);
}

} // namespace

bool FindSocketUid(const std::string& table, bool ipv6, const sockaddr_in& peer, const sockaddr_in& server, uid_t& uid)
{
    const std::string local = TableAddress(peer, ipv6), remote = TableAddress(server, ipv6);
    std::istringstream in(table);
    std::string row;
    std::getline(in, row); // the column names
    while (std::getline(in, row)) {
        if (row.find(local) != std::string::npos && MatchRow(row, local, remote, uid))
            return true;
    }
    return false;
}

bool LoopbackPeerUid(const sockaddr_in& peer, const sockaddr_in& server, uid_t& uid)
{
    return SearchFile(kTcpTable, false, peer, server, uid) || SearchFile(kTcp6Table, true, peer, server, uid);
}
