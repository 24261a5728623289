#pragma once
// Windows-1251 bytes <-> QString, at the edge between the core and Qt's widgets.
#include <QString>

#include <string>
#include <string_view>

#include "platform/Cp1251.h"

inline QString qs(std::string_view cp1251Text) { return QString::fromStdString(cp1251::ToUtf8(cp1251Text)); }
inline std::string cp(const QString& text) { return cp1251::FromUtf8(text.toStdString()); }
