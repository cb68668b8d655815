#pragma once
// ElidedLineEdit: a read-only edit box for a path. Its text stays whole (text() is the full
// path, and copying takes all of it); when the box is too narrow for it, the box shows the path
// cut in the middle with an ellipsis, so both the start and the folder's own name stay in view,
// and the tooltip holds the whole path.
#include <QLineEdit>

class ElidedLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit ElidedLineEdit(QWidget* parent = nullptr);

    // What the box shows at its present width: the text, or the text cut in the middle.
    QString DisplayedText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The room the text has inside the frame.
    QRect TextArea() const;
};
