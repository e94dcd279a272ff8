#include "core/utils.h"

#include <cmath>
#include <limits>

namespace {
// The threshold in 64 bits, so that very large levels and experience values
// neither overflow nor run a long search.
qint64 threshold(qint64 level)
{
    const double need = double(level * (level + 1)) * 1.2 * 500.0;
    if (need >= double(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    return qint64(need);
}
} // namespace

int Utils::getLevelExp(int level)
{
    const qint64 need = threshold(level);
    return need > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : int(need);
}

int Utils::getLevel(qint64 experience)
{
    if (experience < threshold(1))
        return 1;
    // Start just below the level the closed form suggests, then step up.
    qint64 level = qMax<qint64>(2, qint64(std::sqrt(double(experience) / 600.0)) - 2);
    while (level > 2 && experience < threshold(level - 1))
        --level;
    constexpr qint64 top = std::numeric_limits<qint64>::max();
    while (experience >= threshold(level) && threshold(level) < top)
        ++level;
    return level > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : int(level);
}
