#pragma once
// Starting Kestrel when the user logs on: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/kestrel.desktop, whose Exec is the quoted path of the running program
// (/usr/bin/kestrel once installed). Older Kestrels wrote autostart/Morvex.desktop instead.
#include <QString>

// 1 when the entry names the running program afterwards, 0 on failure. An entry that names another
// place (an older install, a build folder) is rewritten, and an older install's Morvex.desktop is
// removed, so one entry is left.
int EnableAutoStart();
// 1 when an entry (the current one or an older install's) was deleted, 0 when there was none or it
// could not be deleted.
int DisableAutoStart();

// The entry's file.
QString AutoStartEntryPath();
// The file an older install of Kestrel used for the same entry.
QString OldAutoStartEntryPath();
