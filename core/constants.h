#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Process-wide constants, built once before main and never changed. The
// service host, the web links and the two key values come from the
// installation configuration (AppConfig), read while these are built.

// Product
extern const QString APP_NAME;      // "Pennora"
extern const QString APP_PACKAGE;   // package id sent to the service
extern const QString APP_VERSION;   // version text of the about page
extern const int APP_VERSION_CODE;  // 11100, also sent to the service
extern const QString APP_COPYRIGHT; // copyright notice of the about page
extern const QString EQUIPMENT;     // device kind sent to the service

// Installation configuration
extern const QByteArray CHAPTER_KEY;   // 32-byte key of chapter text
extern const QString APP_SIGN;         // 64 hex characters; its UTF-8 bytes key the login token
extern const QString API_HOST;         // host of the service
extern const QString API_BASE_URL;     // "https://" + host + "/"
extern const QString NOTICE_WS_URL;    // notice and chat channel
extern const QString PK_WS_URL;        // competition-room channel
extern const QString userAgreementUrl; // user agreement page
extern const QString privacyPolicyUrl; // privacy policy page
extern const QString feedbackUrl;      // outside feedback page
extern const QString userGroupUrl;     // invitation to the users' chat group

// Texts and formats
extern const QStringList PAIRED_PUNCTUATION; // 13 two-character texts: opening, closing
extern const QString DATE_TIME_FORMAT;       // "yyyy-MM-dd HH:mm:ss"
extern const QString NUMBER_CHARACTERS;      // Chinese numeral characters
extern const QString RECYCLE_EXPIRY;         // SQLite expression: one month ago
extern const QStringList PLOT_LINE_NAMES;    // the ten outline kinds of a new book
extern const QStringList PK_SLOGANS;         // competition-room slogans
extern const QString DEFAULT_SIGNATURE;      // shown for a user without a signature
extern const QString PAIRED_PUNCTUATION_HELP;
extern const QString WRITING_LOCK_HELP;
extern const QString COIN_HELP;
extern const QString signInHelpText; // help of the daily sign-in dialog

// Folders beside the program (see PathUtil)
extern const QString BOOKS_FOLDER;    // "/books/"
extern const QString CACHE_FOLDER;    // "/cache/"
extern const QString SETTINGS_FOLDER; // "/settings/"
extern const QString SKINS_FOLDER;    // "/res/skins/"

// Resources
extern const QString DEFAULT_BOOK_IMAGE;
extern const QStringList KEY_SOUNDS; // the three built-in typing sounds
extern const QString ICON_CHAPTER;
extern const QString ICON_OUTLINE;
extern const QString ICON_CLOUD_DOWNLOAD;
extern const QString ICON_CLOUD_ERROR;
extern const QString ICON_CLOUD_MODIFIED;
extern const QString ICON_CLOUD_READY;
extern const QString ICON_CLOUD_UPLOAD;
extern const QString ICON_HEAD;
extern const QString ICON_DELETE;
extern const QString ICON_DOWN_ARROW;
extern const QString ICON_RIGHT_ARROW;
extern const QString ICON_FOLDER_CLOSE;
extern const QString ICON_FOLDER_OPEN;
extern const QString ICON_COMPUTER;
extern const QString ICON_PHONE;
extern const QString ICON_LOCK;
extern const QString ICON_MAN;
extern const QString ICON_WOMAN;
