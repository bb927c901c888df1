#pragma once
// Window texts from "messages.ini": every named object of a window takes its Caption, Hint, Title,
// Lines[i], Items[i] and Column[i].Caption from the window's section, by its objectName (the
// component name). Also the accessible names of edits, pickers and lists, taken from their labels
// so that they follow a translation.

#include <QString>
#include <string>

class QLabel;
class QWidget;

namespace fennrow {

class TMessageCatalogue;

// Only while the catalogue holds a file; the window's own caption from section.Caption.
void ApplyWindowTexts(QWidget* window, const std::string& section, const TMessageCatalogue& messages);

// A hint (tooltip) that stays up for 15 seconds.
void SetHint(QWidget* widget, const QString& text);

// The widget's accessible name is the label's text (without "&" and a trailing ":") plus suffix.
void LinkAccessibleName(QWidget* widget, QLabel* label, const QString& suffix = {});
// Re-reads every linked label of the window (after its texts changed).
void SyncAccessibleNames(QWidget* window);

inline constexpr int HintDurationMs = 15000;

}  // namespace fennrow
