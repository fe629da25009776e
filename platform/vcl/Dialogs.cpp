/*
 * Puts Windows MB_ flags into QMessageBox icons and buttons and maps the button pressed back to an
 * ID value. It builds boxes wide enough to show their caption whole. It turns VCL filter and
 * extension strings into QFileDialog settings and runs the open or save dialog. MessageBoxJX and
 * Execute each try their hook first and build no Qt dialog when a hook is set.
 */
#include "platform/vcl/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QTimer>

#include "platform/vcl/Forms.h"
#include "platform/vcl/QtGlue.h"

namespace {

// Buttons sit in the low nibble of the flags and the icon in the next one.
constexpr UINT kButtonMask = 0x0F;
constexpr UINT kIconMask = 0xF0;
constexpr int kTitlePadding = 32;

TMessageHookJX gMessageHook;
TFileDialogHookJX gFileDialogHook;

// For example, flags 0x24 (MB_YESNO | MB_ICONQUESTION) masked to 0x20 give Question; any other
// nibble gives no icon.
QMessageBox::Icon iconOf(UINT flags) {
  switch (flags & kIconMask) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// For example, 0x24 masked to 4 gives Yes and No; MB_OK and any unlisted value give only Ok.
QMessageBox::StandardButtons buttonsOf(UINT flags) {
  switch (flags & kButtonMask) {
    case MB_OKCANCEL: return QMessageBox::Ok | QMessageBox::Cancel;
    case MB_YESNOCANCEL: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MB_YESNO: return QMessageBox::Yes | QMessageBox::No;
    default: return QMessageBox::Ok;
  }
}

// Every result other than Ok, Yes or No counts as IDCANCEL.
int answerOf(int button) {
  switch (button) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDCANCEL;
  }
}

// File names cross as UTF-8, not in the ANSI code page.
QString qtFileName(const AnsiString& name) { return QString::fromStdU16String(Utf8ToWide(name)); }
AnsiString fileNameOf(const QString& name) { return WideToUtf8(name.toStdU16String()); }

}  // namespace

void SetMessageHookJX(TMessageHookJX hook) { gMessageHook = std::move(hook); }
void SetFileDialogHookJX(TFileDialogHookJX hook) { gFileDialogHook = std::move(hook); }

// With a line height of 16, each button takes 16 * 3 / 2 + 4 = 28, so four of them take 112, added
// to the caption's advance and 32 of padding.
int TitleWidthJX(const AnsiString& caption) {
  QFont font = QApplication::font();
  font.setBold(true);
  const QFontMetrics metrics(font);
  // An icon and three buttons on the title bar, each about a line high and
  // a half, and the frame's padding.
  const int buttons = 4 * (metrics.height() * 3 / 2 + 4);
  return metrics.horizontalAdvance(vcl_glue::ToQString(caption)) + buttons + kTitlePadding;
}

std::unique_ptr<QMessageBox> NewMessageBoxJX(const AnsiString& text, const AnsiString& caption, UINT flags) {
  auto box = std::make_unique<QMessageBox>(iconOf(flags), vcl_glue::ToQString(caption), vcl_glue::ToQString(text),
                                           buttonsOf(flags), QApplication::activeWindow());
  // The box sizes itself to its text; a spacer across its grid holds it at
  // the title's width (a minimum width of its own it would ignore).
  if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
    grid->addItem(new QSpacerItem(TitleWidthJX(caption), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  return box;
}

int MessageBoxJX(const AnsiString& text, const AnsiString& caption, UINT flags) {
  // The hook's answer is returned unchanged.
  if (gMessageHook) return gMessageHook(text, caption, flags);
  return answerOf(NewMessageBoxJX(text, caption, flags)->exec());
}

void ShowMessage(const AnsiString& text) { MessageBoxJX(text, Application.Title(), MB_OK); }

void ShowMessageSoonJX(const AnsiString& text) {
  // ShowException keeps a failure to show the box out of the event loop.
  QTimer::singleShot(0, QCoreApplication::instance(), [text] { Application.ShowException(text); });
}

// Takes the parts in description and pattern pairs, and a trailing description with no pattern is
// dropped. For example, "Text|*.txt;*.log" gives "Text (*.txt *.log)".
QStringList NameFiltersJX(const AnsiString& filter) {
  const QStringList parts = vcl_glue::ToQString(filter).split(u'|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(u';', u' ');
    filters << parts[i] + " (" + patterns + ")";
  }
  return filters;
}

// Drops at most one '*' and then at most one '.': "*.txt" becomes ".txt" and then "txt".
AnsiString DefaultSuffixJX(const AnsiString& defaultExt) {
  AnsiString suffix = defaultExt;
  if (suffix.starts_with("*")) suffix.erase(0, 1);
  if (suffix.starts_with(".")) suffix.erase(0, 1);
  return suffix;
}

// Save accepts a file that does not exist yet, while Open requires an existing one. The dialog is
// preset with FileName only when it is not empty, and the first selected file is taken. On Cancel,
// or when nothing is selected, FileName stays as it was.
bool TOpenDialog::Execute() {
  std::optional<QString> chosen;
  if (gFileDialogHook) {
    chosen = gFileDialogHook(Kind(), *this);
  } else {
    QFileDialog dialog(QApplication::activeWindow(), vcl_glue::ToQString(Title), qtFileName(InitialDir));
    const bool save = Kind() == TFileDialogKindJX::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(NameFiltersJX(Filter));
    dialog.setDefaultSuffix(vcl_glue::ToQString(DefaultSuffixJX(DefaultExt)));
    if (!FileName.empty()) dialog.selectFile(qtFileName(FileName));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      chosen = dialog.selectedFiles().front();
  }
  if (!chosen) return false;
  FileName = fileNameOf(*chosen);
  return true;
}
