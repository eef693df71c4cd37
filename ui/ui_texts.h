// The catalog's texts as Qt strings, for the window's widgets.
#pragma once

#include <QString>
#include <initializer_list>
#include <string>

#include "texts/catalog.h"

namespace tvo::ui {

inline QString QText(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
inline QString UiText(TextId id) { return QText(texts::Get(id)); }
inline QString UiText(TextId id, std::initializer_list<texts::Arg> args) {
  return QText(texts::Format(id, args));
}

}  // namespace tvo::ui
