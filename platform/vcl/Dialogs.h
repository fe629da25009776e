#pragma once
// Message boxes and the file dialogs. Test seams: a message hook that receives
// the text of every ShowMessage, MessageBox and reported exception instead of a
// modal box, and a file-dialog hook that answers Execute. Without hooks the real
// Qt dialogs open. GUI thread only.
#include <functional>
#include <memory>
#include <QStringList>
#include <optional>

#include "platform/vcl/Controls.h"

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Gets text, caption and MB_ flags; returns the button "pressed" (IDOK, ...).
using TMessageHookJX = std::function<int(const AnsiString& text, const AnsiString& caption, UINT flags)>;
// An empty hook brings the real message boxes back.
void SetMessageHookJX(TMessageHookJX hook);

// A box with the text and an OK button, captioned with the application title.
void ShowMessage(const AnsiString& text);
// ShowMessage once the event being handled is done: for a refusal found while
// a click or a move of the focus is under way, which a box shown at once would
// cut in two (the box would take the click's release).
void ShowMessageSoonJX(const AnsiString& text);

class QMessageBox;
// The box MessageBoxJX shows, not yet shown: at least TitleWidthJX(caption)
// wide, so that a window manager need not cut its title short.
std::unique_ptr<QMessageBox> NewMessageBoxJX(const AnsiString& text, const AnsiString& caption, UINT flags);
// The width a window needs for its title bar to show the caption whole: the
// caption in the bold application font, with room for the frame's buttons.
int TitleWidthJX(const AnsiString& caption);
// MessageBoxA: MB_OK, MB_OKCANCEL, MB_YESNO or MB_YESNOCANCEL and an icon.
int MessageBoxJX(const AnsiString& text, const AnsiString& caption, UINT flags);

class TOpenDialog;
enum class TFileDialogKindJX { Open, Save };
// Answers Execute: the chosen file name as Qt's dialog gives it, or nullopt for Cancel.
using TFileDialogHookJX =
    std::function<std::optional<QString>(TFileDialogKindJX kind, const TOpenDialog& dialog)>;
void SetFileDialogHookJX(TFileDialogHookJX hook);

class TOpenDialog : public TComponent {
public:
  explicit TOpenDialog(TComponent* owner = nullptr) : TComponent(owner) {}
  AnsiString ClassName() const override { return "TOpenDialog"; }

  // Shows the dialog, preset with FileName; on OK sets FileName (full path)
  // and returns true, on Cancel leaves it and returns false. Qt names files in
  // UTF-8 whatever the locale, so the names cross as UTF-8 bytes (CodePage.h:
  // bytes that do not decode are kept); a chosen name that cannot be written
  // so raises the "WideToUtf8." message.
  bool Execute();

  // VCL form: "description|pattern|description|pattern...", patterns
  // separated by ';' (e.g. "*.txt|*.txt").
  AnsiString Filter;
  // Added to a typed name without extension (a leading "*." or "." is
  // dropped, so "*.txt" and "txt" mean the same).
  AnsiString DefaultExt;
  AnsiString FileName;
  AnsiString InitialDir;
  AnsiString Title;

protected:
  virtual TFileDialogKindJX Kind() const { return TFileDialogKindJX::Open; }
};

class TSaveDialog : public TOpenDialog {
public:
  using TOpenDialog::TOpenDialog;
  AnsiString ClassName() const override { return "TSaveDialog"; }

protected:
  TFileDialogKindJX Kind() const override { return TFileDialogKindJX::Save; }
};

// The Qt name filters of a VCL filter ("*.txt|*.txt" gives "*.txt (*.txt)").
QStringList NameFiltersJX(const AnsiString& filter);
// DefaultExt without its "*." or "." ("*.txt" gives "txt").
AnsiString DefaultSuffixJX(const AnsiString& defaultExt);
