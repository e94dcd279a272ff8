#pragma once

#include <QString>

// Names of the finder kinds; they travel in every HighlightTip.
namespace HighlightKind {
inline QString sensitive()
{
    return QStringLiteral("sensitive");
}
inline QString findAndReplace()
{
    return QStringLiteral("findAndReplace");
}
inline QString diff()
{
    return QStringLiteral("diff");
}
} // namespace HighlightKind
