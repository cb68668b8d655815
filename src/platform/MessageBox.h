#pragma once
// The one way Kestrel tells the user of a failure: a modal message box. The application installs
// a handler that shows a real dialog; tests install one that records the call and answers.
#include <QString>

#include <functional>

class QObject;

// The buttons a box offers.
enum class MessageButtons { Ok, OkCancel, YesNo };
// The picture beside the text.
enum class MessageIcon { NoIcon, Information, Warning, Error, Question };
// The button the user chose.
enum class MessageAnswer { Ok, Cancel, Yes, No };

// owner: the window the box is about (null: none); only read on the user-interface thread.
using MessageBoxHandler = std::function<MessageAnswer(QObject* owner, const QString& text, const QString& caption,
                                                      MessageButtons buttons, MessageIcon icon)>;

// Shows a message box and returns the button the user chose. Safe from any thread. Without a
// handler the text goes to standard error and the answer is Ok.
MessageAnswer ShowMessageBox(QObject* owner, const QString& text, const QString& caption,
                             MessageButtons buttons = MessageButtons::Ok, MessageIcon icon = MessageIcon::NoIcon);

// Installs a handler and returns the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
// True when a handler is installed.
bool HasMessageBoxHandler();
