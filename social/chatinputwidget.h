#pragma once

#include <QFrame>

#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QPlainTextEdit;
class QPushButton;
QT_END_NAMESPACE
class SvgToolButton;

// The box under a chat list where the user types a message. It lets a text go
// at most once per wall-clock second, never empty and never longer than 1000
// UTF-16 units, hands it to its owner through send() and clears itself when
// the owner accepts it. Enter sends, Shift+Enter breaks the line.
class ChatInputWidget : public QFrame
{
    Q_OBJECT
public:
    static const int MaxLength = 1000;

    explicit ChatInputWidget(QWidget *parent = nullptr);
    ~ChatInputWidget() override;

    QPlainTextEdit *textEdit() const;
    QPushButton *sendButton() const;
    // The source of "now" in whole seconds since the epoch; the wall clock by
    // default (tests hand in their own).
    void setClock(std::function<qint64()> clock);

signals:
    // The owner's answer: an empty text accepts the message (the box clears),
    // any other text is shown as the reason and the box keeps its text. The
    // owner connects directly, since the answer is returned.
    QString send(const QString &text);

public slots:
    void checkAndSend();

private:
    void showError(const QString &text);

    struct Ui;
    std::unique_ptr<Ui> ui;
    // The whole second of the last attempt that passed the throttle.
    qint64 m_lastSendTime = 0;
    std::function<qint64()> m_clock;
};
