#include "ui/GuiMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QWidget>

#include <QPointer>

#include <vector>

#include "platform/MessageBox.h"
#include "platform/QuitRequest.h"

namespace {
// The boxes open now, innermost last (user-interface thread only).
std::vector<QPointer<QMessageBox>> g_open;

int ShowOnGuiThread(HWND, const QString& text, const QString& caption, UINT type)
{
    if (QuitRequest::IsSet())
        return (type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
    QMessageBox box;
    box.setWindowTitle(caption);
    box.setText(text);
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    g_open.emplace_back(&box);
    const int answer = box.exec();
    std::erase_if(g_open, [&](const QPointer<QMessageBox>& b) { return b.isNull() || b == &box; });
    if (QuitRequest::IsSet())
        return (type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
    switch (answer) {
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return IDOK;
    }
}
} // namespace

void CloseGuiMessageBoxes()
{
    for (const QPointer<QMessageBox>& box : std::vector<QPointer<QMessageBox>>(g_open))
        if (box)
            box->done(QMessageBox::Cancel);
}

void InstallGuiMessageBox()
{
    SetMessageBoxHandler([](HWND owner, const QString& text, const QString& caption, UINT type) {
        if (QThread::currentThread() == qApp->thread())
            return ShowOnGuiThread(owner, text, caption, type);
        int answer = IDOK;
        QMetaObject::invokeMethod(
            qApp, [&] { answer = ShowOnGuiThread(owner, text, caption, type); }, Qt::BlockingQueuedConnection);
        return answer;
    });
}
