/*
 * Defines the editor's logging category; QtInfoMsg leaves only debug messages disabled by default.
 */
#include "editor/editorlog.h"

Q_LOGGING_CATEGORY(lcEditor, "pennora.editor", QtInfoMsg)
