/*
 * Maps each group state to its button caption through one table, and keeps a button's state as the
 * enum's number in its Tag, so a Tag matching none of the three gives nothing.
 */
#include "board/GroupState.h"

#include "widgets/Controls.h"

#include <array>

namespace {
struct StateLook {
    GroupState state;
    const char16_t* caption;
};

constexpr std::array<StateLook, 3> kStates{{
    {GroupState::Waiting, u"开始"},
    {GroupState::Counting, u"停止"},
    {GroupState::Stopped, u"重设"},
}};
} // namespace

QString GroupStateCaption(GroupState state)
{
    for (const StateLook& s : kStates)
        if (s.state == state)
            return QString::fromUtf16(s.caption);
    return {};
}

void SetGroupState(TagButton& button, GroupState state)
{
    // Tag and caption change together, so GroupStateOf reads back the state the caption shows.
    button.Tag = qint32(state);
    button.setText(GroupStateCaption(state));
}

std::optional<GroupState> GroupStateOf(const TagButton& button)
{
    for (const StateLook& s : kStates)
        if (qint32(s.state) == button.Tag)
            return s.state;
    return std::nullopt;
}
