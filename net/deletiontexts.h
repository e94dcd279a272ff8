#pragma once

// Before chapters are deleted here: those whose text never came to this computer get it
// from their cloud copies, in turn with the book's other cloud jobs, so that the recycle bin
// holds it once the cloud copy goes with the deletion.

#include <QList>
#include <QSharedPointer>

#include <functional>

class OneBook;
class OneChapter;

namespace DeletionTexts {

// done runs on the GUI thread with the chapters whose text could not be had (they are not
// to be deleted then); not at all when the application exits first.
using Done = std::function<void(const QList<QSharedPointer<OneChapter>> &missing)>;
void fetch(QSharedPointer<OneBook> book, const QList<QSharedPointer<OneChapter>> &chapters,
           Done done);

} // namespace DeletionTexts
