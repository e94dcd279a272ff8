#pragma once

#include "widgets/pnwidgets_global.h"

#include <QMimeData>

// Qt 6.4's text controls read the first format of pasted or dropped data without
// asking whether there is one. On X11 with no clipboard owner (after login, or after
// the program that copied has quit) the clipboard hands out data with no format at
// all, and Ctrl+V then ends the program. Every multi-line text box of the program is
// a PasteGuarded<QTextEdit> or PasteGuarded<QPlainTextEdit> (or derives from one),
// so pasting nothing inserts nothing.
namespace PasteGuard {
// Whether the data offers anything to insert: at least one format.
PNWIDGETS_EXPORT bool hasContent(const QMimeData *source);
} // namespace PasteGuard

template <class Edit> class PasteGuarded : public Edit
{
public:
    using Edit::Edit;

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override
    {
        return PasteGuard::hasContent(source) && Edit::canInsertFromMimeData(source);
    }
    void insertFromMimeData(const QMimeData *source) override
    {
        if (PasteGuard::hasContent(source))
            Edit::insertFromMimeData(source);
    }
};
