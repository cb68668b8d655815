#include "desktop/DesktopLog.h"

Q_LOGGING_CATEGORY(lcDesktop, "kestrel.desktop", QtInfoMsg)
