#pragma once
// Helpers the glue's sources share: text and colour conversions between VCL and
// Qt, the wrapper that keeps exceptions out of Qt's event loop, and the mapping
// of Qt keys and modifiers to virtual keys and shift states. Not for the forms.
#include <QColor>
#include <QFont>
#include <QString>
#include <Qt>
#include <exception>
#include <utility>

#include "platform/vcl/Controls.h"

namespace vcl_glue {

// 8-bit text of the system code page to Qt and back (CodePage.h). FromQString
// is for what the user typed: a character the code page cannot hold raises the
// "WideToAnsi." message, so the text is refused, never stored changed.
// FromQStringShown is for reading back what the program showed (captions,
// titles, font names): '?' for such a character.
QString ToQString(const AnsiString& text);
AnsiString FromQString(const QString& text);
AnsiString FromQStringShown(const QString& text);

QFont ToQFont(const TFont& font, const QFont& base);

// Shows the exception being handled (call only inside a catch block).
void HandleCurrentException(TObject* sender);

// Whether sender is a component its owner is freeing.
bool GoingAway(TObject* sender);

// Calls handler(args...) when it is set and sender is not going away; an
// exception it raises is shown and stops there.
template <class Handler, class... Args>
void SafeCall(TObject* sender, const Handler& handler, Args&&... args) {
  if (!handler || GoingAway(sender)) return;
  try {
    handler(std::forward<Args>(args)...);
  } catch (...) {
    HandleCurrentException(sender);
  }
}

// The virtual key of a Qt key; 0 when it has none.
WORD VirtualKeyOf(int qtKey);
// Routes key presses on widget to handler (a member of sender that outlives
// the widget); a handler that sets Key to 0 swallows the key.
void InstallKeyDown(QWidget* widget, TObject* sender, const TKeyEvent* handler);

TShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = Qt::NoButton);

}  // namespace vcl_glue
