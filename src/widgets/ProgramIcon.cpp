/*
 * Returns the program's icon, loaded from the scalable drawing compiled into its resources.
 */
#include "widgets/ProgramIcon.h"

QIcon ProgramIcon()
{
    return QIcon(QStringLiteral(":/icons/org.kelvo.Timer.svg"));
}
