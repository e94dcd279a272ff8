#pragma once

#include <QMetaObject>
#include <QMetaProperty>
#include <QObject>

// Copies the column values of one row object into another through the
// properties of the row class (every property after QObject's own).
inline void copyRowColumns(const QMetaObject &rowClass, const QObject &from, QObject &to)
{
    for (int i = QObject::staticMetaObject.propertyCount(); i < rowClass.propertyCount(); ++i) {
        const QMetaProperty p = rowClass.property(i);
        p.write(&to, p.read(&from));
    }
}
