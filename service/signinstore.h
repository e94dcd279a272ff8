#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class ServiceDatabase;
class UserStore;

// Daily sign-in and the daily tasks. A sign-in extends the run when the
// last one was yesterday and starts a new run otherwise; it gives the
// experience of the day of the run and a few token coins. A task is done
// at most once a day and pays its reward then.
class SignInStore
{
public:
    SignInStore(ServiceDatabase &db, UserStore &users);

    // The SignIn record {"id","userId","signInDayCount","createdAt","updatedAt"}.
    QJsonObject state(qint64 userId);
    // Signs the user in for today; false with *message when already signed
    // or on a write failure; *summary is the text shown to the user.
    bool signIn(qint64 userId, QString *summary, QString *message);
    // The TaskMsg list with the user's last finishing time.
    QJsonArray tasks(qint64 userId, bool *ok);
    // Marks the word tasks that today's words reach as done (paying each once a day).
    void checkWordTasks(qint64 userId, qint64 todayWords);

    // Experience for the n-th day of a run (1..): 5, 10, 15, 20, 30, 40, then 50.
    static int dayReward(int day);

private:
    bool finishTask(qint64 userId, qint64 taskId);

    ServiceDatabase &m_db;
    UserStore &m_users;
};
