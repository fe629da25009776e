#pragma once
// QDUnit's main block.

// Creates the forms in their fixed order: FormMain, FormGroup, FormKey,
// FormOptions, FormAbout (Application must be initialised).
void CreateQDUnitForms();

// The whole program: initialise, create the forms, start the 20 ms timer, run
// the message loop, stop the timer. Returns the exit code.
int QDUnitMain(int argc, char** argv);
