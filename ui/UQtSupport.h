#pragma once
// Small bridges between the core's types and Qt's: texts, date-times, whole numbers, the message
// box the windows use, and opening documents with the desktop's default handler.

#include <QDate>
#include <QString>
#include <QTime>
#include <cstdint>
#include <string>

#include "core/UDateTime.h"

class QWidget;

namespace fennrow {

[[nodiscard]] inline QString ToQt(const std::string& text) {
  return QString::fromStdString(text);
}
[[nodiscard]] inline std::string FromQt(const QString& text) {
  return text.toStdString();
}

[[nodiscard]] QDate DateOf(TDateTime value);
[[nodiscard]] QTime TimeOf(TDateTime value);
// Whole seconds; the time of day of a date-time without its milliseconds.
[[nodiscard]] TDateTime ToDateTime(const QDate& date, const QTime& time);

// A decimal whole number within 32 bits, an optional sign first; blanks around it are allowed.
// "0x10", "1.5", "" and "2147483648" are not.
[[nodiscard]] bool ParseWholeNumber(const QString& text, int32_t& value);
// The number, or 0 for a text that is not one.
[[nodiscard]] int32_t WholeNumberOrZero(const QString& text);

// An information box with one default button captioned MSG_GLButOK.
void ShowInformation(QWidget* parent, const QString& title, const QString& text);

// A document, folder or web address with the desktop's default handler; false when none took it.
bool OpenWithDefaultHandler(const QString& pathOrUrl);

// The widget with its component name as objectName (how window texts and tests find it).
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// The caption of the main window and of its message boxes.
inline constexpr char ProgramCaption[] = "Fennrow 11";

}  // namespace fennrow
