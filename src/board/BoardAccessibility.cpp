#include "board/BoardAccessibility.h"

#include "board/BoardWindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QScrollBar>

namespace {
// A widget whose accessible children are the widgets listed() names, in
// that order (not every child widget: a hidden box or a mark is none).
class ListedAccessible : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;

    int childCount() const override { return int(listed().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> kids = listed();
        if (index < 0 || index >= kids.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(kids.at(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        return int(listed().indexOf(qobject_cast<QWidget*>(child->object())));
    }

protected:
    virtual QList<QWidget*> listed() const = 0;
};

class BoardAccessible : public ListedAccessible {
public:
    explicit BoardAccessible(BoardWindow* board) : ListedAccessible(board, QAccessible::Window) { }

private:
    // The group boxes still on the board, in the order they were added,
    // and the scroll bar while the rows are scrolled.
    QList<QWidget*> listed() const override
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
class GroupBoxAccessible : public ListedAccessible {
public:
    explicit GroupBoxAccessible(GroupBox* box) : ListedAccessible(box, QAccessible::Grouping) { }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = static_cast<GroupBox*>(widget())->Selected();
        return s;
    }

private:
    QList<QWidget*> listed() const override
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
