#pragma once
// Installs the message-box handler that shows a real QMessageBox, on the user-interface thread
// whichever thread asks.
void InstallGuiMessageBox();
// Closes every box the handler has open (as if OK or Cancel was chosen). Once a quit has been
// requested the handler shows no box at all and answers at once.
void CloseGuiMessageBoxes();
