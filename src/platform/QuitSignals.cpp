/*
 * Turns SIGTERM and SIGINT into a call on parent's event loop: the handler sets the quit request
 * and writes one byte into a socket pair whose read end a socket notifier watches.
 */
#include "platform/QuitSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/QuitRequest.h"

namespace {

// Written by the signal handler, read on the event loop's thread.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    QuitRequest::Set();
    const char byte = 1;
    // write is async-signal-safe; its result is dropped because the handler has no way to act on a
    // failure.
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

bool InstallQuitSignals(QObject* parent, std::function<void()> onSignal)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return false;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [onSignal = std::move(onSignal)] {
        char byte;
        // Reading the byte empties the socket, so the notifier does not fire again for the same
        // signal.
        [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &byte, 1);
        if (onSignal)
            onSignal();
    });
    struct sigaction action { };
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    return true;
}
