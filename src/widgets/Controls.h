#pragma once
// The plain controls of a group's box: its panel and its button.
#include <QFrame>
#include <QPushButton>

// A panel: a filled area in its own background colour with a raised bevel
// one pixel wide along its edge. Children are clipped at its edge. A screen
// reader sees it as a group, named by its accessible name.
class Panel : public QFrame {
    Q_OBJECT
public:
    explicit Panel(QWidget* parent = nullptr);

    QColor Color() const;
    void SetColor(const QColor& c);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A dialog's push button. As the default button, its black frame runs round
// its whole rectangle (the classic style leaves out the last column and row,
// so a 75 x 25 button would look 74 x 24).
class DialogButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* e) override;
};

// A push button that Enter presses as well as Space while it has the focus
// (the focused button shows the style's dotted focus mark).
class EnterButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};
