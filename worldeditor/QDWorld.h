#pragma once
// QDWorld's main block.

// Creates the forms in their fixed order: FormMain, FormOptions, the export
// dialog, FormAbout, FormUnitPath (Application must be initialised).
void CreateQDWorldForms();

// The whole program: initialise, create the forms, start the 20 ms timer, run
// the message loop, stop the timer. Returns the exit code.
int QDWorldMain(int argc, char** argv);
