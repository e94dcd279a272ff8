// Qt headers used almost everywhere; precompiled once per target.
#pragma once
#ifdef __cplusplus
#include <QtCore>
#include <QtGui>
#include <QtWidgets>
#endif
