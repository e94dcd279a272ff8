/*
 * Treats null data and data without formats alike: nothing to paste.
 */
#include "widgets/pasteguard.h"

bool PasteGuard::hasContent(const QMimeData *source)
{
    return source && !source->formats().isEmpty();
}
