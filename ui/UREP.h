#pragma once
// The detailed report window as the main window uses it: it holds the report rows a run's summary
// log hands it, and refreshes and shows them. This is a plain listing of the rows; the sortable lists with
// their columns take its place behind the same interface.

#include <QPlainTextEdit>
#include <QWidget>
#include <memory>

#include "report/UReportRows.h"

namespace fennrow {

class TREP_Form : public QWidget {
  Q_OBJECT
 public:
  explicit TREP_Form(QWidget* parent = nullptr);

  [[nodiscard]] TReportRows& Rows() { return m_Rows; }
  [[nodiscard]] const TReportRows& Rows() const { return m_Rows; }

  // Shows the rows as they are now.
  void Refresh();
  void ShowReport();

  static constexpr size_t ShownRowLimit = 1000;

 private:
  TReportRows m_Rows;
  QPlainTextEdit* m_Success = nullptr;
  QPlainTextEdit* m_Failure = nullptr;
};

}  // namespace fennrow
