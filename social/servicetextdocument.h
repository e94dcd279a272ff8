#pragma once

#include <QTextDocument>

QT_BEGIN_NAMESPACE
class QUrl;
QT_END_NAMESPACE

// A rich-text document for lines written by the service itself (system
// messages). It loads nothing from outside the program: every image, style
// sheet or background that is not a compiled-in resource (":/…", "qrc:") is
// refused, so a message can neither read local files nor reach a network
// share. Images with foreign sources are taken out of the text altogether, so
// that its HTML (toHtml()) is safe to hand to a label as well.
class ServiceTextDocument : public QTextDocument
{
    Q_OBJECT
public:
    explicit ServiceTextDocument(QObject *parent = nullptr);

    // Sets the HTML and strips foreign images and background pictures.
    void setServiceHtml(const QString &html);

    static bool isResourceUrl(const QUrl &url);
    // Only web addresses are handed to the desktop.
    static bool isOpenableLink(const QUrl &url);
    // Opens an http or https link with the desktop's handler; anything else is
    // logged and ignored. True when it was handed on.
    static bool openLink(const QString &link);

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    void stripForeignResources();
};
