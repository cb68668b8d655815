// Kestrel: records Skype calls to MP3.
#include <QApplication>

#include "app/Application.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrel"));
    QApplication::setOrganizationName(QStringLiteral("Morvex"));
    Application kestrel;
    return kestrel.Run();
}
