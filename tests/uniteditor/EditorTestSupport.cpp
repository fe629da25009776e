/*
 * StartEditor sets the module folder, makes the forms and shows the main window; TearDown undoes
 * each step, so every test starts with fresh forms and default globals.
 */
#include "tests/uniteditor/EditorTestSupport.h"

#include "platform/win32/Win32.h"
#include "tests/support/TempDir.h"
#include "uniteditor/QDUnit.h"
#include "uniteditor/UnitView.h"
#include "unitmodel/UnitGlobals.h"

void EditorTest::TearDown() {
  if (FormMain) FormMain->ClearDocument();
  Application.DestroyForms();
  FormMain = nullptr;
  // The open file's name is a program global: the next test starts untitled.
  CurrentFileName.clear();
  // nullptr restores the default module folder, as StartEditor passes for an empty folder.
  SetModuleFolderJX(nullptr);
  FormTest::TearDown();
}

void EditorTest::StartEditor(const std::string& moduleFolder) {
  SetModuleFolderJX(moduleFolder.empty() ? nullptr : moduleFolder.c_str());
  CreateQDUnitForms();
  ASSERT_NE(FormMain, nullptr);
  FormMain->Show();
  ProcessEvents();
}

QImage EditorTest::Frame() const { return FormMain ? FormMain->Panel3D->Frame() : QImage(); }
