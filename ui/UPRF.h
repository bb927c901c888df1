#pragma once
// The filter dialog as the main window uses it: shown modally with the context; true when the
// user changed the filters. This one shows which filters the profile holds; the dialog that edits
// them takes its place behind the same interface.

#include <QDialog>

namespace fennrow {

class TAppContext;

class TPRF_Form : public QDialog {
  Q_OBJECT
 public:
  explicit TPRF_Form(QWidget* parent = nullptr);

  [[nodiscard]] bool ShowFilter(TAppContext& context);
};

}  // namespace fennrow
