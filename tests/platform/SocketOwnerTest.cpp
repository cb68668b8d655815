// The owner of the other end of a loopback connection, read from the kernel's socket tables.
#include <gtest/gtest.h>

#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/SocketOwner.h"

namespace {

// A listening socket on 127.0.0.1 and the two ends of each connection it takes.
class Listener {
public:
    Listener()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(sa);
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&sa), len) == 0 && listen(m_fd, 8) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
            address = sa;
    }
    ~Listener() { close(m_fd); }
    // Takes the next connection: peer is its other end, local this end.
    int Accept(sockaddr_in& peer, sockaddr_in& local)
    {
        socklen_t len = sizeof(peer);
        const int fd = accept4(m_fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        len = sizeof(local);
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
        return fd;
    }
    sockaddr_in address{};

private:
    int m_fd = -1;
};

int ConnectV4(const sockaddr_in& to)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == 0 ? fd : -1;
}

} // namespace

// Clients of this user over an IPv4 socket and over an IPv6 socket with a mapped address, and a
// client of another user: each is found with its owner. A connection that does not exist is not.
TEST(SocketOwner, FindsTheOwnerOfEachLoopbackPeer)
{
    Listener server;
    ASSERT_NE(server.address.sin_port, 0);
    sockaddr_in peer{}, local{};
    uid_t uid = 12345;

    const int v4 = ConnectV4(server.address);
    ASSERT_GE(v4, 0);
    int taken = server.Accept(peer, local);
    ASSERT_TRUE(LoopbackPeerUid(peer, local, uid));
    EXPECT_EQ(uid, geteuid());
    sockaddr_in wrong = peer;
    wrong.sin_port = htons(ntohs(peer.sin_port) ^ 1);
    EXPECT_FALSE(LoopbackPeerUid(wrong, local, uid));
    close(taken);
    close(v4);

    const int v6 = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (v6 >= 0) {
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_port = server.address.sin_port;
        ASSERT_EQ(inet_pton(AF_INET6, "::ffff:127.0.0.1", &to.sin6_addr), 1);
        ASSERT_EQ(connect(v6, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
        taken = server.Accept(peer, local);
        uid = 12345;
        ASSERT_TRUE(LoopbackPeerUid(peer, local, uid));
        EXPECT_EQ(uid, geteuid());
        close(taken);
        close(v6);
    }

    // Another user's client: it tells when it is connected, then holds the connection until the
    // parent has looked. Only calls that are safe after fork in the child.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        close(done[1]);
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        if (ConnectV4(server.address) < 0)
            _exit(3);
        char b = 'c';
        if (write(ready[1], &b, 1) != 1 || read(done[0], &b, 1) < 0)
            _exit(4);
        _exit(0);
    }
    close(ready[1]);
    close(done[0]);
    char b = 0;
    const bool connected = read(ready[0], &b, 1) == 1;
    if (connected) {
        taken = server.Accept(peer, local);
        uid = 12345;
        EXPECT_TRUE(LoopbackPeerUid(peer, local, uid));
        EXPECT_EQ(uid, 65534u);
        close(taken);
    }
    close(done[1]);
    close(ready[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "cannot run a process as another user here";
    EXPECT_TRUE(connected);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The table formats: IPv4 rows, IPv6 rows with a mapped address, both ends compared, and a
// connection waiting out its time (no owner left) is passed over.
TEST(SocketOwner, ReadsTheTableFormats)
{
    sockaddr_in peer{}, server{};
    peer.sin_family = server.sin_family = AF_INET;
    peer.sin_addr.s_addr = server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    peer.sin_port = htons(0xB0C4);
    server.sin_port = htons(38377); // 95E9
    const std::string header =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    const std::string v4 =
        header + "   0: 0100007F:95E9 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 111 1\n"
                 "   1: 0100007F:B0C4 0100007F:95EA 01 00000000:00000000 00:00000000 00000000  1001        0 222 1\n"
                 "   2: 0100007F:B0C4 0100007F:95E9 06 00000000:00000000 03:00001000 00000000     0        0 0 3\n"
                 "   3: 0100007F:B0C4 0100007F:95E9 01 00000000:00000000 00:00000000 00000000  1002        0 333 1\n";
    uid_t uid = 0;
    ASSERT_TRUE(FindSocketUid(v4, false, peer, server, uid));
    EXPECT_EQ(uid, 1002u);
    EXPECT_FALSE(FindSocketUid(v4, true, peer, server, uid));
    EXPECT_FALSE(FindSocketUid(header, false, peer, server, uid));

    const std::string v6 = header +
                           "   0: 0000000000000000FFFF00000100007F:B0C4 0000000000000000FFFF00000100007F:95E9 01 "
                           "00000000:00000000 00:00000000 00000000  1003        0 444 1\n";
    ASSERT_TRUE(FindSocketUid(v6, true, peer, server, uid));
    EXPECT_EQ(uid, 1003u);

    // A socket no process holds any more: inode 0 and shown as root's, never taken as an owner,
    // whether or not a row with an owner follows.
    const std::string orphan =
        "   4: 0100007F:B0C4 0100007F:95E9 05 00000000:00000000 00:00000000 00000000     0        0 0 1\n";
    EXPECT_FALSE(FindSocketUid(header + orphan, false, peer, server, uid));
    const std::string owned =
        "   5: 0100007F:B0C4 0100007F:95E9 01 00000000:00000000 00:00000000 00000000  1004        0 555 1\n";
    ASSERT_TRUE(FindSocketUid(header + orphan + owned, false, peer, server, uid));
    EXPECT_EQ(uid, 1004u);
}

// A client that sent its data and closed before the connection was taken: its socket belongs to
// no process any more, so it has no owner, whoever runs Kestrel (as root, the table shows such a
// row as root's).
TEST(SocketOwner, AClientClosedBeforeItIsTakenHasNoOwner)
{
    Listener server;
    ASSERT_NE(server.address.sin_port, 0);
    const int client = ConnectV4(server.address);
    ASSERT_GE(client, 0);
    const char data[] = "tone";
    ASSERT_EQ(write(client, data, sizeof data), ssize_t(sizeof data));
    close(client);
    sockaddr_in peer{}, local{};
    const int taken = server.Accept(peer, local);
    ASSERT_GE(taken, 0);
    uid_t uid = 12345;
    EXPECT_FALSE(LoopbackPeerUid(peer, local, uid)) << "owner " << uid;
    close(taken);
}
