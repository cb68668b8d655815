// Kestrel: records Skype calls to MP3.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "app/Application.h"
#include "Version.h"

int main(int argc, char** argv)
{
    // Asked for its version, Kestrel prints it and ends before any display, bus, setting or lock
    // is touched.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Kestrel %s\n", kVersion);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrel"));
    QApplication::setOrganizationName(QStringLiteral("Morvex"));
    // The menu entry Kestrel is installed with: a desktop matches its windows to the entry's icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("net.kestrel_recorder.Kestrel"));
    Application kestrel;
    return kestrel.Run();
}
