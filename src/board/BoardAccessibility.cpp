#include "board/BoardAccessibility.h"

#include "board/BoardWindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QScrollBar>

namespace {
class BoardAccessible : public QAccessibleWidget {
public:
    explicit BoardAccessible(BoardWindow* board) : QAccessibleWidget(board, QAccessible::Window) { }

    int childCount() const override { return int(shown().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> kids = shown();
        if (index < 0 || index >= kids.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(kids.at(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        return int(shown().indexOf(qobject_cast<QWidget*>(child->object())));
    }

private:
    // The group boxes still on the board, in the order they were added,
    // and the scroll bar while the rows are scrolled.
    QList<QWidget*> shown() const
    {
        QList<QWidget*> kids;
        const auto* board = static_cast<BoardWindow*>(widget());
        for (GroupBox* box : board->Boxes())
            if (!box->isHidden())
                kids << box;
        if (!board->typedNumberLabel->isHidden())
            kids << board->typedNumberLabel;
        if (!board->scrollBar->isHidden())
            kids << board->scrollBar;
        return kids;
    }
};

// A box: a group, selectable with Ctrl+click; "已选" ends its name while
// it is selected. Its parts are its time, button and number label; the
// mark of the selection is none.
class GroupBoxAccessible : public QAccessibleWidget {
public:
    explicit GroupBoxAccessible(GroupBox* box) : QAccessibleWidget(box, QAccessible::Grouping) { }

    int childCount() const override { return int(parts().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> kids = parts();
        if (index < 0 || index >= kids.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(kids.at(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        return int(parts().indexOf(qobject_cast<QWidget*>(child->object())));
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = static_cast<GroupBox*>(widget())->Selected();
        return s;
    }

private:
    QList<QWidget*> parts() const
    {
        const auto* box = static_cast<GroupBox*>(widget());
        QList<QWidget*> kids;
        for (QObject* o : box->children())
            if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow() && w != box->SelectionMarkWidget())
                kids << w;
        return kids;
    }
};

QAccessibleInterface* boardFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("BoardWindow") && object)
        if (auto* board = qobject_cast<BoardWindow*>(object))
            return new BoardAccessible(board);
    if (className == QLatin1String("GroupBox") && object)
        if (auto* box = qobject_cast<GroupBox*>(object))
            return new GroupBoxAccessible(box);
    return nullptr;
}
} // namespace

void InstallBoardAccessibility()
{
    static const bool installed = (QAccessible::installFactory(boardFactory), true);
    Q_UNUSED(installed);
}
